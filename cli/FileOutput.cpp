#include "FileOutput.h"

#include <algorithm>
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

// The signals that end the program when a user or the system asks.
constexpr int EndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};

// While a file is written those signals wait; whatever arrived meanwhile is
// delivered, as it would have been, once the object goes.
class HeldSignals {
public:
    HeldSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : EndingSignals)
            sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

    // True once a signal that is about to end the program has arrived.
    bool interrupted() const
    {
        sigset_t pending;
        sigpending(&pending);
        for (const int signal : EndingSignals)
            if (sigismember(&pending, signal) && !sigismember(&before_, signal))
                return true;
        return false;
    }

private:
    sigset_t before_;
};

// Every byte, or false with errno set; a short write is carried on. At
// `offset` when one is given, else where the descriptor stands.
bool writeAll(int fd, std::string_view bytes, std::optional<off_t> offset = std::nullopt)
{
    while (!bytes.empty()) {
        const ssize_t written = offset ? ::pwrite(fd, bytes.data(), bytes.size(), *offset)
                                       : ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        if (offset)
            *offset += written;
    }
    return true;
}

// The folder a path names its file in, for the file beside it, its
// permissions, and syncing the rename.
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

// Whether a file made now could be given the owner and group in `status`,
// as cp reckons it: root may give a file to anyone; others keep their own
// and choose among their groups.
bool mayGiveOwnerOf(const struct stat& status)
{
    if (::geteuid() == 0)
        return true;
    if (status.st_uid != ::geteuid())
        return false;
    if (status.st_gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    return count > 0 && ::getgroups(count, groups.data()) == count
        && std::find(groups.begin(), groups.end(), status.st_gid) != groups.end();
}

bool mayMakeFilesIn(const std::string& folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Where an in-place write puts the bytes: as the whole file, or where an
// open descriptor stands (at the end when it appends).
enum class Placement { WholeFile, WhereItStands };

// What becomes of the target, decided before a byte is written.
struct Decision {
    enum class Outcome { Replace, WriteInPlace, Refuse };
    Outcome outcome = Outcome::Refuse;
    std::string path = {};                // the file itself, links followed
    std::optional<struct stat> old = {};  // Replace: the file replaced, none for a new one
    int descriptor = -1;                  // WriteInPlace: an open descriptor of ours, or -1 to open `path`
    int openFlags = 0;                    // WriteInPlace by name: added to O_WRONLY
    Placement placement = Placement::WholeFile;
    int error = 0;                        // Refuse: the system's reason
};

Decision refusing(int error)
{
    return {.outcome = Decision::Outcome::Refuse, .error = error};
}

Decision replacing(const std::string& path, std::optional<struct stat> old)
{
    return {.outcome = Decision::Outcome::Replace, .path = path, .old = old};
}

Decision writingInPlace(const std::string& path, int openFlags, Placement placement)
{
    return {.outcome = Decision::Outcome::WriteInPlace, .path = path, .openFlags = openFlags, .placement = placement};
}

Decision writingInPlace(int descriptor)
{
    return {.outcome = Decision::Outcome::WriteInPlace, .descriptor = descriptor,
            .placement = Placement::WhereItStands};
}

Decision decideForNewFile(const std::string& path)
{
    if (!mayMakeFilesIn(folderOf(path)))
        return refusing(errno);
    return replacing(path, std::nullopt);
}

Decision decideForExistingFile(const std::string& path, const struct stat& status)
{
    if (S_ISDIR(status.st_mode))
        return refusing(EISDIR);
    // A device or a FIFO, opened as the shell's ">" opens it.
    if (!S_ISREG(status.st_mode))
        return writingInPlace(path, 0, Placement::WholeFile);
    // Refused where the shell's ">" would refuse: a write-protected file, a
    // read-only file system.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return refusing(errno);
    // A file that must stay the same file: every name of it shows the new
    // picture; it stays its owner's, and no set-user or set-group bit passes
    // to another owner, as cp keeps owners; a writable file in a folder one
    // may not write. Opened so that it never waits, should it have become a
    // FIFO meanwhile.
    if (status.st_nlink > 1 || !mayGiveOwnerOf(status) || !mayMakeFilesIn(folderOf(path)))
        return writingInPlace(path, O_NONBLOCK, Placement::WholeFile);
    return replacing(path, status);
}

// Follows the target's symbolic links as opening it would, then decides in
// one line of checks.
Decision decide(const std::string& given)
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
                return refusing(EBADF);
            if (errno == ENOENT)
                return decideForNewFile(path);
            return refusing(errno);
        }
        if (S_ISLNK(status.st_mode) && descriptor) {
            // An open file named through its descriptor gets the picture
            // where the descriptor stands; another process's can only be
            // opened anew, and keeps what it holds.
            if (*owner == ::getpid())
                return writingInPlace(std::atoi(nameOf(path).c_str()));
            return writingInPlace(path, O_APPEND, Placement::WhereItStands);
        }
        if (!S_ISLNK(status.st_mode))
            return decideForExistingFile(path, status);
        if (links == MostLinks)
            return refusing(ELOOP);
        if (!mayFollow(path, status))
            return refusing(EACCES);
        const std::optional<std::string> text = linkText(path);
        if (!text)
            return refusing(errno);
        path = text->rfind('/', 0) == 0 ? *text : folderOf(path) + "/" + *text;
    }
}

// The permissions a new file gets from open(), which mkstemp does not give.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The rename itself must reach the disk before success is reported.
int syncFolder(const std::string& folder)
{
    OpenFile file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (file.get() < 0)
        return errno;
    // Some file systems cannot sync a folder, and say so with EINVAL.
    if (::fsync(file.get()) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

// The file beside the target: a short name of fixed form, legal wherever
// the target's is, hidden, and never left behind.
constexpr const char* BesideName = ".mbdraw-XXXXXX";

// Written in full beside the target with the old file's owner, group and
// permissions, synced, and renamed over it. The ending signals wait
// meanwhile, so that an interrupted run leaves the target as it was and
// nothing beside it. Returns the system's reason, 0 on success.
int replaceByRename(const std::string& path, const std::optional<struct stat>& old, std::string_view bytes)
{
    const std::string folder = folderOf(path);
    const HeldSignals held;
    std::string beside = folder + "/" + BesideName;
    OpenFile file(::mkstemp(beside.data()));
    if (file.get() < 0)
        return errno;
    const auto giveUp = [&](int error) {
        ::unlink(beside.c_str());
        return error;
    };
    struct stat made {};
    if (::fstat(file.get(), &made) != 0)
        return giveUp(errno);
    if (old && (made.st_uid != old->st_uid || made.st_gid != old->st_gid)
        && ::fchown(file.get(), old->st_uid, old->st_gid) != 0)
        return giveUp(errno);
    const mode_t mode = old ? old->st_mode & 07777 : newFileMode();
    // The permissions follow the owner and the bytes, since changing either
    // may clear set-user and set-group bits.
    if (!writeAll(file.get(), bytes) || ::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0)
        return giveUp(errno);
    if (!file.close())
        return giveUp(errno);
    if (held.interrupted())
        return giveUp(EINTR);
    if (::rename(beside.c_str(), path.c_str()) != 0)
        return giveUp(errno);
    return syncFolder(folder);
}

// The one in-place writer. A device, a FIFO or a pipe gets the bytes as they
// come, without holding signals, since such a write may wait for a reader
// for ever. A regular file has the new bytes' space reserved before the
// first byte and is written with the ending signals held, the part past its
// old end first, so that whatever fails (a full disk, a size limit) leaves
// it at its old length: an append cut back to where it began, a rewrite
// with its old bytes. Returns the system's reason, 0 on success.
int writeInPlace(int fd, Placement placement, std::string_view bytes)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return writeAll(fd, bytes) ? 0 : errno;
    if (placement == Placement::WholeFile) {
        // Another run writing the same file waits for this one, where the
        // file system has locks.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstat(fd, &status) != 0)
            return errno;
    }
    const HeldSignals held;
    const int flags = ::fcntl(fd, F_GETFL);
    const bool appends = flags >= 0 && (flags & O_APPEND);
    const off_t oldSize = status.st_size;
    const off_t start = placement == Placement::WholeFile ? 0 : appends ? oldSize : ::lseek(fd, 0, SEEK_CUR);
    if (start < 0)
        return errno;
    const off_t size = static_cast<off_t>(bytes.size());
    // The reason told is the failure's, whatever cutting back gives.
    const auto cutBack = [&](int error) {
        [[maybe_unused]] const int restored = ::ftruncate(fd, oldSize);
        return error;
    };
    // Reserved without moving the end, where an append writes.
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, start, size) != 0 && errno != EOPNOTSUPP
        && errno != ENOSYS)
        return cutBack(errno);
    if (held.interrupted())
        return cutBack(EINTR);
    // The old bytes are touched only once the rest has fitted.
    const std::size_t over = static_cast<std::size_t>(std::clamp<off_t>(oldSize - start, 0, size));
    if (!writeAll(fd, bytes.substr(over), start + static_cast<off_t>(over))
        || !writeAll(fd, bytes.substr(0, over), start))
        return cutBack(errno);
    if (placement == Placement::WholeFile && size < oldSize && ::ftruncate(fd, size) != 0)
        return errno;
    // Whatever is written there next goes after the picture.
    if (placement == Placement::WhereItStands && !appends && ::lseek(fd, start + size, SEEK_SET) < 0)
        return errno;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int writeInPlace(const Decision& decision, std::string_view bytes)
{
    if (decision.descriptor >= 0) {
        // What was printed there before goes first.
        std::fflush(stdout);
        return writeInPlace(decision.descriptor, decision.placement, bytes);
    }
    OpenFile file(::open(decision.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | decision.openFlags));
    if (file.get() < 0)
        return errno;
    const int error = writeInPlace(file.get(), decision.placement, bytes);
    if (!file.close() && error == 0)
        return errno;
    return error;
}

} // namespace

std::string writeAllOrNothing(const std::string& path, std::string_view bytes)
{
    const Decision decision = decide(path);
    int error = decision.error;
    switch (decision.outcome) {
    case Decision::Outcome::Replace:
        error = replaceByRename(decision.path, decision.old, bytes);
        break;
    case Decision::Outcome::WriteInPlace:
        error = writeInPlace(decision, bytes);
        break;
    case Decision::Outcome::Refuse:
        break;
    }
    return error == 0 ? std::string() : systemReason(error);
}

namespace {
// The reason of the first failed write to standard output, 0 for none yet.
int standardOutputError = 0;
}

bool writeStandardOutput(std::string_view bytes)
{
    errno = 0;
    int error = std::fflush(stdout) == 0 ? 0 : (errno ? errno : EIO);
    if (error == 0)
        error = writeInPlace(STDOUT_FILENO, Placement::WhereItStands, bytes);
    if (error != 0 && standardOutputError == 0)
        standardOutputError = error;
    return error == 0;
}

std::string closeStandardOutput()
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed && standardOutputError == 0)
        standardOutputError = errno;
    const bool clean = flushed && !std::ferror(stdout) && standardOutputError == 0;
    if (std::fclose(stdout) != 0 && clean)
        standardOutputError = errno;
    else if (clean)
        return {};
    return standardOutputError ? systemReason(standardOutputError) : std::string("write error");
}

} // namespace cli
