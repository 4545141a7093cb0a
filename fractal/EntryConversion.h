#pragma once

#include <string_view>

namespace fractal {

// Converts an entry's text to a double. The accepted form: optional leading
// spaces, an optional sign, digits with at most one decimal separator and at
// least one digit, an optional exponent (E or e, an optional sign, digits),
// optional trailing spaces. The separator is the user's locale's, as UTF-8.
//
// Throws ConversionError for any other text and FloatOverflowError for a
// number too large for a double. A number too small becomes 0 or a subnormal
// value, keeping its sign.
double convertEntry(std::string_view text, std::string_view decimalSeparator);

} // namespace fractal
