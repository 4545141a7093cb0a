#pragma once

#include <array>
#include <string>

// The views the draw benchmarks time, each the four entries' texts: the
// window's default, one all inside the set, the whole set, and a zoom on its
// boundary, where the most points run long.
struct View {
    const char* name;
    std::array<std::string, 4> entries;
};

inline const View Views[] = {
    {"default view", {"-1", "0", "-1", "1"}},
    {"inside the set", {"-0.2", "0.1", "-0.2", "0.2"}},
    {"whole set", {"-2", "1", "-1.5", "1.5"}},
    {"boundary zoom", {"-0.75", "-0.74", "0.1", "0.11"}},
};
