/*
 * Answers the drawing code's calls from memory: entry texts from an array, pixels into a surface
 * kept for reading afterwards.
 */
#include "DriverWindow.h"

namespace cli {

DriverWindow::DriverWindow(std::array<std::string, 4> entries, std::FILE* progressOutput)
    : entries_(std::move(entries)), progressOutput_(progressOutput) {}

std::string DriverWindow::entryText(fractal::Entry entry)
{
    return entries_[static_cast<std::size_t>(entry)];
}

void DriverWindow::writePixel(int x, int y, fractal::ColourValue colour)
{
    if (!surface_)
        surface_.emplace();
    surface_->setPixel(x, y, colour);
}

void DriverWindow::setProgressPosition(int position)
{
    if (progressOutput_)
        std::fprintf(progressOutput_, "%d\n", position);
}

const fractal::DrawingSurface& DriverWindow::surface()
{
    // Without a pixel written there is no surface yet, so one is made for the reference to name.
    if (!surface_)
        surface_.emplace();
    return *surface_;
}

} // namespace cli
