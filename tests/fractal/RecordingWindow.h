/*
 * Lets tests run the drawing core without a screen, behind the WindowOperations interface. Each
 * override appends to calls and to its own list, which keeps both the order between kinds of call
 * and their arguments, while pixels also land in a surface the test can read back.
 */
#pragma once

#include "DrawingSurface.h"
#include "WindowOperations.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// A fake window that serves fixed entry texts and records every call the
// Draw command makes, in order.
class RecordingWindow : public fractal::WindowOperations {
public:
    enum class Call { Read, Pixel, Progress };

    explicit RecordingWindow(std::array<std::string, 4> entries) : entries(std::move(entries)) {}

    std::string entryText(fractal::Entry entry) override
    {
        calls.push_back(Call::Read);
        reads.push_back(entry);
        return entries[static_cast<std::size_t>(entry)];
    }

    void writePixel(int x, int y, fractal::ColourValue colour) override
    {
        calls.push_back(Call::Pixel);
        pixelOrder.push_back({x, y});
        // Made at the first pixel, so surface stays empty until one is written.
        if (!surface)
            surface.emplace();
        surface->setPixel(x, y, colour);
    }

    void setProgressPosition(int position) override
    {
        calls.push_back(Call::Progress);
        progress.push_back(position);
    }

    void clearRecord()
    {
        // Entries and surface are kept, so a second draw paints over the first.
        calls.clear();
        reads.clear();
        pixelOrder.clear();
        progress.clear();
    }

    std::array<std::string, 4> entries;
    std::vector<Call> calls;
    std::vector<fractal::Entry> reads;
    std::vector<std::array<int, 2>> pixelOrder;
    std::vector<int> progress;
    std::optional<fractal::DrawingSurface> surface;
};
