#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace fractal {

// One of Highway's targets that a kernel was compiled for: its HWY_* bit,
// and the instruction-set extensions the compiler was allowed there, by the
// compiler's names, separated by commas, as Highway gives them to the
// compiler (HWY_TARGET_STR: "avx2,bmi2" on x86, "+sve2+sve2-aes,+sve" on
// arm64, "arch=+v" on RISC-V). No names at all stands for the build's own
// baseline, which runs wherever the program does.
struct CompiledTarget {
    std::int64_t target;
    std::string_view features;
};

// Whether this processor, and the system that runs it, can run code compiled
// with every one of `features`: each extension, and for vector registers the
// system's saving of them. A name the check does not know counts as missing,
// so code compiled for an extension newer than the check is never run.
//
// Asked of the processor itself (ProcessorExtensions.h), so that the drawing core needs nothing of
// Highway's library at run time, whose loading alone costs the window
// program's start-up several milliseconds.
bool processorRuns(std::string_view features);

// The targets of `compiled`, listed best first, that this processor runs: in
// the same order, each once.
std::vector<std::int64_t> runnableTargets(std::span<const CompiledTarget> compiled);

} // namespace fractal
