/*
 * Compiles only where neither x86, arm64 Linux nor riscv64 Linux applies, and reports no
 * extensions.
 */
#include "ProcessorExtensions.h"

#include <hwy/detect_compiler_arch.h>

#if !HWY_ARCH_X86 && !(HWY_ARCH_ARM_A64 && defined(__linux__)) && !(HWY_ARCH_RISCV && defined(__linux__))
namespace fractal {

std::vector<Extension> processorExtensions() { return {}; }

} // namespace fractal
#endif
