#pragma once

#include "WindowOperations.h"

#include <array>
#include <chrono>
#include <functional>

class QLineEdit;
class QProgressBar;
class TImage;

// Hands the window's controls to the Draw command as its three operations,
// for one draw.
//
// The bar takes every position as it is set, but is painted only as often as
// a screen can show it: at once whenever a display frame has passed since its
// last paint, and with its final position when the draw is done (when this
// adapter goes), so that a long draw advances visibly while a short one paints
// the bar once, or not at all where it already shows that position.
class ControlsAdapter : public fractal::WindowOperations {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration DisplayFrame = std::chrono::microseconds(16667);  // 1/60 s

    ControlsAdapter(std::array<QLineEdit*, 4> entries, TImage* image, QProgressBar* progressBar,
                    std::function<Clock::time_point()> now = Clock::now);
    ~ControlsAdapter() override;

    std::string entryText(fractal::Entry entry) override;
    void writePixel(int x, int y, fractal::ColourValue colour) override;
    void setProgressPosition(int position) override;

private:
    void paintBar(bool again);

    std::array<QLineEdit*, 4> entries_;
    TImage* image_;
    QProgressBar* progressBar_;
    std::function<Clock::time_point()> now_;
    Clock::time_point lastPaint_;
    int shown_;  // the position the bar shows on the screen
    bool holdingBar_ = false;  // the bar's own repaints are held back
};
