#pragma once

#include <cstdint>

namespace fractal {

// Whether this processor, and the system that runs it, can run code built for
// Highway's target `target` (one of its HWY_* bits): every instruction-set
// extension the compiler was allowed for that target, and for vector
// registers the system's saving of them.
//
// Asked of the processor itself, so that the drawing core needs nothing of
// Highway's library at run time, whose loading alone costs the window
// program's start-up several milliseconds.
bool processorRuns(std::int64_t target);

} // namespace fractal
