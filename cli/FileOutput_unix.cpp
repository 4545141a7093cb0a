#include "FileOutput_p.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <utility>
#include <vector>

// Names are bytes, passed to the system unchanged. The path is walked from
// an open folder, one name at a time, so that what is decided is what was
// opened, and every later step goes through those descriptors.

namespace cli::fs {

std::string reasonOf(Error error)
{
    return std::strerror(static_cast<int>(error));
}

Error lastError()
{
    return errno ? static_cast<Error>(errno) : EIO;
}

Error interrupted()
{
    return EINTR;
}

Error closeHandle(std::intptr_t value)
{
    return ::close(static_cast<int>(value)) == 0 ? 0 : lastError();
}

namespace {

int fd(const Handle& handle)
{
    return static_cast<int>(handle.get());
}

struct stat statusOf(const Handle& handle)
{
    struct stat status {};
    ::fstat(fd(handle), &status);
    return status;
}

bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool onProc(const Handle& folder)
{
    struct statfs system {};
    return ::fstatfs(fd(folder), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// This process's own /proc/self/fd (or a thread's): names there are our
// open descriptors.
bool ownDescriptorFolder(const Handle& folder)
{
    const struct stat status = statusOf(folder);
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat that {};
        if (::stat(own, &that) == 0 && that.st_dev == status.st_dev && that.st_ino == status.st_ino)
            return true;
    }
    return false;
}

// A link in a shared folder such as /tmp (sticky and writable by all) is
// followed only when it is the follower's or the folder owner's, as Linux's
// protected_symlinks has it, whatever that setting is here.
bool mayFollow(const Handle& folder, const struct stat& link)
{
    const struct stat shared = statusOf(folder);
    return link.st_uid == ::geteuid() || (shared.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)
        || shared.st_uid == link.st_uid;
}

// Whether a new file could be given the owner and group in `status`, as cp
// reckons it: root may give a file to anyone; others keep their own and
// choose among their groups.
bool mayGiveOwnerOf(const struct stat& status)
{
    if (::geteuid() == 0)
        return true;
    if (status.st_uid != ::geteuid())
        return false;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    return status.st_gid == ::getegid()
        || (count > 0 && ::getgroups(count, groups.data()) == count
            && std::find(groups.begin(), groups.end(), status.st_gid) != groups.end());
}

std::deque<std::string> namesIn(const std::string& path)
{
    std::deque<std::string> names;
    std::size_t from = 0;
    for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1)
        if (slash > from)
            names.emplace_back(path, from, slash - from);
    names.emplace_back(path.substr(from).empty() ? "." : path.substr(from));
    return names;
}

// The folder of a path without links, in one step where the kernel has
// openat2; else (or where a link is on the way) none, for the walk.
Handle openLinkFreeFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return Handle(::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how));
}

// A folder readable where it may be (so that it can be synced), else only
// found.
int openFolder(int at, const char* name)
{
    const int opened = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return opened >= 0 || errno != EACCES ? opened : ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

Target openedFile(Target target, int opened, Target::Kind kind)
{
    target.file = Handle(opened, kind == Target::Kind::Open && target.name.empty());
    target.kind = kind;
    const struct stat status = statusOf(target.file);
    target.regular = S_ISREG(status.st_mode);
    target.mustStay = status.st_nlink > 1 || !mayGiveOwnerOf(status) || status.st_dev != statusOf(target.folder).st_dev;
    if (kind == Target::Kind::Named)
        ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    return target;
}

} // namespace

Target openTarget(const std::string& path)
{
    if (path.empty())
        return Target::refused(ENOENT);
    Target target;
    std::deque<std::string> names;
    if (Handle folder = openLinkFreeFolder(path); folder.isOpen()) {
        target.folder = std::move(folder);
        names.push_back(namesIn(path).back());
    } else {
        target.folder = Handle(openFolder(AT_FDCWD, path[0] == '/' ? "/" : "."));
        names = namesIn(path);
    }
    constexpr int MostLinks = 40;  // as many as the system follows in one name
    for (int links = 0; target.folder.isOpen();) {
        const std::string name = std::move(names.front());
        names.pop_front();
        const int at = fd(target.folder);
        int opened = -1;
        if (!names.empty()) {
            if (name == ".")
                continue;
            opened = openFolder(at, name.c_str());
        } else if (allDigits(name) && ownDescriptorFolder(target.folder)) {
            // Ours: the picture goes where it stands, and it stays open.
            const long own = name.size() < 10 ? std::strtol(name.c_str(), nullptr, 10) : -1;
            if (own < 0 || ::fcntl(static_cast<int>(own), F_GETFL) < 0)
                return Target::refused(EBADF);
            return openedFile(std::move(target), static_cast<int>(own), Target::Kind::Open);
        } else {
            // Opened so that a FIFO without a reader does not wait here.
            opened = ::openat(at, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (opened < 0 && errno == ENXIO)
                opened = ::openat(at, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            const int error = errno;
            const bool descriptor = opened < 0 && allDigits(name) && onProc(target.folder);
            errno = error;
            if (opened < 0 && errno == ENOENT) {
                target.kind = descriptor ? Target::Kind::Refused : Target::Kind::Missing;
                target.error = descriptor ? EBADF : 0;
                target.name = name;
                return target;
            }
            if (opened < 0 && errno == ELOOP && descriptor) {
                // Another process's descriptor: opened anew, added to.
                target.name = name;
                opened = ::openat(at, name.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
                return opened < 0 ? Target::refused(errno) : openedFile(std::move(target), opened, Target::Kind::Open);
            }
            if (opened >= 0) {
                target.name = name;
                return openedFile(std::move(target), opened, Target::Kind::Named);
            }
        }
        if (opened >= 0) {
            target.folder = Handle(opened);
            continue;
        }
        if (errno != ELOOP && errno != ENOTDIR)
            return Target::refused(errno);
        // A link, perhaps: followed by its text, from the folder that holds it.
        const Handle link(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!link.isOpen() || ::fstat(fd(link), &status) != 0)
            return Target::refused(errno);
        if (!S_ISLNK(status.st_mode))
            return Target::refused(names.empty() ? ELOOP : ENOTDIR);
        if (++links > MostLinks)
            return Target::refused(ELOOP);
        if (!mayFollow(target.folder, status))
            return Target::refused(EACCES);
        std::vector<char> text(static_cast<std::size_t>(std::max<off_t>(status.st_size, 255)) + 1);
        const ssize_t length = ::readlinkat(fd(link), "", text.data(), text.size());
        if (length <= 0)
            return Target::refused(length < 0 ? errno : ENOENT);
        const std::string to(text.data(), static_cast<std::size_t>(length));
        if (to[0] == '/')
            target.folder = Handle(openFolder(AT_FDCWD, "/"));
        std::deque<std::string> more = namesIn(to);
        names.insert(names.begin(), more.begin(), more.end());
    }
    return Target::refused(errno);
}

Target openStandardOutput()
{
    return openedFile(Target(), STDOUT_FILENO, Target::Kind::Open);
}

bool sameFile(const Handle& a, const Handle& b)
{
    struct stat first {};
    struct stat second {};
    return ::fstat(fd(a), &first) == 0 && ::fstat(fd(b), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

Error stateOf(const Handle& file, FileState& state)
{
    struct stat status {};
    const int flags = ::fcntl(fd(file), F_GETFL);
    const off_t position = ::lseek(fd(file), 0, SEEK_CUR);
    if (::fstat(fd(file), &status) != 0 || flags < 0 || position < 0)
        return lastError();
    state = {.size = status.st_size, .position = position, .appends = (flags & O_APPEND) != 0};
    return 0;
}

Error writeAt(const Handle& file, std::string_view bytes, std::int64_t offset, std::size_t& written)
{
    for (;;) {
        const ssize_t done = offset < 0 ? ::write(fd(file), bytes.data(), bytes.size())
                                        : ::pwrite(fd(file), bytes.data(), bytes.size(), offset);
        if (done >= 0) {
            written = static_cast<std::size_t>(done);
            return 0;
        }
        if (errno != EINTR)
            return lastError();
    }
}

Error reserve(const Handle& file, std::int64_t start, std::int64_t length)
{
    if (length == 0 || ::fallocate(fd(file), FALLOC_FL_KEEP_SIZE, start, length) == 0 || errno == EOPNOTSUPP
        || errno == ENOSYS)
        return 0;
    return lastError();
}

Error setLength(const Handle& file, std::int64_t length)
{
    return ::ftruncate(fd(file), length) == 0 ? 0 : lastError();
}

Error setPosition(const Handle& file, std::int64_t position)
{
    return ::lseek(fd(file), position, SEEK_SET) >= 0 ? 0 : lastError();
}

Error sync(const Handle& file)
{
    // Some file systems cannot sync a folder, and say so with EINVAL; a
    // folder that could only be found (no read permission) cannot be synced.
    if (::fsync(fd(file)) == 0 || ((errno == EINVAL || errno == EBADF) && S_ISDIR(statusOf(file).st_mode)))
        return 0;
    return lastError();
}

Error lockForRewrite(const Handle& file)
{
    while (::flock(fd(file), LOCK_EX) != 0)
        if (errno != EINTR)
            return 0;  // a file system without locks
    return 0;
}

namespace {

std::string shortName()
{
    constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = ".mbdraw-";
    for (int n = 0; n < 6; ++n)
        name += Letters[random() % (sizeof Letters - 1)];
    return name;
}

// Names an unnamed file: by its descriptor where we may, else through /proc.
int linkUnnamed(const Handle& file, const Handle& folder, const std::string& name)
{
    if (::linkat(fd(file), "", fd(folder), name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    const std::string self = "/proc/self/fd/" + std::to_string(fd(file));
    return ::linkat(AT_FDCWD, self.c_str(), fd(folder), name.c_str(), AT_SYMLINK_FOLLOW);
}

} // namespace

Error makeBeside(const Target& target, Beside& beside, bool& folderRefuses)
{
    // A replacing file is no wider open than the old one until it is its copy.
    const mode_t mode = target.kind == Target::Kind::Missing ? 0666 : 0600;
    const bool linkable = ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0;
    errno = EOPNOTSUPP;
    int made = linkable ? ::openat(fd(target.folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1;
    for (int attempt = 0; made < 0 && attempt < 100 && (attempt > 0 ? errno == EEXIST : errno != EACCES); ++attempt) {
        beside.name = shortName();
        made = ::openat(fd(target.folder), beside.name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                        mode);
    }
    if (made < 0) {
        folderRefuses = errno == EACCES || errno == EPERM;
        beside.name.clear();
        return lastError();
    }
    beside.file = Handle(made);
    return 0;
}

Error keepMetadata(const Target& target, const Beside& beside)
{
    const struct stat old = statusOf(target.file);
    const struct stat made = statusOf(beside.file);
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        && ::fchown(fd(beside.file), old.st_uid, old.st_gid) != 0)
        return lastError();
    // As coreutils' cp: extended attributes, then the ACL (or else the
    // permissions), then the set-id bits, which the writes and the owner's
    // change may have cleared.
    if (::attr_copy_fd("", fd(target.file), "", fd(beside.file), nullptr, nullptr) != 0
        || ::perm_copy_fd("", fd(target.file), "", fd(beside.file), nullptr) != 0
        || ((old.st_mode & 07000) && ::fchmod(fd(beside.file), old.st_mode & 07777) != 0))
        return lastError();
    return 0;
}

Error putInPlace(Target& target, Beside& beside, bool& impossible)
{
    const int folder = fd(target.folder);
    if (beside.name.empty()) {
        if (target.kind == Target::Kind::Missing && linkUnnamed(beside.file, target.folder, target.name) == 0)
            return sync(target.folder);
        for (int attempt = 0; attempt < 100 && beside.name.empty(); ++attempt) {
            beside.name = shortName();
            if (linkUnnamed(beside.file, target.folder, beside.name) != 0)
                beside.name.clear();
            if (beside.name.empty() && errno != EEXIST)
                return lastError();
        }
    }
    if (::renameat(folder, beside.name.c_str(), folder, target.name.c_str()) != 0) {
        impossible = errno == EXDEV || errno == EBUSY;
        return lastError();
    }
    beside.name.clear();
    return sync(target.folder);
}

void discard(const Target& target, Beside& beside)
{
    if (!beside.name.empty())
        ::unlinkat(fd(target.folder), beside.name.c_str(), 0);
    beside.name.clear();
    beside.file.close();
}

namespace {

// Every signal whose default ends the program and that can wait; the faults
// a process causes itself (SIGSEGV and the like) cannot.
sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                             SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR})
        sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&set, signal);
    return set;
}

sigset_t beforeHeld;

} // namespace

void holdEndings()
{
    const sigset_t held = endingSignals();
    sigprocmask(SIG_BLOCK, &held, &beforeHeld);
}

void releaseEndings()
{
    sigprocmask(SIG_SETMASK, &beforeHeld, nullptr);
}

bool endingsArrived()
{
    const sigset_t held = endingSignals();
    sigset_t pending;
    sigpending(&pending);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigismember(&held, signal) == 1 && sigismember(&pending, signal) == 1
            && sigismember(&beforeHeld, signal) == 0 && sigaction(signal, nullptr, &action) == 0
            && action.sa_handler == SIG_DFL)
            return true;
    }
    return false;
}

} // namespace cli::fs
