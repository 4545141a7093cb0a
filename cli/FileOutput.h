#pragma once

#include <string>
#include <string_view>

namespace cli {

// Puts `bytes` at `path`, all or nothing: the target ends either as it was
// or wholly new, also when the program is told to stop meanwhile (the stop
// waits until the target is whole). Returns the system's reason on failure,
// empty on success. What becomes of the target is decided once, before the
// first byte, as one of three:
//
// - Refused, with the system's reason: what the shell's ">" would refuse (a
//   write-protected file, a read-only file system, a folder, a new file in a
//   folder that may not be written), and a name that leads nowhere.
// - Replaced by rename: a new file, or a regular file with one name. The
//   bytes are written in full beside it, synced, and put in its place in one
//   step; the new file keeps the old one's owner, group and permissions.
//   The file beside has a short name of its own (".mbdraw-" and a few
//   letters), so that names of the longest legal length work, and is never
//   left behind.
// - Written in place: a file that must stay the same file (one with more
//   than one name, so that every name shows the new picture; one that a new
//   file could not be given the owner and group of; a writable file in a
//   folder that may not be written), a device or a FIFO, and an open file
//   named through its descriptor (standard output for "-"). A regular file
//   has the space for the new bytes reserved before the first one and,
//   after any failure, keeps its old length: an append is cut back to where
//   it began, a rewrite keeps its old bytes.
//
// Each platform's means:
// - POSIX: `path` is bytes, passed to the system unchanged. Symbolic links
//   are followed as opening follows them, a dangling one to the file it
//   names; a loop is refused, and so is another user's link in a shared
//   sticky folder (/tmp). /dev/stdout, /dev/fd/N and /proc/PID/fd/N name
//   open files: the picture goes where the descriptor stands (after what
//   the file holds when it appends), and at the end of another process's.
//   Only root may give a new file another user's ownership, as cp reckons
//   it. Runs rewriting one file in place wait for each other. SIGHUP,
//   SIGINT, SIGQUIT, SIGTERM and SIGXFSZ wait while a regular file is
//   written.
// - Windows: `path` is UTF-8 and reaches Windows as UTF-16 in its full
//   "\\?\" form, so that paths longer than 260 characters work. An existing
//   file is replaced with ReplaceFileW, which keeps its attributes and
//   security. A folder that refuses the file beside a writable file gets
//   that file written in place. NUL, CON and pipes are written in place.
//   Ctrl-C, Ctrl-Break and closing the console wait while a file on a disk
//   is written; the program then ends as they would have ended it.
std::string writeAllOrNothing(const std::string& path, std::string_view bytes);

// Writes `bytes` to standard output, as `writeAllOrNothing` writes an open
// file in place; false if it failed.
bool writeStandardOutput(std::string_view bytes);

// Flushes and closes standard output, as the last thing before exiting, and
// returns the reason when anything written there was lost, empty otherwise.
std::string closeStandardOutput();

} // namespace cli
