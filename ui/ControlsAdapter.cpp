#include "ControlsAdapter.h"

#include "TImage.h"

#include <QLineEdit>
#include <QProgressBar>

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
    // The bar shows each position at once, while the draw still holds the event loop.
    progressBar_->setValue(position);
    progressBar_->repaint();
}
