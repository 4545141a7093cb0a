// Loaded into the driver by its tests (LD_PRELOAD): the first write to a
// regular file, or the first sync of one, as STOP_AT says ("write" or
// "fsync"), stops the process just before the call, so that a test can send
// a signal at that very moment, or change the folder as another user would,
// and then let it go on with SIGCONT; STOP_NTH=2 stops at the second such
// call instead. STOP_AT=open stops before the first opening of a name that
// ends in STOP_NAME, STOP_AT=dup before the first copy of a descriptor
// (fcntl's F_DUPFD, F_DUPFD_CLOEXEC). With STOP_IN set, only a file whose name starts with it
// counts (under Wine, whose own files are written too); with STOP_PAUSE, the
// call waits that many seconds once the process goes on (under Wine, which
// hands a signal to the program on a thread of its own, so that the thread
// has run by then).
//
// Under Wine the test is a Windows program, whose environment does not reach
// the Linux side of the programs it starts, and which can neither wait for a
// stopped process nor signal one. There STOP_CONTROL names a file of
// NAME=VALUE lines that stand for these variables, read by a process whose
// command line holds STOP_PROGRAM; with STOP_MARK among them, a helper makes
// that file once the process has stopped, waits until the test has removed
// it, and sends SIGINT and SIGCONT.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

bool stopped = false;
int calls = 0;  // of the kind STOP_AT names, counted up to STOP_NTH (1 if unset)

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Through the C library's open, not this file's: the settings are read from
// inside it.
int openReally(const char* path, int flags)
{
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags);
}

std::string contentsOf(const char* path)
{
    std::string contents;
    const int fd = openReally(path, O_RDONLY | O_CLOEXEC);
    char block[4096];
    ssize_t length = 0;
    while (fd >= 0 && (length = read(fd, block, sizeof block)) > 0)
        contents.append(block, static_cast<size_t>(length));
    if (fd >= 0)
        close(fd);
    return contents;
}

// The variable NAME, from the environment or from STOP_CONTROL's file, read
// once; null if unset.
const char* setting(const char* name)
{
    if (!std::getenv("STOP_CONTROL"))
        return std::getenv(name);
    static const std::map<std::string, std::string> settings = [] {
        std::map<std::string, std::string> read;
        const char* program = std::getenv("STOP_PROGRAM");
        if (!program || contentsOf("/proc/self/cmdline").find(program) == std::string::npos)
            return read;
        const std::string lines = contentsOf(std::getenv("STOP_CONTROL"));
        for (size_t start = 0, end = 0; start < lines.size(); start = end + 1) {
            end = std::min(lines.find('\n', start), lines.size());
            const std::string line = lines.substr(start, end - start);
            if (line.find('=') != std::string::npos)
                read[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
        return read;
    }();
    const auto found = settings.find(name);
    return found == settings.end() ? nullptr : found->second.c_str();
}

// Whether /proc's stat of a process says it is stopped. No allocation: it
// runs in a helper forked from a process with threads.
bool isStopped(const char* statPath)
{
    char status[1024];
    const int fd = openReally(statPath, O_RDONLY | O_CLOEXEC);
    const ssize_t length = fd >= 0 ? read(fd, status, sizeof status) : -1;
    if (fd >= 0)
        close(fd);
    for (ssize_t i = length - 3; i >= 0; --i)
        if (status[i] == ')')
            return status[i + 2] == 'T';
    return false;
}

[[noreturn]] void signalOnceMarked(pid_t stopped, const char* statPath, const char* mark)
{
    timespec tick{0, 20'000'000};
    while (!isStopped(statPath))
        nanosleep(&tick, nullptr);
    close(next<int (*)(const char*, int, ...)>("open")(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    while (access(mark, F_OK) == 0)
        nanosleep(&tick, nullptr);
    kill(stopped, SIGINT);
    kill(stopped, SIGCONT);
    _exit(0);
}

bool inChosenFolder(int fd)
{
    const char* given = setting("STOP_IN");
    if (!given)
        return true;
    // As the descriptor's link names it: through no symbolic link (Wine's
    // drive C: is one).
    char real[PATH_MAX];
    std::string folder = realpath(given, real) ? real : given;
    if (folder.back() != '/' && std::string(given).back() == '/')
        folder += '/';
    char name[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), name, sizeof name);
    return length > 0 && std::string(name, static_cast<size_t>(length)).rfind(folder, 0) == 0;
}

void stop()
{
    stopped = true;
    const pid_t self = getpid();
    const std::string statPath = "/proc/" + std::to_string(self) + "/stat";
    const char* mark = setting("STOP_MARK");
    if (mark && fork() == 0)
        signalOnceMarked(self, statPath.c_str(), mark);
    kill(self, SIGSTOP);
    if (const char* pause = setting("STOP_PAUSE")) {
        timespec left{std::atoi(pause), 0};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
}

void stopBefore(const char* call, int fd)
{
    if (stopped)
        return;
    const char* at = setting("STOP_AT");
    struct stat status {};
    const char* nth = setting("STOP_NTH");
    if (at && std::strcmp(at, call) == 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
        && inChosenFolder(fd) && ++calls >= (nth ? std::atoi(nth) : 1))
        stop();
}

void stopBeforeOpening(const char* path)
{
    if (stopped)
        return;
    const char* at = setting("STOP_AT");
    const char* name = setting("STOP_NAME");
    const std::string given = path;
    if (at && name && std::strcmp(at, "open") == 0 && given.size() >= std::strlen(name)
        && given.compare(given.size() - std::strlen(name), std::string::npos, name) == 0)
        stop();
}

void stopBeforeCopying(int command)
{
    if (stopped || (command != F_DUPFD && command != F_DUPFD_CLOEXEC))
        return;
    const char* at = setting("STOP_AT");
    if (at && std::strcmp(at, "dup") == 0)
        stop();
}

} // namespace

extern "C" {

// The argument passed on as the C library reads it, whatever the command.
int fcntl(int fd, int command, ...)
{
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    va_list more;
    va_start(more, command);
    void* argument = va_arg(more, void*);
    va_end(more);
    stopBeforeCopying(command);
    return real(fd, command, argument);
}

int fcntl64(int fd, int command, ...)
{
    static const auto real = next<int (*)(int, int, ...)>("fcntl64");
    va_list more;
    va_start(more, command);
    void* argument = va_arg(more, void*);
    va_end(more);
    stopBeforeCopying(command);
    return real(fd, command, argument);
}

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
