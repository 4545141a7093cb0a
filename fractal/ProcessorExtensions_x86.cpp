#include "ProcessorExtensions.h"

#include <hwy/detect_compiler_arch.h>

#if HWY_ARCH_X86
#include <cpuid.h>

namespace fractal {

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

} // namespace

std::vector<Extension> processorExtensions()
{
    const Registers one = cpuid(1), seven = cpuid(0).eax >= 7 ? cpuid(7) : Registers{};
    const unsigned long long state = savedState(one);
    const bool avxState = (state & 0x6) == 0x6;  // XMM and YMM registers
    const bool avx512State = (state & 0xE6) == 0xE6;  // and the opmask and ZMM registers
    const bool avx512f = avx512State && has(seven.ebx, 16);
    return {
        {"sse2", has(one.edx, 26)},
        {"ssse3", has(one.ecx, 9)},
        {"sse4.1", has(one.ecx, 19)},
        {"sse4.2", has(one.ecx, 20)},
        {"pclmul", has(one.ecx, 1)},
        {"aes", has(one.ecx, 25)},
        {"avx", avxState && has(one.ecx, 28)},
        {"avx2", avxState && has(seven.ebx, 5)},
        {"bmi", has(seven.ebx, 3)},
        {"bmi2", has(seven.ebx, 8)},
        {"fma", avxState && has(one.ecx, 12)},
        {"f16c", avxState && has(one.ecx, 29)},
        {"avx512f", avx512f},
        {"avx512cd", avx512State && has(seven.ebx, 28)},
        {"avx512vl", avx512State && has(seven.ebx, 31)},
        {"avx512dq", avx512State && has(seven.ebx, 17)},
        {"avx512bw", avx512State && has(seven.ebx, 30)},
        // Instructions on the full 512-bit registers: AVX-512 F and their state.
        {"evex512", avx512f},
    };
}

} // namespace fractal
#endif
