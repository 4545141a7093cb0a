/*
 * Holds a picture in memory as one row-by-row array of colour values, which setPixel() and pixel()
 * both reach through index().
 */
#pragma once

#include "ColourValue.h"
#include "DrawingConstants.h"

#include <vector>

namespace fractal {

// A picture of colour values, created white; origin top-left, y downward.
class DrawingSurface {
public:
    DrawingSurface(int width = SurfaceWidth, int height = SurfaceHeight)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, White) {}

    int width() const { return width_; }
    int height() const { return height_; }
    ColourValue pixel(int x, int y) const { return pixels_[index(x, y)]; }
    void setPixel(int x, int y, ColourValue colour) { pixels_[index(x, y)] = colour; }

private:
    // With a width of 250, the point (3, 2) is at 2 * 250 + 3 = 503. Callers keep x and y within
    // the picture.
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

    int width_;
    int height_;
    std::vector<ColourValue> pixels_;
};

} // namespace fractal
