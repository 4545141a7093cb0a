/*
 * Runs the program's own drawing code on a private surface with fixed entries, copies the finished
 * grid into an image and scales it smoothly to the sizes wanted.
 */
#include "AppIcon.h"

#include "SurfaceImage.h"

#include "Draw.h"
#include "DrawingConstants.h"
#include "DrawingSurface.h"
#include "WindowOperations.h"

#include <QPixmap>

#include <array>
#include <string>

namespace {

// Draws fixed entries into a surface of its own.
class IconCanvas : public fractal::WindowOperations {
public:
    std::string entryText(fractal::Entry entry) override
    {
        // The enumerator's value is the index, so the order here must be that of Entry: Edit1
        // reads "-2", Edit4 "1.3".
        static const std::array<std::string, 4> wholeSet{"-2", "0.6", "-1.3", "1.3"};
        return wholeSet[static_cast<std::size_t>(entry)];
    }
    void writePixel(int x, int y, fractal::ColourValue colour) override { surface.setPixel(x, y, colour); }
    void setProgressPosition(int) override {}

    fractal::DrawingSurface surface;
};

// The drawn grid, before scaling.
QImage drawnGrid()
{
    IconCanvas canvas;
    fractal::draw(canvas, ".");
    return toImage(canvas.surface, QRect(0, 0, fractal::GridSize, fractal::GridSize));
}

QImage scaledTo(const QImage& grid, int size)
{
    // Grid and result are both square, so ignoring the aspect ratio distorts nothing.
    return grid.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage appIconImage(int size)
{
    return scaledTo(drawnGrid(), size);
}

QIcon appIcon()
{
    const QImage grid = drawnGrid();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(scaledTo(grid, size)));
    return icon;
}
