/*
 * Makes the icon by running the program's own draw on a canvas that answers with fixed entries and
 * keeps the pixels in memory, then copies them to an image and scales it.
 */
#include "AppIcon.h"

#include "Draw.h"
#include "DrawingConstants.h"
#include "DrawingSurface.h"
#include "WindowOperations.h"

#include <array>
#include <optional>
#include <string>

namespace {

// Draws fixed entries into a surface of its own.
class IconCanvas : public fractal::WindowOperations {
public:
    std::string entryText(fractal::Entry entry) override
    {
        static const std::array<std::string, 4> wholeSet{"-2", "0.6", "-1.3", "1.3"};
        // The entry's numeric value is the index, so these texts must stay in the enumeration's
        // order.
        return wholeSet[static_cast<std::size_t>(entry)];
    }
    void writePixel(int x, int y, fractal::ColourValue colour) override { surface.setPixel(x, y, colour); }
    void setProgressPosition(int) override {}

    fractal::DrawingSurface surface;
};

} // namespace

QImage appIconImage(int size)
{
    IconCanvas canvas;
    fractal::draw(canvas, ".");
    QImage grid(fractal::GridSize, fractal::GridSize, QImage::Format_RGB32);
    for (int y = 0; y < fractal::GridSize; ++y)
        for (int x = 0; x < fractal::GridSize; ++x) {
            const fractal::ColourValue c = canvas.surface.pixel(x, y);
            grid.setPixel(x, y, qRgb(fractal::redOf(c), fractal::greenOf(c), fractal::blueOf(c)));
        }
    // The draw fills a grid of fixed size; the requested size comes in only here.
    return grid.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
