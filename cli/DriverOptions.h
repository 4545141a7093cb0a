#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace cli {

struct DrawRequest {
    std::array<std::string, 4> entries;  // the texts of Edit1 to Edit4, unchanged
    std::optional<std::string> outputPath;  // "-" is standard output
    bool printProgress = false;
    long repeat = 1;
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string reason;
};

using ParsedCommand = std::variant<DrawRequest, ShowHelp, ShowVersion, UsageError>;

// Reads the command line by the rule of mandelbrot-draw(1): only -o and
// words that begin with "--" are options; "--" ends them.
ParsedCommand parseCommandLine(int argc, const char* const* argv);

extern const char* const UsageText;
// What --help prints.
std::string helpText();

} // namespace cli
