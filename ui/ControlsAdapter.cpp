#include "ControlsAdapter.h"

#include "TImage.h"

#include <QLineEdit>
#include <QProgressBar>

ControlsAdapter::ControlsAdapter(std::array<QLineEdit*, 4> entries, TImage* image, QProgressBar* progressBar,
                                 std::function<Clock::time_point()> now)
    : entries_(entries), image_(image), progressBar_(progressBar), now_(std::move(now)), lastPaint_(now_()),
      shown_(progressBar->value()) {}

ControlsAdapter::~ControlsAdapter()
{
    if (!holdingBar_)
        return;
    if (progressBar_->value() == shown_) {
        // It already shows where it ends: its updates are let through again
        // without setUpdatesEnabled's request for a paint of the whole bar.
        progressBar_->setAttribute(Qt::WA_UpdatesDisabled, false);
        progressBar_->setAttribute(Qt::WA_ForceUpdatesDisabled, false);
        return;
    }
    paintBar(false);
}

std::string ControlsAdapter::entryText(fractal::Entry entry)
{
    return entries_[static_cast<std::size_t>(entry)]->text().toStdString();
}

void ControlsAdapter::writePixel(int x, int y, fractal::ColourValue colour)
{
    image_->writePixel(x, y, colour);
}

void ControlsAdapter::setProgressPosition(int position)
{
    // QProgressBar paints itself at once whenever a new value changes its
    // look; with its updates held back, setting the value only records it.
    if (!holdingBar_) {
        progressBar_->setUpdatesEnabled(false);
        holdingBar_ = true;
    }
    progressBar_->setValue(position);
    if (now_() - lastPaint_ >= DisplayFrame)
        paintBar(true);
}

// Paints the bar now, while the draw holds the event loop. Letting its
// updates through asks for a paint of the whole bar, which the repaint does
// at once, so nothing is left to paint later.
void ControlsAdapter::paintBar(bool again)
{
    progressBar_->setUpdatesEnabled(true);
    progressBar_->repaint();
    lastPaint_ = now_();
    shown_ = progressBar_->value();
    if (again)
        progressBar_->setUpdatesEnabled(false);
    holdingBar_ = again;
}
