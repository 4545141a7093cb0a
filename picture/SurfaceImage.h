#pragma once

#include "ColourValue.h"
#include "DrawingSurface.h"

#include <QImage>
#include <QRect>

// A colour value (0x00BBGGRR) as Qt's 0xAARRGGBB.
constexpr QRgb toQRgb(fractal::ColourValue colour)
{
    return qRgb(fractal::redOf(colour), fractal::greenOf(colour), fractal::blueOf(colour));
}

// A part of a drawing surface (all of it by default) as an image.
QImage toImage(const fractal::DrawingSurface& surface, QRect part = {});
