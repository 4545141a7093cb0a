/*
 * Checks how the text of an entry becomes a double, and which error a refused text raises. The
 * tables are written with '.', and withSeparator rewrites them for each of three decimal
 * separators before convertEntry gets the text and that separator together. The tests after the
 * parameterised ones use '.' alone and cover the limits: overflow, underflow and very long texts.
 */
#include "EntryConversion.h"
#include "EntryErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using fractal::ConversionError;
using fractal::convertEntry;
using fractal::FloatOverflowError;

namespace {

struct Accepted {
    std::string text;  // written with '.'; each separator case swaps in its own
    double value;
};

struct Separator {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores, so the separator itself cannot serve.
    const char* name;
    std::string text;
    std::string other;  // a separator that must be refused under this one
};

void PrintTo(const Separator& separator, std::ostream* out) { *out << separator.name; }

// Appends strings rather than replacing characters, since a separator may take several bytes, as
// U+066B does in UTF-8.
std::string withSeparator(std::string text, const std::string& separator)
{
    std::string out;
    for (const char c : text)
        out += c == '.' ? separator : std::string(1, c);
    return out;
}

class UnderSeparator : public testing::TestWithParam<Separator> {};

// Spaces around a number are accepted and a value too small becomes zero. A zero mantissa stays
// zero however large its exponent, so that exponent must not count as overflow.
const Accepted AcceptedCases[] = {
    {"-1", -1.0},
    {"0", 0.0},
    {"+2.5", 2.5},
    {"  -0.75", -0.75},
    {"3  ", 3.0},
    {"   12.   ", 12.0},
    {".5", 0.5},
    {"-.5e1", -5.0},
    {"1e3", 1000.0},
    {"1E+3", 1000.0},
    {"25e-1", 2.5},
    {"0.1", 0.1},
    {"000123.4500", 123.45},
    {"1.7976931348623157e308", std::numeric_limits<double>::max()},
    {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
    {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
    {"1e-400", 0.0},
    {"0e99999999999999999999", 0.0},
    {"0.0000000000000000000000000000001e31", 1.0},
    // w x 10^e for a short w: rounded twice, in 80 bits and then to a
    // double, it lands one unit in the last place away.
    {"2307420320471686e14", 0x1.74c8aaeebb43bp+97},
};

// Only plain spaces may surround a number, not tabs, newlines or no-break spaces. "1,000.5" is
// refused under a comma too, where it turns into "1,000,5" with two separators.
const char* const RefusedCases[] = {
    "", " ", "abc", "-", "+", ".", "e5", "1e", "1e+", "--1", "+-1", "- 1", "1 2", "1..2", "1.2.3",
    "\t1", "1\t", "\u00a01", "1\n", "1,000.5", "inf", "-inf", "nan", "infinity", "0x10", "0x1p3", "1f", "1e5.5",
    "1_000", "١", "1e١",
};

TEST_P(UnderSeparator, AcceptsTheFormWithItsValue)
{
    for (const Accepted& c : AcceptedCases) {
        const std::string text = withSeparator(c.text, GetParam().text);
        SCOPED_TRACE(text);
        const double value = convertEntry(text, GetParam().text);
        EXPECT_EQ(value, c.value);
        // 0.0 and -0.0 compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value));
    }
}

TEST_P(UnderSeparator, RefusesEverythingElseWithTheWholeText)
{
    auto refused = [&](const std::string& text) {
        SCOPED_TRACE(text);
        try {
            convertEntry(text, GetParam().text);
            ADD_FAILURE() << "accepted";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.message(), "'" + text + "' is not a valid floating point value");
            // The error also marks where the typed text stands in its message: for "abc", three
            // bytes from offset 1, after the quote.
            EXPECT_EQ(e.message().substr(e.typedFrom(), e.typedLength()), text);
        }
    };
    for (const char* text : RefusedCases)
        refused(withSeparator(text, GetParam().text));
    refused("1" + GetParam().other + "5");
    refused(GetParam().text + GetParam().text + "5");
    // A NUL, pasted: the message goes on past it.
    refused(std::string("-0.5\0 1", 7));
    // Built with a count, because a "\0" literal would append nothing.
    refused(withSeparator("1.5", GetParam().text) + std::string(1, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Separators, UnderSeparator,
                         testing::Values(Separator{"FullStop", ".", ","}, Separator{"Comma", ",", "."},
                                         Separator{"ArabicDecimal", "\u066b", "."}),
                         [](const auto& info) { return std::string(info.param.name); });

// The value decides, not the written exponent: "0.1e4933" is 1e4932 and overflows, while "10e4932"
// is 1e4933 and is refused as invalid.
TEST(EntryConversion, OverflowsUpToTheExtendedRangeAndIsRefusedBeyondIt)
{
    for (const char* text : {"1e400", "-1e400", "1.8e308", "1.7976931348623159e308", "9.9e4932", "0.1e4933",
                             "100000000000000000000e4912"})
        EXPECT_THROW(convertEntry(text, "."), FloatOverflowError) << text;
    for (const char* text : {"1e4933", "-1e5000", "1e99999999999999999999999", "10e4932"})
        EXPECT_THROW(convertEntry(text, "."), ConversionError) << text;
    try {
        convertEntry("1e400", ".");
    } catch (const FloatOverflowError& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
}

TEST(EntryConversion, TooSmallKeepsItsSign)
{
    EXPECT_EQ(convertEntry("1e-5000", "."), 0.0);
    EXPECT_TRUE(std::signbit(convertEntry("-1e-5000", ".")));
    EXPECT_TRUE(std::signbit(convertEntry("-1e-330", ".")));
    EXPECT_TRUE(std::signbit(convertEntry("-0", ".")));
    // 3e-324 is about 0.6 of the smallest subnormal, so it rounds to that and not to zero.
    EXPECT_EQ(convertEntry("-3e-324", "."), -std::numeric_limits<double>::denorm_min());
}

TEST(EntryConversion, LongTextsConvertCorrectlyRounded)
{
    // 1 followed by a hundred thousand zeros, scaled back to 1, and a value
    // that sits just above the halfway point between two doubles.
    EXPECT_EQ(convertEntry("1" + std::string(100000, '0') + "e-100000", "."), 1.0);
    EXPECT_EQ(convertEntry("0." + std::string(100000, '0') + "1e100001", "."), 1.0);
    // 9007199254740993 is 2^53 + 1, midway between two doubles. The final 1, some 50,000 digits
    // on, must still tip it upwards; without it the tie goes to the even neighbour, ...992.
    const std::string aboveHalfway = "9007199254740993" + std::string(50000, '0') + "1e-50001";
    EXPECT_EQ(convertEntry(aboveHalfway, "."), 9007199254740994.0);
    const std::string halfway = "9007199254740993" + std::string(50000, '0') + "e-50000";
    EXPECT_EQ(convertEntry(halfway, "."), 9007199254740992.0);
}

} // namespace
