#include "EntryConversion.h"

#include "EntryErrors.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace fractal {
namespace {

// Past this decimal exponent a number is beyond even the extended range that
// users of this program know, and is refused as text rather than as overflow.
constexpr std::int64_t ExtendedExponentLimit = 4932;
// Decimal exponents beyond these are surely out of a double's range either way.
constexpr std::int64_t SurelyOverflows = 309;
constexpr std::int64_t SurelyUnderflows = -400;
// Keeps the exponent arithmetic far from int64 overflow for absurd texts.
constexpr std::int64_t ExponentSaturation = std::int64_t{1} << 40;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Scanner {
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos == text.size(); }
    bool peek(char c) const { return !atEnd() && text[pos] == c; }
    bool take(char c)
    {
        if (!peek(c))
            return false;
        ++pos;
        return true;
    }
    bool take(std::string_view s)
    {
        if (s.empty() || text.substr(pos, s.size()) != s)
            return false;
        pos += s.size();
        return true;
    }
    std::string_view takeDigits()
    {
        const std::size_t start = pos;
        while (!atEnd() && isDigit(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    }
    void skipSpaces()
    {
        while (take(' ')) {
        }
    }
};

// The number's parts once the text has been found to be of the accepted form.
struct Number {
    bool negative = false;
    std::string_view integerDigits;
    std::string_view fractionDigits;
    std::int64_t exponent = 0;  // the written exponent, saturated
};

bool scan(std::string_view text, std::string_view separator, Number& number)
{
    Scanner s{text};
    s.skipSpaces();
    if (s.take('-'))
        number.negative = true;
    else
        s.take('+');
    number.integerDigits = s.takeDigits();
    if (s.take(separator))
        number.fractionDigits = s.takeDigits();
    if (number.integerDigits.empty() && number.fractionDigits.empty())
        return false;
    if (s.take('e') || s.take('E')) {
        const bool negativeExponent = s.take('-');
        if (!negativeExponent)
            s.take('+');
        const std::string_view digits = s.takeDigits();
        if (digits.empty())
            return false;
        for (const char c : digits) {
            number.exponent = number.exponent * 10 + (c - '0');
            if (number.exponent > ExponentSaturation) {
                number.exponent = ExponentSaturation;
                break;
            }
        }
        if (negativeExponent)
            number.exponent = -number.exponent;
    }
    s.skipSpaces();
    return s.atEnd();
}

double signedZero(bool negative) { return negative ? -0.0 : 0.0; }

} // namespace

double convertEntry(std::string_view text, std::string_view decimalSeparator)
{
    Number number;
    if (!scan(text, decimalSeparator, number))
        throw ConversionError(std::string(text));

    // The significant digits d1 d2 ... and the decimal exponent e of the
    // value 0.d1d2... x 10^e, with leading and trailing zeros dropped.
    std::string significant;
    significant.reserve(number.integerDigits.size() + number.fractionDigits.size());
    significant.append(number.integerDigits).append(number.fractionDigits);
    const std::size_t first = significant.find_first_not_of('0');
    if (first == std::string::npos)
        return signedZero(number.negative);
    significant.erase(significant.find_last_not_of('0') + 1);
    significant.erase(0, first);
    const auto integerCount = static_cast<std::int64_t>(number.integerDigits.size());
    const std::int64_t scientificExponent = integerCount - static_cast<std::int64_t>(first) - 1 + number.exponent;

    if (scientificExponent > ExtendedExponentLimit)
        throw ConversionError(std::string(text));
    if (scientificExponent >= SurelyOverflows)
        throw FloatOverflowError();
    if (scientificExponent < SurelyUnderflows)
        return signedZero(number.negative);

    // Correctly rounded on every processor. The standard library's from_chars
    // is not where it was built for the x87 unit (32-bit x86): its shortcut
    // for short texts rounds twice there, in 80 bits and then to a double.
    const std::string canonical = "0." + significant + "e" + std::to_string(scientificExponent + 1);
    double value = 0;
    const auto [end, error] = fast_float::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    if (error == std::errc::result_out_of_range) {
        if (scientificExponent >= 0)
            throw FloatOverflowError();
        return signedZero(number.negative);
    }
    if (error != std::errc() || end != canonical.data() + canonical.size())
        throw ConversionError(std::string(text));
    if (std::isinf(value))
        throw FloatOverflowError();
    return number.negative ? -value : value;
}

} // namespace fractal
