#include "InstructionSets.h"

#include <hwy/detect_compiler_arch.h>

#if (HWY_ARCH_ARM_A64 || HWY_ARCH_RISCV) && defined(__linux__)
#include <sys/auxv.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using fractal::CompiledTarget;
using fractal::processorRuns;

// Extensions every processor this build runs on has.
#if HWY_ARCH_X86
constexpr const char* Baseline = "sse2";
#else
constexpr const char* Baseline = "";
#endif

// Two extensions the check knows here, whether or not this processor has them.
#if HWY_ARCH_X86
constexpr const char *First = "sse2", *Second = "avx2";
#elif HWY_ARCH_ARM_A64
constexpr const char *First = "sve", *Second = "sve2";
#elif HWY_ARCH_RISCV
constexpr const char *First = "v", *Second = "v";
#else
constexpr const char *First = "none", *Second = "none";
#endif

// Code compiled for an extension the check does not know (a newer Highway's
// target, a newer compiler's name) is never run, wherever the name stands,
// and the choice goes on to the next target.
TEST(InstructionSets, TargetWithAnUnknownExtensionIsLeftOut)
{
    const std::string baseline = Baseline;
    const std::string withUnknown[] = {
        "avx10.9",
        baseline + (baseline.empty() ? "" : ",") + "avx10.9",
        "avx10.9," + baseline,
        "+sve9",
        "sse2,,ssse3",
    };
    EXPECT_TRUE(processorRuns(baseline));
    for (const std::string& features : withUnknown)
        EXPECT_FALSE(processorRuns(features)) << features;

    const std::string unknownToo = withUnknown[1];
    const CompiledTarget compiled[] = {
        {1, unknownToo}, {2, "avx10.9"}, {4, baseline}, {8, ""}, {4, baseline}, {2, ""},
    };
    EXPECT_EQ(fractal::runnableTargets(compiled), (std::vector<std::int64_t>{4, 8, 2}));
}

// Extensions added with plus signs, as Arm's and RISC-V's compilers write
// them, run only where every one of them does.
TEST(InstructionSets, ExtensionsAddedWithPlusSigns)
{
    const std::string first = First, second = Second;
    const bool both = processorRuns(first) && processorRuns(second);
    const struct {
        std::string features;
        bool runs;
    } cases[] = {
        {"+" + first, processorRuns(first)},
        {"+" + first + "+" + second, both},
        {"+" + second + "+" + first, both},
        {"+" + first + ",+" + second, both},
        {"arch=+" + first, processorRuns(first)},
        {"arch=+" + first + "+" + second, both},
        {"+" + first + "+avx10.9", false},
        {"+", false},
        {"++" + first, false},
        {"+" + first + "+", false},
        {"arch=", false},
        {"arch=" + first, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processorRuns(c.features), c.runs) << c.features;
}

#if HWY_ARCH_ARM_A64 && defined(__linux__)
// SVE and SVE2 as the kernel reports them.
TEST(InstructionSets, ScalableVectorsAsTheSystemReportsThem)
{
    const unsigned long hwcap = getauxval(AT_HWCAP), hwcap2 = getauxval(AT_HWCAP2);
    EXPECT_EQ(processorRuns("sve"), (hwcap & HWCAP_SVE) != 0);
    EXPECT_EQ(processorRuns("sve2"), (hwcap & HWCAP_SVE) != 0 && (hwcap2 & HWCAP2_SVE2) != 0);
    EXPECT_EQ(processorRuns("sve2-aes"), (hwcap & HWCAP_SVE) != 0 && (hwcap2 & HWCAP2_SVEAES) != 0);
}
#endif

#if HWY_ARCH_RISCV && defined(__linux__)
// The vector extension as the kernel reports it.
TEST(InstructionSets, VectorsAsTheSystemReportsThem)
{
    EXPECT_EQ(processorRuns("v"), (getauxval(AT_HWCAP) & 1UL << ('V' - 'A')) != 0);
}
#endif

#if HWY_ARCH_X86
// Each extension as the processor reports it, its registers' saving by the
// system included (which the compiler's run-time library checks too).
TEST(InstructionSets, EachExtensionAsTheProcessorReportsIt)
{
    const struct {
        const char* name;
        bool present;
    } extensions[] = {
        {"sse2", __builtin_cpu_supports("sse2") != 0},       {"ssse3", __builtin_cpu_supports("ssse3") != 0},
        {"sse4.1", __builtin_cpu_supports("sse4.1") != 0},   {"sse4.2", __builtin_cpu_supports("sse4.2") != 0},
        {"pclmul", __builtin_cpu_supports("pclmul") != 0},   {"aes", __builtin_cpu_supports("aes") != 0},
        {"avx", __builtin_cpu_supports("avx") != 0},         {"avx2", __builtin_cpu_supports("avx2") != 0},
        {"bmi", __builtin_cpu_supports("bmi") != 0},         {"bmi2", __builtin_cpu_supports("bmi2") != 0},
        {"fma", __builtin_cpu_supports("fma") != 0},         {"avx512f", __builtin_cpu_supports("avx512f") != 0},
        {"avx512cd", __builtin_cpu_supports("avx512cd") != 0}, {"avx512vl", __builtin_cpu_supports("avx512vl") != 0},
        {"avx512dq", __builtin_cpu_supports("avx512dq") != 0}, {"avx512bw", __builtin_cpu_supports("avx512bw") != 0},
        // Instructions on the full 512-bit registers come with AVX-512 F.
        {"evex512", __builtin_cpu_supports("avx512f") != 0},
    };
    for (const auto& e : extensions)
        EXPECT_EQ(processorRuns(e.name), e.present) << e.name;
}

// AVX3 as each Highway from 1.0 to 1.3 compiles it: every extension of the
// list, not just some.
TEST(InstructionSets, AVX3AsEachHighwayCompilesIt)
{
    const std::string avx2 = "sse2,ssse3,sse4.1,sse4.2,pclmul,aes,avx,avx2,bmi,bmi2,fma,f16c";
    const bool fVlDqBw = processorRuns(avx2) && __builtin_cpu_supports("avx512f") &&
                         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                         __builtin_cpu_supports("avx512bw");
    const bool cd = __builtin_cpu_supports("avx512cd");
    const struct {
        std::string features;
        bool runs;
    } highways[] = {
        {avx2 + ",avx512f,avx512vl,avx512dq,avx512bw", fVlDqBw},
        {avx2 + ",avx512f,avx512cd,avx512vl,avx512dq,avx512bw", fVlDqBw && cd},
        {avx2 + ",avx512f,avx512cd,avx512vl,avx512dq,avx512bw,evex512", fVlDqBw && cd},
    };
    for (const auto& h : highways)
        EXPECT_EQ(processorRuns(h.features), h.runs) << h.features;
}
#endif

} // namespace
