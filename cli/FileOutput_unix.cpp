#include "FileOutput_p.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <random>

// Names are bytes, passed unchanged. The path is walked one name at a time
// from an open folder, and every later step goes through descriptors.

namespace cli::fs {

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

// Whether `name` is a number in one of /proc's folders of descriptors, and
// the folder /proc/self/fd or /proc/thread-self/fd, where they are ours.
bool descriptorName(const Handle& folder, const std::string& name, bool& ours)
{
    struct statfs system {};
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || ::fstatfs(fd(folder), &system) != 0
        || system.f_type != PROC_SUPER_MAGIC)
        return false;
    const struct stat status = statusOf(folder);
    ours = false;
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat that {};
        ours = ours || (::stat(own, &that) == 0 && that.st_dev == status.st_dev && that.st_ino == status.st_ino);
    }
    return true;
}

// As Linux's protected_symlinks, whatever that setting is here.
bool mayFollow(const Handle& folder, const struct stat& link)
{
    const struct stat shared = statusOf(folder);
    return link.st_uid == ::geteuid() || (shared.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)
        || shared.st_uid == link.st_uid;
}

// Whether a new file could be given this owner and group, as cp reckons it.
bool mayGiveOwnerOf(const struct stat& status)
{
    return ::geteuid() == 0
        || (status.st_uid == ::geteuid() && (status.st_gid == ::getegid() || ::group_member(status.st_gid)));
}

// Readable where it may be, so that it can be synced.
int openFolder(int at, const char* name)
{
    const int opened = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return opened >= 0 || errno != EACCES ? opened : ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// `opened` below 0 is the failure errno tells.
Error openedFile(Target& target, int opened, Target::Kind kind)
{
    if (opened < 0)
        return lastError();
    target.file = Handle(opened);
    struct stat status {};
    const int flags = ::fcntl(opened, F_GETFL);
    if (::fstat(opened, &status) != 0 || flags < 0
        || (kind == Target::Kind::Named && ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0))
        return lastError();
    target.kind = kind;
    target.regular = S_ISREG(status.st_mode);
    target.mustStay = status.st_nlink > 1 || !mayGiveOwnerOf(status) || status.st_dev != statusOf(target.folder).st_dev;
    return 0;
}

// Names an unnamed file: by its descriptor where we may, else through /proc.
int linkUnnamed(const Handle& file, const Handle& folder, const std::string& name)
{
    if (::linkat(fd(file), "", fd(folder), name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    const std::string self = "/proc/self/fd/" + std::to_string(fd(file));
    return ::linkat(AT_FDCWD, self.c_str(), fd(folder), name.c_str(), AT_SYMLINK_FOLLOW);
}

// A short name of the new file's own in the folder: the unnamed one linked
// there, or a file made under it.
Error nameBeside(Target& target, mode_t mode)
{
    constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    const bool unnamed = target.beside.isOpen();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string& name = target.besideName;
        name = ".mbdraw-";
        for (int n = 0; n < 6; ++n)
            name += Letters[random() % (sizeof Letters - 1)];
        const int made = unnamed ? linkUnnamed(target.beside, target.folder, name)
                                 : ::openat(fd(target.folder), name.c_str(),
                                            O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
        if (made >= 0 && !unnamed)
            target.beside = Handle(made);
        if (made >= 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    target.besideName.clear();
    return lastError();
}

// Every signal that can wait, but those whose default does not end the
// program and the faults a process causes itself.
sigset_t endingSignals()
{
    sigset_t set;
    sigfillset(&set);
    for (const int signal : {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGILL, SIGTRAP, SIGBUS,
                             SIGFPE, SIGSEGV, SIGSYS})
        sigdelset(&set, signal);
    return set;
}

// The mask before the outermost HeldEndings, and how many are alive.
sigset_t beforeHeld;
int heldDepth = 0;

} // namespace

std::string reasonOf(Error error)
{
    return std::strerror(static_cast<int>(error));
}

Error lastError()
{
    return errno ? static_cast<Error>(errno) : EIO;
}

const Error Interrupted = EINTR;

Error closeHandle(std::intptr_t value)
{
    return ::close(static_cast<int>(value)) == 0 ? 0 : lastError();
}

Error openTarget(const std::string& path, Target& target)
{
    target.folder = Handle(openFolder(AT_FDCWD, path.starts_with('/') ? "/" : "."));
    std::string rest = path;  // what is left to walk
    constexpr int MostLinks = 40;  // as many as the system follows in one name
    for (int links = 0; target.folder.isOpen();) {
        const std::size_t slash = rest.find('/');
        const bool last = slash == std::string::npos;
        // A name that ends in "/" ends in the folder itself.
        const std::string name = last && rest.empty() ? "." : rest.substr(0, slash);
        rest.erase(0, last ? rest.size() : slash + 1);
        const int at = fd(target.folder);
        if (!last) {
            if (name.empty() || name == ".")
                continue;
            if (Handle folder(openFolder(at, name.c_str())); folder.isOpen()) {
                target.folder = std::move(folder);
                continue;
            }
        } else if (bool ours = false; descriptorName(target.folder, name, ours)) {
            // Ours takes the picture where it stands; another process's is
            // opened anew, to add to.
            int own = -1;
            std::from_chars(name.data(), name.data() + name.size(), own);
            const int opened = ours ? ::fcntl(own, F_DUPFD_CLOEXEC, 0)
                                    : ::openat(at, name.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
            if (opened < 0)
                return errno == ENOENT ? EBADF : lastError();
            return openedFile(target, opened, Target::Kind::Open);
        } else {
            target.name = name;
            // Opened so that a FIFO without a reader does not wait here.
            int opened = ::openat(at, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (opened < 0 && errno == ENXIO)
                opened = ::openat(at, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            if (opened >= 0)
                return openedFile(target, opened, Target::Kind::Named);
            if (errno == ENOENT)
                return 0;  // Missing
        }
        if (errno != ELOOP && errno != ENOTDIR)
            return lastError();
        // A link, perhaps: followed by its text, from the folder that holds it.
        const Handle link(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!link.isOpen() || ::fstat(fd(link), &status) != 0)
            return lastError();
        if (!S_ISLNK(status.st_mode))
            return last ? ELOOP : ENOTDIR;
        if (++links > MostLinks)
            return ELOOP;
        if (!mayFollow(target.folder, status))
            return EACCES;
        std::string to(static_cast<std::size_t>(std::max<off_t>(status.st_size, 255)) + 1, '\0');
        const ssize_t length = ::readlinkat(fd(link), "", to.data(), to.size());
        if (length <= 0)
            return length < 0 ? lastError() : ENOENT;
        to.resize(static_cast<std::size_t>(length));
        if (to[0] == '/')
            target.folder = Handle(openFolder(AT_FDCWD, "/"));
        rest = last ? to : to + "/" + rest;
    }
    return lastError();
}

Error openStandardOutput(Target& target)
{
    return openedFile(target, ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0), Target::Kind::Open);
}

bool isStandardOutput(const Handle& file)
{
    struct stat status {};
    struct stat out {};
    return ::fstat(fd(file), &status) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && status.st_dev == out.st_dev
        && status.st_ino == out.st_ino;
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
    const ssize_t done = offset < 0 ? ::write(fd(file), bytes.data(), bytes.size())
                                    : ::pwrite(fd(file), bytes.data(), bytes.size(), offset);
    if (done < 0)
        return lastError();
    written = static_cast<std::size_t>(done);
    return 0;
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
    // Some file systems cannot sync a folder (EINVAL), nor can a folder only found.
    if (::fsync(fd(file)) == 0 || ((errno == EINVAL || errno == EBADF) && S_ISDIR(statusOf(file).st_mode)))
        return 0;
    return lastError();
}

void lockForRewrite(const Handle& file)
{
    ::flock(fd(file), LOCK_EX);  // a file system without locks is written unlocked
}

Error makeBeside(Target& target)
{
    // No wider open than the old file until it is its copy.
    const mode_t mode = target.kind == Target::Kind::Missing ? 0666 : 0600;
    // Unnamed only where it can be named at the end.
    if (::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0)
        target.beside = Handle(::openat(fd(target.folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    const Error error = target.beside.isOpen() ? 0 : nameBeside(target, mode);
    target.mustStay = error == EACCES || error == EPERM;
    return error;
}

Error keepMetadata(Target& target)
{
    const int old = fd(target.file);
    const int made = fd(target.beside);
    const struct stat was = statusOf(target.file);
    const struct stat is = statusOf(target.beside);
    // As cp: the owner, extended attributes, the ACL or permissions, then
    // the set-id bits that the writes and fchown cleared. What cannot be
    // kept has the old file written in place.
    const bool owned
        = (is.st_uid == was.st_uid && is.st_gid == was.st_gid) || ::fchown(made, was.st_uid, was.st_gid) == 0;
    target.mustStay = !owned || ::attr_copy_fd("", old, "", made, nullptr, nullptr) != 0
        || ::perm_copy_fd("", old, "", made, nullptr) != 0
        || ((was.st_mode & 07000) && ::fchmod(made, was.st_mode & 07777) != 0);
    return target.mustStay ? lastError() : 0;
}

Error putInPlace(Target& target)
{
    const int folder = fd(target.folder);
    if (target.besideName.empty()) {
        if (target.kind == Target::Kind::Missing && linkUnnamed(target.beside, target.folder, target.name) == 0)
            return sync(target.folder);
        if (const Error error = nameBeside(target, 0); error != 0)
            return error;
    }
    if (::renameat(folder, target.besideName.c_str(), folder, target.name.c_str()) != 0) {
        target.mustStay = errno == EXDEV || errno == EBUSY;
        return lastError();
    }
    target.besideName.clear();
    return sync(target.folder);
}

void discard(Target& target)
{
    if (!target.besideName.empty())
        ::unlinkat(fd(target.folder), target.besideName.c_str(), 0);
    target.besideName.clear();
    target.beside.close();
}

HeldEndings::HeldEndings()
{
    const sigset_t held = endingSignals();
    if (heldDepth++ == 0)
        sigprocmask(SIG_BLOCK, &held, &beforeHeld);
}

HeldEndings::~HeldEndings()
{
    if (--heldDepth == 0)
        sigprocmask(SIG_SETMASK, &beforeHeld, nullptr);
}

// A signal still pending that was not blocked before is one of ours.
bool HeldEndings::arrived() const
{
    sigset_t pending;
    sigpending(&pending);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigismember(&pending, signal) == 1 && sigismember(&beforeHeld, signal) == 0
            && sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_DFL)
            return true;
    }
    return false;
}

} // namespace cli::fs
