#include "BarReportHold.h"

#include <QProgressBar>

BarReportHold::BarReportHold(QProgressBar* bar) : bar_(bar)
{
    if (current_ || !QAccessible::isActive())
        return;
    current_ = this;
    next_ = QAccessible::installUpdateHandler(filter);
}

BarReportHold::~BarReportHold()
{
    if (!holds())
        return;
    QAccessible::installUpdateHandler(next_);
    current_ = nullptr;
}

void BarReportHold::filter(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::ValueChanged && event->object() == current_->bar_)
        return;
    if (current_->next_) {
        current_->next_(event);
        return;
    }
    // Qt's own delivery is reached only with no filter installed, so the
    // filter steps aside for this one event. While a draw holds the bar, no
    // other control has anything to report: this is the rare way.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filter);
}
