#pragma once

#include "DrawingSurface.h"
#include "WindowOperations.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace cli {

// The driver's stand-in for the window: fixed entry texts, a drawing surface
// made on the first pixel write, and progress printed to a stream if asked.
class DriverWindow : public fractal::WindowOperations {
public:
    DriverWindow(std::array<std::string, 4> entries, std::FILE* progressOutput);

    std::string entryText(fractal::Entry entry) override;
    void writePixel(int x, int y, fractal::ColourValue colour) override;
    void setProgressPosition(int position) override;

    // The surface, all white if nothing was drawn.
    const fractal::DrawingSurface& surface();

private:
    std::array<std::string, 4> entries_;
    std::FILE* progressOutput_;
    std::optional<fractal::DrawingSurface> surface_;
};

} // namespace cli
