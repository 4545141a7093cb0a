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

void draw(WindowOperations& window, std::string_view decimalSeparator, GridCounter counter)
{
    const double Pmin = convertEntry(window.entryText(Entry::Edit1), decimalSeparator);
    const double Pmax = convertEntry(window.entryText(Entry::Edit2), decimalSeparator);
    const double Qmin = convertEntry(window.entryText(Entry::Edit3), decimalSeparator);
    const double Qmax = convertEntry(window.entryText(Entry::Edit4), decimalSeparator);

    std::array<double, GridSize> p{}, q{};
    for (int n = 0; n <= GridLast; ++n) {
        p[n] = gridCoordinate(Pmin, Pmax, n);
        q[n] = gridCoordinate(Qmin, Qmax, n);
    }
    // Every point is counted first, all together; then the pixels are
    // written column by column, each top to bottom, with the progress after
    // each column, as the plain loop writes them.
    std::array<int, GridSize * GridSize> k;
    counter(p.data(), GridSize, q.data(), GridSize, k.data());
    for (int i = 0; i <= GridLast; ++i) {
        const int* column = k.data() + i * GridSize;
        for (int j = 0; j <= GridLast; ++j)
            window.writePixel(i, j, escapeColour(column[j]));
        window.setProgressPosition(static_cast<int>(std::lround(i * 100.0 / GridLast)));
    }
}

} // namespace fractal
