#include "ProcessorExtensions.h"

#include <hwy/detect_compiler_arch.h>

#if HWY_ARCH_ARM_A64 && defined(__linux__)
#include <sys/auxv.h>

namespace fractal {

namespace {

// The kernel's hardware-capability bits (asm/hwcap.h), named here so that
// an older system's headers do not matter.
constexpr unsigned long HwcapSve = 1UL << 22;
constexpr unsigned long Hwcap2Sve2 = 1UL << 1;
constexpr unsigned long Hwcap2SveAes = 1UL << 2;

} // namespace

std::vector<Extension> processorExtensions()
{
    const unsigned long hwcap = getauxval(AT_HWCAP), hwcap2 = getauxval(AT_HWCAP2);
    const bool sve = (hwcap & HwcapSve) != 0;
    return {
        {"sve", sve},
        {"sve2", sve && (hwcap2 & Hwcap2Sve2) != 0},
        {"sve2-aes", sve && (hwcap2 & Hwcap2SveAes) != 0},
    };
}

} // namespace fractal
#endif
