#pragma once

// Which of Highway's targets the drawing core's kernels are compiled for.
// Included before any other of Highway's headers by every file that reads
// them, so that all agree.
#include <hwy/detect_compiler_arch.h>

#ifndef HWY_DISABLED_TARGETS
#if HWY_ARCH_X86
// Chosen at run time, up to AVX3: Highway's better targets add nothing to
// arithmetic on doubles.
#define HWY_DISABLED_TARGETS (HWY_AVX3 - 1)
#elif HWY_ARCH_ARM_V7
// 32-bit ARM's NEON has no lanes of doubles.
#define HWY_DISABLED_TARGETS (HWY_EMU128 - 1)
#else
// The kernel, with its operators on vectors and arrays of them, is not
// written for scalable vectors.
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 | HWY_RVV)
#endif
#endif

// Elsewhere than x86 the processor check knows no extension, so only the
// build's own baseline is compiled: vectors of doubles where it has them
// (arm64's NEON, POWER8's VSX), else Highway's emulation of them.
#if !HWY_ARCH_X86 && !defined(HWY_COMPILE_ONLY_SCALAR) && !defined(HWY_COMPILE_ONLY_EMU128)
#define HWY_COMPILE_ONLY_STATIC 1
#endif
