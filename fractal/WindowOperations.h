#pragma once

#include "ColourValue.h"

#include <string>

namespace fractal {

// The entries the Draw command reads, in the order it reads them.
enum class Entry { Edit1, Edit2, Edit3, Edit4 };

// What the Draw command needs from the window, in the order of first use.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    // The current text of an entry, as UTF-8.
    virtual std::string entryText(Entry entry) = 0;
    // One pixel of the image's drawing surface; the first write creates the surface, all white.
    virtual void writePixel(int x, int y, ColourValue colour) = 0;
    // The progress bar's position, 0 to 100.
    virtual void setProgressPosition(int position) = 0;
};

} // namespace fractal
