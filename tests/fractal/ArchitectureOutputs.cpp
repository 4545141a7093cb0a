// Writes what the drawing core makes of a fixed set of inputs, in the same
// byte order on every processor, so that the builds for two architectures can
// be compared byte for byte:
//
//   - pictures: for each rectangle, its four entry texts, the Draw command's
//     151 x 151 colour values and its progress values;
//   - grids: for many more rectangles, every grid coordinate, and the counts
//     of a few columns;
//   - conversions: for each entry text under each decimal separator, the
//     double's bits, or the error's message.
//
// The inputs come from integers alone (a fixed seed of std::mt19937_64,
// whose sequence the standard defines, and exact scalings), never from the
// platform's own arithmetic or library.
//
// It also says on standard output which of the kernel's instruction sets
// made the counts, and how many points a vector held, which the file leaves
// out, as it differs from processor to processor.
//
// Usage: architecture_outputs FILE
#include "HighwayTargets.h"
#include "RecordingWindow.h"

#include "Draw.h"
#include "DrawingConstants.h"
#include "EntryConversion.h"
#include "EntryErrors.h"
#include "EscapeTime.h"
#include "FastEscapeCounts.h"
#include "GridCoordinate.h"

#include <hwy/targets.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using fractal::GridLast;
using fractal::GridSize;

// How many inputs of each kind: enough to show the platform's arithmetic,
// few enough that an emulated processor gets through them in seconds.
constexpr int DrawnRectangles = 12;
constexpr int GridRectangles = 300;
constexpr int CountedColumns = 3;
constexpr int GeneratedTexts = 1500;
constexpr int LargeShortTexts = 200;

// Little-endian, whatever the processor's own order.
class Output {
public:
    void byte(std::uint8_t b) { bytes_.push_back(static_cast<char>(b)); }
    void word(std::uint64_t value, int size)
    {
        for (int n = 0; n < size; ++n)
            byte(static_cast<std::uint8_t>(value >> (8 * n)));
    }
    void number(double value) { word(std::bit_cast<std::uint64_t>(value), 8); }
    void text(const std::string& s)
    {
        word(s.size(), 4);
        bytes_ += s;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

std::mt19937_64 random(20261224);

// A double in [low, low + width), from 53 random bits and exact scalings.
double uniform(double low, double width)
{
    return low + width * (static_cast<double>(random() >> 11) * 0x1p-53);
}

std::string shortest(double value)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

using Rectangle = std::array<std::string, 4>;

// Rectangles of every size around points near the set's boundary.
std::vector<Rectangle> nearTheBoundary(int count)
{
    std::vector<Rectangle> rectangles;
    while (static_cast<int>(rectangles.size()) < count) {
        const double p = uniform(-2.1, 2.7), q = uniform(-1.3, 2.6);
        const double half = std::ldexp(1.0, -static_cast<int>(2 + random() % 42));
        if (fractal::escapeCount(p, q) < 20)
            continue;  // far outside: not near the boundary
        rectangles.push_back({shortest(p - half), shortest(p + half), shortest(q - half), shortest(q + half)});
    }
    return rectangles;
}

void writePictures(Output& out)
{
    std::vector<Rectangle> rectangles = {
        {"-1", "0", "-1", "1"},
        {"-2", "0.5", "-1.25", "1.25"},
        {"-2", "1", "-1.5", "1.5"},
        {"-0.75", "-0.74", "0.1", "0.11"},
        {"1", "-2", "1.5", "-1.5"},
        {"10", "10", "0", "0"},
        {"-1e308", "1e308", "-1e308", "1e308"},
        {"-1.7976931348623157e308", "1.7976931348623157e308", "-1", "1"},
        {"4.9406564584124654e-324", "1.5e-323", "-4.9406564584124654e-324", "4.9406564584124654e-324"},
        {"-0.75", "-0.7499999999999", "0", "1e-13"},
    };
    for (const Rectangle& r : nearTheBoundary(DrawnRectangles))
        rectangles.push_back(r);
    for (const Rectangle& r : rectangles) {
        RecordingWindow window(r);
        fractal::draw(window, ".");
        for (const std::string& entry : r)
            out.text(entry);
        for (int i = 0; i <= GridLast; ++i)
            for (int j = 0; j <= GridLast; ++j)
                out.word(window.surface->pixel(i, j), 4);
        out.word(window.progress.size(), 4);
        for (const int position : window.progress)
            out.byte(static_cast<std::uint8_t>(position));
    }
}

void writeGrids(Output& out)
{
    for (const Rectangle& r : nearTheBoundary(GridRectangles)) {
        std::array<double, 4> bounds;
        for (std::size_t n = 0; n < 4; ++n)
            bounds[n] = fractal::convertEntry(r[n], ".");
        std::vector<double> p(GridSize), q(GridSize);
        for (int n = 0; n <= GridLast; ++n) {
            p[n] = fractal::gridCoordinate(bounds[0], bounds[1], n);
            q[n] = fractal::gridCoordinate(bounds[2], bounds[3], n);
            out.number(p[n]);
            out.number(q[n]);
        }
        std::vector<double> columns;
        for (int c = 0; c < CountedColumns; ++c)
            columns.push_back(p[random() % GridSize]);
        std::vector<int> k(columns.size() * GridSize);
        fractal::escapeCountsFast(columns.data(), columns.size(), q.data(), GridSize, k.data());
        for (const int count : k)
            out.word(static_cast<std::uint32_t>(count), 2);
    }
}

std::string digits(int count)
{
    std::string s;
    for (int n = 0; n < count; ++n)
        s += static_cast<char>('0' + random() % 10);
    return s;
}

// Texts written with '.', which each separator then replaces.
std::vector<std::string> entryTexts()
{
    std::vector<std::string> texts = {
        "-1", "0", "+2.5", "  -0.75", "3  ", ".5", "-.5e1", "1E+3", "0.1", "000123.4500",
        "1.7976931348623157e308", "1.7976931348623159e308", "2.2250738585072014e-308", "4.9406564584124654e-324",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "-1e-330", "1e400", "9.9e4932", "1e4933",
        "", "abc", "1,5", "1.2.3", "1e", "inf", "nan", "0x1p3", "9007199254740993", "9007199254740993.0000000001",
        "2307420320471686e14",
    };
    // Large numbers of a few significant digits: where a conversion's
    // shortcut w x 10^e rounds twice on a processor with wider registers.
    for (int n = 0; n < LargeShortTexts; ++n) {
        const int count = 13 + static_cast<int>(random() % 5);
        std::string text = std::to_string(1 + random() % 9);
        text += digits(count - 1);
        text += 'e';
        text += std::to_string(21 - count + static_cast<int>(random() % 9));
        texts.push_back(text);
    }
    for (int n = 0; n < GeneratedTexts; ++n) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int count = 1 + static_cast<int>(random() % 30);
        std::string mantissa = digits(count);
        mantissa.insert(random() % (mantissa.size() + 1), 1, '.');
        text += mantissa == "." ? "0" : mantissa;
        if (random() % 3 != 0) {
            text += 'e';
            text += std::to_string(static_cast<int>(random() % 700) - 350);
        }
        texts.push_back(text);
    }
    return texts;
}

void writeConversions(Output& out)
{
    const std::vector<std::string> texts = entryTexts();
    for (const std::string separator : {".", ",", "\u066b"}) {
        for (std::string text : texts) {
            for (std::size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + separator.size()))
                text.replace(at, 1, separator);
            out.text(text);
            try {
                const double value = fractal::convertEntry(text, separator);
                out.byte(0);
                out.number(value);
            } catch (const fractal::EntryError& e) {
                out.byte(1);
                out.text(e.what());
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s FILE\n", argv[0]);
        return 2;
    }
    Output out;
    writePictures(out);
    writeGrids(out);
    writeConversions(out);
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(out.bytes().data(), static_cast<std::streamsize>(out.bytes().size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("Counted with %s, %zu points a vector\n", hwy::TargetName(fractal::countingTarget()),
                fractal::countingLanes());
    return 0;
}
