/*
 * Forwards each operation of a draw straight to the control behind it, keeping no state of its own
 * between calls.
 */
#include "ControlsAdapter.h"

#include "TImage.h"
#include "ThrottledProgress.h"

#include <QLineEdit>

// The controls are borrowed, so they must outlive the adapter.
ControlsAdapter::ControlsAdapter(std::array<QLineEdit*, 4> entries, TImage* image, ThrottledProgress& progress)
    : entries_(entries), image_(image), progress_(progress) {}

std::string ControlsAdapter::entryText(fractal::Entry entry)
{
    // Entry values index the array, so its order must match theirs.
    return entries_[static_cast<std::size_t>(entry)]->text().toStdString();
}

void ControlsAdapter::writePixel(int x, int y, fractal::ColourValue colour)
{
    image_->writePixel(x, y, colour);
}

void ControlsAdapter::setProgressPosition(int position)
{
    progress_.setPosition(position);
}
