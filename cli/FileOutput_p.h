#pragma once

// What the driver's writer asks of the system, one file per platform
// (FileOutput_unix.cpp, FileOutput_win.cpp); the policy is FileOutput.cpp's.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace cli::fs {

// The system's code for a failure (errno, or Windows' GetLastError()); 0 for none.
using Error = unsigned long;
std::string reasonOf(Error error);
Error lastError();
// The reason given when an ending signal or console event came first.
Error interrupted();

// An open file or folder, closed when it goes unless it was lent.
class Handle {
public:
    Handle() = default;
    explicit Handle(std::intptr_t value, bool lent = false) : value_(value), lent_(lent) {}
    Handle(Handle&& other) noexcept { *this = std::move(other); }
    Handle& operator=(Handle&& other) noexcept;
    ~Handle() { close(); }
    std::intptr_t get() const { return value_; }
    bool isOpen() const { return value_ != None; }
    Error close();

    static constexpr std::intptr_t None = -1;

private:
    std::intptr_t value_ = None;
    bool lent_ = false;
};
Error closeHandle(std::intptr_t value);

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
    bool appends = false;  // every write goes to the end
};
Error stateOf(const Handle& file, FileState& state);
// One call; `offset` below 0 writes where the handle stands (at the end when
// it appends). `written` is what went.
Error writeAt(const Handle& file, std::string_view bytes, std::int64_t offset, std::size_t& written);
// Room for `length` bytes from `start`, the file's length unchanged; success
// where the file system cannot say beforehand.
Error reserve(const Handle& file, std::int64_t start, std::int64_t length);
Error setLength(const Handle& file, std::int64_t length);
Error setPosition(const Handle& file, std::int64_t position);
Error sync(const Handle& file);
// Waits for any other run rewriting the same file in place.
Error lockForRewrite(const Handle& file);

// The new file that replaces the target: unnamed where the system can, else
// under a short name of its own beside it.
struct Beside {
    Handle file;
    std::string name;  // empty while unnamed
};
// `folderRefuses` when the folder takes no new file but an existing target
// may still be written in place.
Error makeBeside(const Target& target, Beside& beside, bool& folderRefuses);
// Gives `beside` what the shell's ">" would have kept of the target (owner,
// group, permissions, ACLs, extended attributes), once its bytes are in.
Error keepMetadata(const Target& target, const Beside& beside);
// Puts `beside` at the target's name in one step and makes that last;
// `impossible` when no rename can replace the target (a mount point,
// another file system).
Error putInPlace(Target& target, Beside& beside, bool& impossible);
void discard(const Target& target, Beside& beside);

// The signals (POSIX) or console events (Windows) that would end the
// program wait from holdEndings() to releaseEndings(), which lets them act as
// they would have acted.
void holdEndings();
bool endingsArrived();
void releaseEndings();

} // namespace cli::fs
