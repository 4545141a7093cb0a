#pragma once

#include "BarReportHold.h"

#include <chrono>
#include <functional>
#include <optional>

class QProgressBar;

// The progress bar during one draw. It takes every position as it is set,
// but is painted only as often as a screen can show it: at once whenever a
// display frame has passed since its last paint, and with its final position
// when the draw calls finish(), so that a long draw advances visibly while a
// short one paints the bar once, or not at all where it already shows that
// position. Assistive technology hears the bar's value as often as it is
// painted.
class ThrottledProgress {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration DisplayFrame = std::chrono::microseconds(16667);  // 1/60 s

    explicit ThrottledProgress(QProgressBar* bar, std::function<Clock::time_point()> now = Clock::now);
    // Should the draw end without finish() (an exception), the bar paints
    // itself again as it would have without a draw.
    ~ThrottledProgress();
    ThrottledProgress(const ThrottledProgress&) = delete;
    ThrottledProgress& operator=(const ThrottledProgress&) = delete;

    void setPosition(int position);
    // The draw is done: the bar shows and reports where it ends.
    void finish();

private:
    void hold();
    void paint();
    void release();

    QProgressBar* bar_;
    std::function<Clock::time_point()> now_;
    Clock::time_point lastPaint_;
    int shown_;  // the position the bar shows on the screen
    bool holding_ = false;  // the bar's own repaints are held back
    std::optional<BarReportHold> reports_;
};
