#pragma once

#include <string_view>
#include <vector>

namespace fractal {

// One instruction-set extension, by the name the compiler's target
// attribute gives it, and whether this processor and its system run code
// that uses it.
struct Extension {
    std::string_view name;
    bool present;
};

// Every extension the check knows here, asked of the processor itself:
//   x86: from CPUID, the vector registers' saving from XCR0;
//   arm64 Linux: SVE and SVE2 from the kernel's hardware capabilities
//     (getauxval), which it gives only where it saves their registers;
//   riscv64 Linux: the vector extension V, likewise;
//   elsewhere: none, so that only the build's own baseline runs.
std::vector<Extension> processorExtensions();

} // namespace fractal
