#include "InstructionSets.h"

#include <hwy/detect_targets.h>

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace fractal {

#if HWY_ARCH_X86
namespace {

struct Registers {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Registers cpuid(unsigned leaf)
{
    Registers r;
    if (!__get_cpuid_count(leaf, 0, &r.eax, &r.ebx, &r.ecx, &r.edx))
        return {};
    return r;
}

bool has(unsigned word, int bit) { return (word >> bit & 1) != 0; }

// The register state the system saves on a switch (XCR0), or 0 where it
// offers no XSAVE.
unsigned long long savedState(const Registers& features)
{
    if (!has(features.ecx, 27))  // OSXSAVE
        return 0;
    unsigned eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

struct X86 {
    bool ssse3, sse4, avx2, avx3;
};

X86 detect()
{
    const Registers one = cpuid(1), seven = cpuid(0).eax >= 7 ? cpuid(7) : Registers{};
    const unsigned long long state = savedState(one);
    const bool ssse3 = has(one.edx, 26) && has(one.ecx, 9);  // SSE2, SSSE3
    const bool sse4 = ssse3 && has(one.ecx, 19) && has(one.ecx, 20) && has(one.ecx, 1) && has(one.ecx, 25);
    const bool avxState = (state & 0x6) == 0x6;  // XMM and YMM registers
    const bool avx2 = sse4 && avxState && has(one.ecx, 28) && has(seven.ebx, 5) && has(seven.ebx, 3) &&
                      has(seven.ebx, 8) && has(one.ecx, 12) && has(one.ecx, 29);  // AVX, AVX2, BMI, BMI2, FMA, F16C
    const bool avx512State = (state & 0xE6) == 0xE6;  // and opmask and ZMM registers
    const bool avx3 = avx2 && avx512State && has(seven.ebx, 16) && has(seven.ebx, 31) && has(seven.ebx, 17) &&
                      has(seven.ebx, 30);  // AVX-512 F, VL, DQ, BW
    return {ssse3, sse4, avx2, avx3};
}

} // namespace
#endif

bool processorRuns(std::int64_t target)
{
#if HWY_ARCH_X86
    static const X86 x86 = detect();
    switch (target) {
    case HWY_AVX3:
        return x86.avx3;
    case HWY_AVX2:
        return x86.avx2;
    case HWY_SSE4:
        return x86.sse4;
    case HWY_SSSE3:
        return x86.ssse3;
    default:
        break;
    }
#endif
    // Elsewhere only the code for the processor the build was made for, and
    // the fallbacks, which any processor runs.
    return target == HWY_STATIC_TARGET || target == HWY_SCALAR || target == HWY_EMU128;
}

} // namespace fractal
