#pragma once

#include <string>

namespace fractal {

// The text an error box shows for an error message: the message, with a full
// stop appended when its last character sorts after '.'.
std::string errorBoxText(std::string message);

} // namespace fractal
