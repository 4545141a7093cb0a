#pragma once

#include <QAccessible>

class QProgressBar;

// While it lives, holds back a progress bar's own reports of each new value
// to assistive technology: a screen reader takes events in turn and drops
// what happens away from the focus (the notice that a draw is done) while a
// hundred of them wait. Every other event passes on as before.
//
// Qt has one filter for all of a program's accessibility events, a plain
// function; a hold installs it when made, taking the one installed before it
// as the next in line, and puts that one back when it goes. Where a hold
// already stands, or no assistive technology listens, a new one holds
// nothing.
class BarReportHold {
public:
    explicit BarReportHold(QProgressBar* bar);
    ~BarReportHold();
    BarReportHold(const BarReportHold&) = delete;
    BarReportHold& operator=(const BarReportHold&) = delete;

    // Whether this hold keeps the bar's reports back.
    bool holds() const { return current_ == this; }

private:
    static void filter(QAccessibleEvent* event);

    // The hold whose filter is installed: Qt's filter takes no context.
    static inline BarReportHold* current_ = nullptr;

    QProgressBar* bar_;
    QAccessible::UpdateHandler next_ = nullptr;
};
