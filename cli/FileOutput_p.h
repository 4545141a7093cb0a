#pragma once

// What the driver's writer asks of the system, one file per platform
// (FileOutput_unix.cpp, FileOutput_win.cpp); the policy is FileOutput.cpp's.

#include "FileOutput.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace cli::fs {

std::string reasonOf(Error error);
Error lastError();
extern const Error Interrupted;  // an ending signal or console event came first
Error closeHandle(std::intptr_t value);
// A name as the system takes it: bytes on POSIX, UTF-16 on Windows.
using Name = std::filesystem::path::string_type;

// An open file or folder of our own, closed when it goes.
class Handle {
public:
    static constexpr std::intptr_t None = -1;

    Handle() = default;
    explicit Handle(std::intptr_t value) : value_(value) {}
    Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, None)) {}
    Handle& operator=(Handle other) noexcept
    {
        std::swap(value_, other.value_);
        return *this;
    }
    ~Handle() { close(); }
    std::intptr_t get() const { return value_; }
    bool isOpen() const { return value_ != None; }
    Error close() { return isOpen() ? closeHandle(std::exchange(value_, None)) : 0; }

private:
    std::intptr_t value_ = None;
};

// The target as opened, once, before anything is decided.
struct Target {
    enum class Kind {
        Missing,  // no file by that name in `folder`
        Named,    // a file by its name, written whole
        Open,     // an open file named through its descriptor: written where it stands
    };
    Kind kind = Kind::Missing;
    Handle folder;         // POSIX: the folder that holds `name`
    Name name;             // POSIX: the name in `folder`; Windows: the full path
    Handle file;           // Named, Open: open for writing
    bool regular = false;  // a file on a disk, not a device, FIFO, pipe or console
    bool mustStay = false; // Named: to be written in place, as found when opened or on the way
    Handle beside;         // the new file, unnamed where the system can
    Name besideName;
    std::string kept;      // the new file's name for the user, where the old went and it could not take its place
};
// The reason where it cannot be opened, as the shell's ">" would be refused.
Error openTarget(const std::string& path, Target& target);
Error openStandardOutput(Target& target);
bool isStandardOutput(const Handle& file);

struct FileState {
    std::int64_t size = 0;
    std::int64_t position = 0;
    bool appends = false;
};
Error stateOf(const Handle& file, FileState& state);
// One call; `offset` below 0 writes where the handle stands.
Error writeAt(const Handle& file, std::string_view bytes, std::int64_t offset, std::size_t& written);
// Room from `start` on, the length unchanged; no failure where the file system cannot tell.
Error reserve(const Handle& file, std::int64_t start, std::int64_t length);
Error setLength(const Handle& file, std::int64_t length);
Error setPosition(const Handle& file, std::int64_t position);
Error sync(const Handle& file);
// Waits for any other run rewriting the same file in place.
void lockForRewrite(const Handle& file);

// Where the folder or the system will not have the target replaced, these
// set `mustStay`: each of them on POSIX, only makeBeside on Windows, whose
// ReplaceFileW keeps the metadata itself. Metadata is what ">" keeps: owner,
// group, permissions, ACLs, extended attributes.
Error makeBeside(Target& target);
Error keepMetadata(Target& target);
// Gives the new file the target's name. POSIX: an unnamed one is linked in
// where there was no target, any other renamed over it, and the folder is
// synced. Windows: ReplaceFileW, unsynced; MoveFileExW, written through,
// where there was no target or ReplaceFileW lost it.
Error putInPlace(Target& target);
// Removes the new file, unless it holds the only picture left (`kept`).
void discard(Target& target);

// While it lives, the signals (POSIX) or console events (Windows) that would
// end the program wait; they act once it goes.
class HeldEndings {
public:
    HeldEndings();
    HeldEndings(const HeldEndings&) = delete;
    HeldEndings& operator=(const HeldEndings&) = delete;
    ~HeldEndings();
    bool arrived() const;
};

} // namespace cli::fs
