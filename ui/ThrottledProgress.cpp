#include "ThrottledProgress.h"

#include <QAccessible>
#include <QProgressBar>

ThrottledProgress::ThrottledProgress(QProgressBar* bar, std::function<Clock::time_point()> now)
    : bar_(bar), now_(std::move(now)), lastPaint_(now_()), shown_(bar->value()) {}

ThrottledProgress::~ThrottledProgress()
{
    if (holding_)
        bar_->setUpdatesEnabled(true);  // a paint when the event loop runs
}

void ThrottledProgress::setPosition(int position)
{
    // QProgressBar paints itself at once whenever a new value changes its
    // look; with its updates held back, setting the value only records it.
    if (!holding_)
        hold();
    bar_->setValue(position);
    if (now_() - lastPaint_ >= DisplayFrame)
        paint();
}

void ThrottledProgress::finish()
{
    if (!holding_)
        return;
    if (bar_->value() == shown_)
        release();
    else
        paint();
}

void ThrottledProgress::hold()
{
    bar_->setUpdatesEnabled(false);
    reports_.emplace(bar_);
    holding_ = true;
}

// Paints the bar now, while the draw holds the event loop. Letting its
// updates through asks for a paint of the whole bar, which the repaint does
// at once, so nothing is left to paint later. What it shows is reported
// past the hold.
void ThrottledProgress::paint()
{
    const bool reportsHeld = reports_ && reports_->holds();
    reports_.reset();
    holding_ = false;
    bar_->setUpdatesEnabled(true);
    bar_->repaint();
    lastPaint_ = now_();
    shown_ = bar_->value();
    if (reportsHeld) {
        QAccessibleValueChangeEvent event(bar_, shown_);
        QAccessible::updateAccessibility(&event);
    }
}

// The bar already shows where it ends: its updates are let through again
// without setUpdatesEnabled's request for a paint of the whole bar.
void ThrottledProgress::release()
{
    reports_.reset();
    holding_ = false;
    bar_->setAttribute(Qt::WA_UpdatesDisabled, false);
    bar_->setAttribute(Qt::WA_ForceUpdatesDisabled, false);
}
