#pragma once

// What the driver's writer asks of the system, one file per platform
// (FileOutput_unix.cpp, FileOutput_win.cpp); the policy is FileOutput.cpp's.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace cli::fs {

// errno, or Windows' GetLastError(); 0 for none.
using Error = unsigned long;
std::string reasonOf(Error error);
Error lastError();
extern const Error Interrupted;  // an ending signal or console event came first
Error closeHandle(std::intptr_t value);

// An open file or folder, closed when it goes unless it was lent.
class Handle {
public:
    static constexpr std::intptr_t None = -1;

    Handle() = default;
    explicit Handle(std::intptr_t value, bool lent = false) : value_(value), lent_(lent) {}
    Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, None)), lent_(other.lent_) {}
    Handle& operator=(Handle other) noexcept
    {
        std::swap(value_, other.value_);
        std::swap(lent_, other.lent_);
        return *this;
    }
    ~Handle() { close(); }
    std::intptr_t get() const { return value_; }
    bool isOpen() const { return value_ != None; }
    Error close()
    {
        const std::intptr_t value = std::exchange(value_, None);
        return value == None || lent_ ? 0 : closeHandle(value);
    }

private:
    std::intptr_t value_ = None;
    bool lent_ = false;
};

// The target as opened, once, before anything is decided.
struct Target {
    enum class Kind {
        Refused,  // `error` says why
        Missing,  // no file by that name in `folder`
        Named,    // a file by its name, written whole
        Open,     // an open file named through its descriptor: written where it stands
    };
    Kind kind = Kind::Refused;
    Error error = 0;
    Handle folder;         // POSIX: the folder that holds `name`
    std::string name;      // POSIX: the name in `folder`; Windows: the full path
    Handle file;           // Named, Open: open for writing
    bool regular = false;  // a file on a disk, not a device, FIFO, pipe or console
    bool mustStay = false; // Named: more than one name, or an owner a new file could not get

    static Target refused(Error error)
    {
        Target target;
        target.error = error;
        return target;
    }
};
Target openTarget(const std::string& path);
Target openStandardOutput();
bool sameFile(const Handle& a, const Handle& b);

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

// The new file beside the target, unnamed where the system can.
struct Beside {
    Handle file;
    std::string name;
};
// `folderRefuses`: no new file there, yet the target may be written in place.
Error makeBeside(const Target& target, Beside& beside, bool& folderRefuses);
// Owner, group, permissions, ACLs, extended attributes: what ">" keeps.
Error keepMetadata(const Target& target, const Beside& beside);
// Renames `beside` over the target and syncs; `impossible` when no rename can.
Error putInPlace(Target& target, Beside& beside, bool& impossible);
void discard(const Target& target, Beside& beside);

// Ending signals (POSIX) or console events (Windows) wait until released.
void holdEndings();
bool endingsArrived();
void releaseEndings();

} // namespace cli::fs
