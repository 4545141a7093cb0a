#pragma once

#include <string>
#include <string_view>

namespace cli {

// Puts `bytes` at `path` (a file name as bytes, passed to the system
// unchanged) or says why not. A regular file, or a new one, is written in
// full beside its target, synced and renamed over it, so that on any failure
// the target keeps its old bytes, or stays absent, and nothing is left
// beside it. A target that exists and is not a regular file (a device, a
// FIFO) is written in place, as the shell's ">" would. Returns the system's
// reason on failure, empty on success.
std::string writeFileAtomically(const std::string& path, std::string_view bytes);

// Writes `bytes` to standard output; false if it failed.
bool writeStandardOutput(std::string_view bytes);

// Flushes and closes standard output, as the last thing before exiting, and
// returns the reason when anything written there was lost, empty otherwise.
std::string closeStandardOutput();

} // namespace cli
