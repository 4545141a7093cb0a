#include "ProcessorExtensions.h"

#include <hwy/detect_compiler_arch.h>

#if HWY_ARCH_RISCV && defined(__linux__)
#include <sys/auxv.h>

namespace fractal {

std::vector<Extension> processorExtensions()
{
    // The kernel sets a letter's bit for each single-letter extension it
    // supports, V among them only where it saves the vector registers.
    const unsigned long hwcap = getauxval(AT_HWCAP);
    return {
        {"v", (hwcap >> ('V' - 'A') & 1) != 0},
    };
}

} // namespace fractal
#endif
