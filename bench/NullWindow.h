#pragma once

#include "DrawingSurface.h"
#include "WindowOperations.h"

#include <array>
#include <string>

// A window that only keeps the pixels, so that a benchmark times the Draw
// command itself.
class NullWindow : public fractal::WindowOperations {
public:
    explicit NullWindow(std::array<std::string, 4> entries) : entries_(std::move(entries)) {}

    std::string entryText(fractal::Entry entry) override { return entries_[static_cast<std::size_t>(entry)]; }
    void writePixel(int x, int y, fractal::ColourValue colour) override { surface_.setPixel(x, y, colour); }
    void setProgressPosition(int position) override { progress_ = position; }

private:
    std::array<std::string, 4> entries_;
    fractal::DrawingSurface surface_;
    int progress_ = 0;
};
