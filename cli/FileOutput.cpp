#include "FileOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

std::string systemReason(int error)
{
    return std::strerror(error);
}

// A descriptor closed when it goes out of scope.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, for the error a close may report.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The signals that end the program when a user or the system asks. While
// the target is being replaced they wait; whatever arrived meanwhile is
// delivered, as it would have been, once the object goes.
class HeldSignals {
public:
    HeldSignals()
    {
        sigemptyset(&held_);
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ})
            sigaddset(&held_, signal);
        sigprocmask(SIG_BLOCK, &held_, &before_);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

    // True once a signal that is about to end the program has arrived.
    bool interrupted() const
    {
        sigset_t pending;
        sigpending(&pending);
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ})
            if (sigismember(&pending, signal) && !sigismember(&before_, signal))
                return true;
        return false;
    }

private:
    sigset_t held_;
    sigset_t before_;
};

// Every byte, or false with errno set; a short write is carried on.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The same at a given place in the file.
bool writeAllAt(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

// The folder a path names its file in, for the file beside it and for
// syncing the rename.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Where a process's open files appear as names: /proc/PID/fd or
// /proc/PID/task/TID/fd. Returns the process, if `folder` is one.
std::optional<pid_t> descriptorFolderOwner(const std::string& folder)
{
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string path = resolved;
    std::free(resolved);
    constexpr std::string_view proc = "/proc/";
    constexpr std::string_view fd = "/fd";
    if (path.rfind(proc, 0) != 0 || path.size() < proc.size() + fd.size()
        || path.compare(path.size() - fd.size(), fd.size(), fd) != 0)
        return std::nullopt;
    const std::string inside = path.substr(proc.size(), path.size() - proc.size() - fd.size());
    const std::size_t slash = inside.find('/');
    const std::string pid = inside.substr(0, slash);
    if (!allDigits(pid))
        return std::nullopt;
    if (slash != std::string::npos) {
        constexpr std::string_view task = "/task/";
        const std::string rest = inside.substr(slash);
        if (rest.rfind(task, 0) != 0 || !allDigits(rest.substr(task.size())))
            return std::nullopt;
    }
    return static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
}

std::optional<std::string> linkText(const std::string& path)
{
    std::vector<char> text(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < text.size())
            return std::string(text.data(), static_cast<std::size_t>(length));
        text.resize(text.size() * 2);
    }
}

// A link in a shared folder such as /tmp (sticky and writable by all) is
// followed only when it is the follower's or the folder owner's, as the
// system itself follows links when opening, so that nobody can lead a
// write elsewhere by planting a link where another will write.
bool mayFollow(const std::string& link, const struct stat& status)
{
    struct stat folder {};
    if (status.st_uid == ::geteuid() || ::stat(folderOf(link).c_str(), &folder) != 0)
        return true;
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || folder.st_uid == status.st_uid;
}

// What a name leads to once its symbolic links are followed, as opening it
// would follow them.
struct Target {
    enum class Kind { Absent, Regular, Special, OpenFileOfOurs, OpenFileOfAnother, Error };
    Kind kind;
    std::string path;        // the name to write, links followed
    struct stat status {};   // for Regular
    int descriptor = -1;     // for OpenFileOfOurs
    int error = 0;           // for Error
};

Target resolve(const std::string& given)
{
    // As many links as the system itself follows in one name.
    constexpr int MostLinks = 40;
    std::string path = given;
    for (int links = 0;; ++links) {
        const std::optional<pid_t> owner = descriptorFolderOwner(folderOf(path));
        const bool descriptor = owner && allDigits(nameOf(path));
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT && descriptor)
                return {Target::Kind::Error, path, {}, -1, EBADF};
            if (errno == ENOENT)
                return {Target::Kind::Absent, path};
            return {Target::Kind::Error, path, {}, -1, errno};
        }
        if (S_ISLNK(status.st_mode) && descriptor) {
            // Another process's open file can only be opened anew.
            if (*owner != ::getpid())
                return {Target::Kind::OpenFileOfAnother, path};
            return {Target::Kind::OpenFileOfOurs, path, {}, std::atoi(nameOf(path).c_str())};
        }
        if (!S_ISLNK(status.st_mode)) {
            if (S_ISDIR(status.st_mode))
                return {Target::Kind::Error, path, {}, -1, EISDIR};
            return {S_ISREG(status.st_mode) ? Target::Kind::Regular : Target::Kind::Special, path, status};
        }
        if (links == MostLinks)
            return {Target::Kind::Error, path, {}, -1, ELOOP};
        if (!mayFollow(path, status))
            return {Target::Kind::Error, path, {}, -1, EACCES};
        const std::optional<std::string> text = linkText(path);
        if (!text)
            return {Target::Kind::Error, path, {}, -1, errno};
        path = text->rfind('/', 0) == 0 ? *text : folderOf(path) + "/" + *text;
    }
}

// A device or a FIFO: opened and written as the shell's ">" would, without
// holding signals, since such a write may wait for a reader for ever.
std::string writeSpecial(const std::string& path, std::string_view bytes)
{
    OpenFile file(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return systemReason(errno);
    if (!writeAll(file.get(), bytes))
        return systemReason(errno);
    if (!file.close())
        return systemReason(errno);
    return {};
}

// An open file named through /dev/stdout, /dev/fd/N or /proc/PID/fd/N gets
// the picture where its descriptor stands, as though written there.
std::string writeToDescriptor(int fd, std::string_view bytes)
{
    std::fflush(stdout);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return systemReason(errno);
    if (!S_ISREG(status.st_mode))
        return writeAll(fd, bytes) ? std::string() : systemReason(errno);
    const HeldSignals held;
    if (held.interrupted())
        return systemReason(EINTR);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        return systemReason(errno);
    return {};
}

std::string writeToOpenFileOfAnother(const std::string& path, std::string_view bytes)
{
    // What it already holds is kept: the picture goes after it.
    OpenFile file(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return systemReason(errno);
    std::string reason = writeToDescriptor(file.get(), bytes);
    if (!file.close() && reason.empty())
        reason = systemReason(errno);
    return reason;
}

// The permissions a new file gets from open(), which mkstemp does not give.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The rename itself must reach the disk before success is reported.
std::string syncFolder(const std::string& folder)
{
    OpenFile file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (file.get() < 0)
        return systemReason(errno);
    // Some file systems cannot sync a folder, and say so with EINVAL.
    if (::fsync(file.get()) != 0 && errno != EINVAL)
        return systemReason(errno);
    return {};
}

// A file every name of which must see the new picture, or one that cannot
// be replaced by a new file of the same owner, is written over. The space
// is reserved first, so that when the new bytes do not fit (a full disk, a
// size limit) the old ones stay as they were.
std::string writeOver(const std::string& path, std::string_view bytes)
{
    OpenFile file(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return systemReason(errno);
    struct stat old {};
    if (::fstat(file.get(), &old) != 0)
        return systemReason(errno);
    if (!S_ISREG(old.st_mode))
        return writeSpecial(path, bytes);
    // Another run writing the same file waits for this one, where the file
    // system has locks.
    while (::flock(file.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::fstat(file.get(), &old) != 0)
        return systemReason(errno);

    const HeldSignals held;
    if (held.interrupted())
        return systemReason(EINTR);
    const off_t size = static_cast<off_t>(bytes.size());
    // A reservation that failed part way may have lengthened the file; the
    // reason told is that failure's, whatever putting the size back gives.
    const auto restoreSize = [&](int error) {
        [[maybe_unused]] const int restored = ::ftruncate(file.get(), old.st_size);
        return systemReason(error);
    };
    const int reserved = size > 0 ? ::posix_fallocate(file.get(), 0, size) : 0;
    if (reserved == EOPNOTSUPP || reserved == EINVAL || reserved == EBADF) {
        // No reservation here: what lies past the old end is written first,
        // so that the old bytes are touched only once the rest has fitted.
        if (size > old.st_size
            && !writeAllAt(file.get(), bytes.substr(static_cast<std::size_t>(old.st_size)), old.st_size))
            return restoreSize(errno);
    } else if (reserved != 0) {
        return restoreSize(reserved);
    }
    if (!writeAllAt(file.get(), bytes, 0))
        return systemReason(errno);
    if (size < old.st_size && ::ftruncate(file.get(), size) != 0)
        return systemReason(errno);
    if (::fsync(file.get()) != 0)
        return systemReason(errno);
    if (!file.close())
        return systemReason(errno);
    return {};
}

// The file beside the target: a short name of fixed form, legal wherever
// the target's is, hidden, and never left behind.
constexpr const char* BesideName = ".mbdraw-XXXXXX";

struct Replacement {
    enum class Outcome { Done, Failed, WriteOverInstead };
    Outcome outcome;
    std::string reason;
};

// The new bytes are written in full beside the target, synced and renamed
// over it, with the old file's owner, group and permissions. Signals are
// held meanwhile, so that an interrupted run leaves the target as it was
// and nothing beside it.
Replacement replace(const std::string& path, const struct stat* old, std::string_view bytes)
{
    const std::string folder = folderOf(path);
    const HeldSignals held;
    std::string temporary = folder + "/" + BesideName;
    OpenFile file(::mkstemp(temporary.data()));
    if (file.get() < 0) {
        // A file one may write in a folder one may not: written over.
        if (old && (errno == EACCES || errno == EPERM))
            return {Replacement::Outcome::WriteOverInstead, {}};
        return {Replacement::Outcome::Failed, systemReason(errno)};
    }
    const auto giveUp = [&](Replacement::Outcome outcome, int error) {
        ::unlink(temporary.c_str());
        return Replacement{outcome, outcome == Replacement::Outcome::Failed ? systemReason(error) : std::string()};
    };
    if (old) {
        // A file that would change hands is written over instead, as cp
        // does, so that its owner keeps it and no set-user or set-group bit
        // passes to another owner.
        struct stat made {};
        if (::fstat(file.get(), &made) != 0)
            return giveUp(Replacement::Outcome::Failed, errno);
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid)
            && ::fchown(file.get(), old->st_uid, old->st_gid) != 0)
            return giveUp(Replacement::Outcome::WriteOverInstead, errno);
    }
    const mode_t mode = old ? old->st_mode & 07777 : newFileMode();
    // The permissions follow the bytes, since a write may clear set-user bits.
    if (!writeAll(file.get(), bytes) || ::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0)
        return giveUp(Replacement::Outcome::Failed, errno);
    if (!file.close())
        return giveUp(Replacement::Outcome::Failed, errno);
    if (held.interrupted())
        return giveUp(Replacement::Outcome::Failed, EINTR);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return giveUp(Replacement::Outcome::Failed, errno);
    std::string reason = syncFolder(folder);
    return {reason.empty() ? Replacement::Outcome::Done : Replacement::Outcome::Failed, reason};
}

std::string writeRegular(const std::string& path, const struct stat* old, std::string_view bytes)
{
    if (old) {
        // Refused where the shell's ">" would refuse: a write-protected file,
        // a read-only file system.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return systemReason(errno);
        if (old->st_nlink > 1)
            return writeOver(path, bytes);
    }
    const Replacement replaced = replace(path, old, bytes);
    if (replaced.outcome == Replacement::Outcome::WriteOverInstead)
        return writeOver(path, bytes);
    return replaced.reason;
}

} // namespace

std::string writeFileAtomically(const std::string& givenPath, std::string_view bytes)
{
    const Target target = resolve(givenPath);
    switch (target.kind) {
    case Target::Kind::Absent:
        return writeRegular(target.path, nullptr, bytes);
    case Target::Kind::Regular:
        return writeRegular(target.path, &target.status, bytes);
    case Target::Kind::Special:
        return writeSpecial(target.path, bytes);
    case Target::Kind::OpenFileOfOurs:
        return writeToDescriptor(target.descriptor, bytes);
    case Target::Kind::OpenFileOfAnother:
        return writeToOpenFileOfAnother(target.path, bytes);
    case Target::Kind::Error:
        break;
    }
    return systemReason(target.error);
}

namespace {
// The reason of the first failed write to standard output, 0 for none yet.
int standardOutputError = 0;
}

bool writeStandardOutput(std::string_view bytes)
{
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    if (!written && standardOutputError == 0)
        standardOutputError = errno;
    return written;
}

std::string closeStandardOutput()
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed && standardOutputError == 0)
        standardOutputError = errno;
    const bool clean = flushed && !std::ferror(stdout);
    if (std::fclose(stdout) != 0 && clean)
        standardOutputError = errno;
    else if (clean)
        return {};
    return standardOutputError ? systemReason(standardOutputError) : std::string("write error");
}

} // namespace cli
