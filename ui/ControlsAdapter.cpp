#include "ControlsAdapter.h"

#include "TImage.h"

#include <QAccessible>
#include <QLineEdit>
#include <QProgressBar>

namespace {

// While a draw holds the bar back, its own reports of each new value to
// assistive technology are held back too: a screen reader takes events in
// turn and drops what happens away from the focus (the notice that the draw
// is done) while a hundred of them wait. The bar's value is reported as
// often as it is painted instead.
QProgressBar* quietBar = nullptr;
QAccessible::UpdateHandler otherHandler = nullptr;

void holdBackBarValues(QAccessibleEvent* event);

void passOn(QAccessibleEvent* event)
{
    if (otherHandler) {
        otherHandler(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(holdBackBarValues);
}

void holdBackBarValues(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::ValueChanged && event->object() == quietBar)
        return;
    passOn(event);
}

void quieten(QProgressBar* bar)
{
    if (quietBar || !QAccessible::isActive())
        return;
    quietBar = bar;
    otherHandler = QAccessible::installUpdateHandler(holdBackBarValues);
}

void reportValue(QProgressBar* bar)
{
    if (bar != quietBar)
        return;
    QAccessibleValueChangeEvent event(bar, bar->value());
    passOn(&event);
}

void unquieten(QProgressBar* bar)
{
    if (bar != quietBar)
        return;
    QAccessible::installUpdateHandler(otherHandler);
    quietBar = nullptr;
    otherHandler = nullptr;
}

} // namespace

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
        unquieten(progressBar_);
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
        quieten(progressBar_);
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
    reportValue(progressBar_);
    if (again)
        progressBar_->setUpdatesEnabled(false);
    else
        unquieten(progressBar_);
    holdingBar_ = again;
}
