#pragma once

#include "ColourValue.h"
#include "DrawingConstants.h"

#include <cstdint>

namespace fractal {

// The colour of a point from its pass count k alone: navy inside, otherwise a
// shade from near-white (k = 1) to deep blue, worked out in 8 bits.
constexpr ColourValue escapeColour(int k)
{
    if (k == IterationLimit)
        return Navy;
    const auto shade = static_cast<std::uint8_t>(250 - static_cast<std::uint8_t>(k / 2));
    return makeColour(shade, shade, 250);
}

} // namespace fractal
