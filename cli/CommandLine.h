#pragma once

#include <string>
#include <vector>

namespace cli {

// The program's arguments as given, program name first: bytes as they come
// where the system passes bytes, UTF-8 where it passes Unicode (Windows), so
// that file names and entries in any script arrive whole. On Windows, text
// the program prints to a console is shown as UTF-8 while it runs.
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace cli
