#pragma once

// Which of Highway's targets the drawing core's kernels are compiled for.
// Included before any other of Highway's headers by every file that reads
// them, so that all agree.
#include <hwy/detect_compiler_arch.h>
// Highway 1.2 on says its version here (1.0 only in highway.h).
#include <hwy/base.h>

#ifndef HWY_DISABLED_TARGETS
#if HWY_ARCH_X86
// Chosen at run time, up to AVX3: Highway's better targets add nothing to
// arithmetic on doubles.
#define HWY_DISABLED_TARGETS (HWY_AVX3 - 1)
#elif HWY_ARCH_ARM_V7
// 32-bit ARM's NEON has no lanes of doubles.
#define HWY_DISABLED_TARGETS (HWY_EMU128 - 1)
#elif HWY_ARCH_ARM_A64 && defined(HWY_MAJOR)
// Chosen at run time: SVE2 or SVE at the processor's own vector length, else
// the baseline's NEON. Highway's variants of SVE for one vector length, and
// its NEON with AES or BF16, add nothing to arithmetic on doubles.
#define HWY_DISABLED_TARGETS (HWY_SVE_256 | HWY_SVE2_128 | HWY_NEON_BF16 | HWY_NEON)
#elif HWY_ARCH_ARM_A64
// Highway 1.0, whose one NEON target is the baseline.
#define HWY_DISABLED_TARGETS (HWY_SVE_256 | HWY_SVE2_128)
#endif
#endif

// Where the processor check (InstructionSets.h) knows no extension, only
// the build's own baseline is compiled: vectors of doubles where it has them
// (POWER8's VSX), else Highway's emulation of them. On RISC-V, RVV is added
// wherever this Highway and compiler can build it for choosing at run time
// (Highway 1.3 with GCC 15 on); else the baseline's emulation.
#if !HWY_ARCH_X86 && !HWY_ARCH_ARM_A64 && !HWY_ARCH_RISCV && !defined(HWY_COMPILE_ONLY_SCALAR) && \
    !defined(HWY_COMPILE_ONLY_EMU128)
#define HWY_COMPILE_ONLY_STATIC 1
#endif
