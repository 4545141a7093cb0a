// Feeds arbitrary texts to the entry conversion under each separator and
// checks it against an independent statement of the accepted form (a regular
// expression) and an independent conversion (strtod in the C locale).
#include "EntryConversion.h"
#include "EntryErrors.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

namespace {

struct Separator {
    std::string text;
    std::regex form;
};

Separator makeSeparator(const std::string& text, const std::string& escaped)
{
    const std::string digits = "([0-9]+(" + escaped + "[0-9]*)?|" + escaped + "[0-9]+)";
    return {text, std::regex("^ *[+-]?" + digits + "([eE][+-]?[0-9]+)? *$")};
}

const Separator& separatorFor(std::uint8_t selector)
{
    static const Separator separators[] = {
        makeSeparator(".", "\\."),
        makeSeparator(",", ","),
        makeSeparator("\u066b", "\u066b"),
    };
    return separators[selector % 3];
}

// The text rewritten for strtod: the separator becomes '.', spaces go.
double independentValue(const std::string& text, const std::string& separator)
{
    std::string plain;
    for (std::size_t n = 0; n < text.size();) {
        if (text.compare(n, separator.size(), separator) == 0) {
            plain += '.';
            n += separator.size();
        } else {
            if (text[n] != ' ')
                plain += text[n];
            ++n;
        }
    }
    errno = 0;
    return std::strtod(plain.c_str(), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Separator& separator = separatorFor(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool wellFormed = std::regex_match(text, separator.form);

    try {
        const double value = fractal::convertEntry(text, separator.text);
        if (!wellFormed)
            std::abort();
        const double expected = independentValue(text, separator.text);
        if (value != expected || std::signbit(value) != std::signbit(expected))
            std::abort();
    } catch (const fractal::FloatOverflowError&) {
        if (!wellFormed || !std::isinf(independentValue(text, separator.text)))
            std::abort();
    } catch (const fractal::ConversionError& e) {
        // what() is a C string: a text with a NUL byte shows up to that byte.
        const std::string expected = "'" + text + "' is not a valid floating point value";
        if (std::string_view(e.what()) != std::string_view(expected.c_str()))
            std::abort();
        // A well-formed text is refused only when it is far beyond a double's range.
        if (wellFormed && !std::isinf(independentValue(text, separator.text)))
            std::abort();
    }
    return 0;
}
