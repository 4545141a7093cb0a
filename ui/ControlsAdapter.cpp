#include "ControlsAdapter.h"

#include "TImage.h"

#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>

namespace {

// How far the bar's painting of its end reaches either side of the end itself.
constexpr int BarEndReach = 6;

// The part of the bar that moving from `from` to `to` changes.
QRect changedPart(const QProgressBar& bar, int from, int to)
{
    const int span = bar.maximum() - bar.minimum();
    const auto endAt = [&](int value) { return bar.width() * (value - bar.minimum()) / span; };
    const int left = std::min(endAt(from), endAt(to)) - BarEndReach;
    const int right = std::max(endAt(from), endAt(to)) + BarEndReach;
    return QRect(left, 0, right - left, bar.height());
}

} // namespace

ControlsAdapter::ControlsAdapter(std::array<QLineEdit*, 4> entries, TImage* image, QProgressBar* progressBar)
    : entries_(entries), image_(image), progressBar_(progressBar) {}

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
    // The bar shows each new position at once, while the draw still holds
    // the event loop. Only the part that changed is painted again; about a
    // third of the columns leave the bar where it was.
    const int previous = progressBar_->value();
    if (position == previous)
        return;
    progressBar_->setValue(position);
    progressBar_->repaint(changedPart(*progressBar_, previous, position));
}
