/*
 * Copies a rectangle of a drawing surface into an opaque image, pixel by pixel.
 */
#include "SurfaceImage.h"

QImage toImage(const fractal::DrawingSurface& surface, QRect part)
{
    // A null rectangle, the default argument, has neither width nor height.
    if (part.isNull())
        part = QRect(0, 0, surface.width(), surface.height());
    QImage image(part.size(), QImage::Format_RGB32);
    for (int y = 0; y < part.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            line[x] = toQRgb(surface.pixel(part.x() + x, part.y() + y));
    }
    return image;
}
