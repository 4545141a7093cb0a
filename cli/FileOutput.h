#pragma once

#include <string>
#include <string_view>

namespace cli {

// Puts `bytes` at `path` (a file name as bytes, passed to the system
// unchanged) or says why not, so that the target ends either as it was or
// wholly new, also when the program is told to stop meanwhile. Symbolic
// links are followed, a dangling one to the file it names. A regular file,
// or a new one, is written in full beside its target, synced and renamed
// over it, keeping the old file's owner, group and permissions. What the
// shell's ">" would refuse (a write-protected file) is refused. A file
// that must stay the same file is written in place once the new bytes are
// known to fit: one with more than one name, one that could not keep its
// owner, one in a folder that may not be written. A device or a FIFO is
// written in place, and an open file named through /dev/stdout, /dev/fd/N
// or /proc/PID/fd/N where its descriptor stands. Returns the system's
// reason on failure, empty on success.
std::string writeFileAtomically(const std::string& path, std::string_view bytes);

// Writes `bytes` to standard output; false if it failed.
bool writeStandardOutput(std::string_view bytes);

// Flushes and closes standard output, as the last thing before exiting, and
// returns the reason when anything written there was lost, empty otherwise.
std::string closeStandardOutput();

} // namespace cli
