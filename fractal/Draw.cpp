#include "Draw.h"

#include "DrawingConstants.h"
#include "EntryConversion.h"
#include "EscapeColour.h"
#include "EscapeTime.h"
#include "FastEscapeCounts.h"
#include "GridCoordinate.h"

#include <array>
#include <cmath>

namespace fractal {

void draw(WindowOperations& window, std::string_view decimalSeparator)
{
    draw(window, decimalSeparator, escapeCountsFast);
}

void draw(WindowOperations& window, std::string_view decimalSeparator, ColumnCounter counter)
{
    const double Pmin = convertEntry(window.entryText(Entry::Edit1), decimalSeparator);
    const double Pmax = convertEntry(window.entryText(Entry::Edit2), decimalSeparator);
    const double Qmin = convertEntry(window.entryText(Entry::Edit3), decimalSeparator);
    const double Qmax = convertEntry(window.entryText(Entry::Edit4), decimalSeparator);

    // q depends on the row alone, so every column shares the same values.
    std::array<double, GridSize> q{};
    for (int j = 0; j <= GridLast; ++j)
        q[j] = gridCoordinate(Qmin, Qmax, j);

    std::array<int, GridSize> k{};
    for (int i = 0; i <= GridLast; ++i) {
        const double p = gridCoordinate(Pmin, Pmax, i);
        counter(p, q.data(), k.data(), k.size());
        for (int j = 0; j <= GridLast; ++j)
            window.writePixel(i, j, escapeColour(k[j]));
        window.setProgressPosition(static_cast<int>(std::lround(i * 100.0 / GridLast)));
    }
}

} // namespace fractal
