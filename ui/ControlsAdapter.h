#pragma once

#include "WindowOperations.h"

#include <array>

class QLineEdit;
class TImage;
class ThrottledProgress;

// Hands the window's controls to the Draw command as its three operations,
// for one draw.
class ControlsAdapter : public fractal::WindowOperations {
public:
    ControlsAdapter(std::array<QLineEdit*, 4> entries, TImage* image, ThrottledProgress& progress);

    std::string entryText(fractal::Entry entry) override;
    void writePixel(int x, int y, fractal::ColourValue colour) override;
    void setProgressPosition(int position) override;

private:
    std::array<QLineEdit*, 4> entries_;
    TImage* image_;
    ThrottledProgress& progress_;
};
