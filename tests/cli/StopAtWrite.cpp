// Loaded into the driver by its tests (LD_PRELOAD): the first write to a
// regular file, or the first sync of one, as STOP_AT says ("write" or
// "fsync"), stops the process just before the call, so that a test can send
// a signal at that very moment, or change the folder as another user would,
// and then let it go on with SIGCONT; STOP_NTH=2 stops at the second such
// call instead. STOP_AT=open stops before the first opening of a name that
// ends in STOP_NAME. With
// STOP_IN set, only a file whose name starts with it counts (under Wine,
// whose own files are written too); with STOP_PAUSE, the call waits that
// many seconds once the process goes on (under Wine, which hands a signal
// to the program on a thread of its own, so that the thread has run by
// then).

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool stopped = false;
int calls = 0;  // of the kind STOP_AT names, counted up to STOP_NTH (1 if unset)

bool inChosenFolder(int fd)
{
    const char* folder = std::getenv("STOP_IN");
    if (!folder)
        return true;
    char name[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), name, sizeof name);
    return length > 0 && std::string(name, static_cast<size_t>(length)).rfind(folder, 0) == 0;
}

void stop()
{
    stopped = true;
    kill(getpid(), SIGSTOP);
    if (const char* pause = std::getenv("STOP_PAUSE")) {
        timespec left{std::atoi(pause), 0};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
}

void stopBefore(const char* call, int fd)
{
    const char* at = std::getenv("STOP_AT");
    struct stat status {};
    const char* nth = std::getenv("STOP_NTH");
    if (!stopped && at && std::strcmp(at, call) == 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
        && inChosenFolder(fd) && ++calls >= (nth ? std::atoi(nth) : 1))
        stop();
}

void stopBeforeOpening(const char* path)
{
    const char* at = std::getenv("STOP_AT");
    const char* name = std::getenv("STOP_NAME");
    const std::string given = path;
    if (!stopped && at && name && std::strcmp(at, "open") == 0 && given.size() >= std::strlen(name)
        && given.compare(given.size() - std::strlen(name), std::string::npos, name) == 0)
        stop();
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    va_list more;
    va_start(more, flags);
    const mode_t mode = va_arg(more, mode_t);
    va_end(more);
    stopBeforeOpening(path);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    va_list more;
    va_start(more, flags);
    const mode_t mode = va_arg(more, mode_t);
    va_end(more);
    stopBeforeOpening(path);
    return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    va_list more;
    va_start(more, flags);
    const mode_t mode = va_arg(more, mode_t);
    va_end(more);
    stopBeforeOpening(path);
    return real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    va_list more;
    va_start(more, flags);
    const mode_t mode = va_arg(more, mode_t);
    va_end(more);
    stopBeforeOpening(path);
    return real(folder, path, flags, mode);
}

// What a fortified build calls where the flags are not known at compile time.
int __open_2(const char* path, int flags)
{
    static const auto real = next<int (*)(const char*, int)>("__open_2");
    stopBeforeOpening(path);
    return real(path, flags);
}

int __openat_2(int folder, const char* path, int flags)
{
    static const auto real = next<int (*)(int, const char*, int)>("__openat_2");
    stopBeforeOpening(path);
    return real(folder, path, flags);
}

ssize_t write(int fd, const void* bytes, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    stopBefore("write", fd);
    return real(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    stopBefore("write", fd);
    return real(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    stopBefore("write", fd);
    return real(fd, bytes, count, offset);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    stopBefore("fsync", fd);
    return real(fd);
}

} // extern "C"
