/*
 * Turns the argument list into one of four outcomes: a draw request, help, version or a usage
 * error. parseCommandLine goes through the words once, left to right, and the first --help,
 * --version or bad option returns at once, so the words after it are not looked at. Values are
 * gathered as text and counted only after the loop; whether they are numbers is not checked here.
 */
#include "DriverOptions.h"
#include "DecimalSeparatorHelp.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace cli {

const char* const UsageText = "Usage: mandelbrot-draw [-o FILE] [--progress] [--repeat N] PMIN PMAX QMIN QMAX\n";

std::string helpText()
{
    // The first part is made a std::string because two character pointers cannot be added;
    // DecimalSeparatorSource then finishes the sentence left open.
    return std::string("Usage: mandelbrot-draw [-o FILE] [--progress] [--repeat N] PMIN PMAX QMIN QMAX\n"
                       "Draw the Mandelbrot set over the rectangle PMIN..PMAX (real axis) by\n"
                       "QMIN..QMAX (imaginary axis), as the window's \"Рисовать\" button does.\n"
                       "\n"
                       "The four values are read as the window reads its entries, with the decimal\n") +
           DecimalSeparatorSource +
           "\n"
           "Only -o and words that begin with \"--\" are options: any other word is a\n"
           "value, whatever it begins with (\"-1\", \"-e5\"); \"--\" ends the options.\n"
           "\n"
           "Options:\n"
           "  -o FILE       write the 250 x 250 picture to FILE as PNG (\"-\": standard output)\n"
           "  --progress    print the progress bar's position after each column, one a line\n"
           "  --repeat N    draw N times on the same picture (for timing); write it once\n"
           "  --help        show this help and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "Exit status: 0 when drawn, 1 when an entry is refused or the picture or standard\n"
           "output cannot be written, 2 for bad usage.\n";
}

namespace {

// One rule, whatever a value looks like: "-o" and what begins with "--" are
// options; every other word is a value ("-1", "-inf", "-e5"), which the
// conversion then takes or refuses as the window would.
bool isOption(std::string_view arg)
{
    return arg == "-o" || arg.starts_with("--");
}

std::optional<long> parseCount(std::string_view text)
{
    long value = 0;
    // from_chars ignores the locale and takes no leading space or plus sign. It stops at the first
    // character that does not fit, so "3x" reads 3 and is refused by the end check; a number too
    // large for long sets error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

} // namespace

ParsedCommand parseCommandLine(int argc, const char* const* argv)
{
    DrawRequest request;
    std::vector<std::string> values;
    bool optionsEnded = false;

    for (int n = 1; n < argc; ++n) {
        const std::string_view arg = argv[n];
        // After "--" even "-o" or a second "--" is a value.
        if (optionsEnded || !isOption(arg)) {
            values.emplace_back(arg);
            continue;
        }
        // Takes the next word whatever it looks like and moves n past it, so "-o --progress" names
        // a file "--progress" and prints no progress.
        auto nextValue = [&]() -> std::optional<std::string_view> {
            if (n + 1 >= argc)
                return std::nullopt;
            return std::string_view(argv[++n]);
        };
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            return ShowHelp{};
        } else if (arg == "--version") {
            return ShowVersion{};
        } else if (arg == "--progress") {
            request.printProgress = true;
        } else if (arg == "-o") {
            const auto path = nextValue();
            if (!path || path->empty())
                return UsageError{"-o needs a file name"};
            request.outputPath = std::string(*path);
        } else if (arg == "--repeat") {
            const auto count = nextValue();
            const auto repeat = count ? parseCount(*count) : std::nullopt;
            if (!repeat)
                return UsageError{"--repeat needs a whole number of at least 1"};
            request.repeat = *repeat;
        } else {
            return UsageError{"unknown option " + std::string(arg)};
        }
    }

    // Counted last, as options may stand between values. In "-o 1 2 3 4" the 1 is the file name,
    // so this reports 3.
    if (values.size() != request.entries.size())
        return UsageError{"expected 4 values, PMIN PMAX QMIN QMAX, got " + std::to_string(values.size())};
    for (std::size_t n = 0; n < values.size(); ++n)
        request.entries[n] = std::move(values[n]);
    return request;
}

} // namespace cli
