#include "FileOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

std::string systemReason(int error)
{
    return std::strerror(error);
}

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

// The folder a path names its file in, for the file beside it and for
// syncing the rename.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A link is written through, so that what it points at gets the picture.
std::string resolvedTarget(const std::string& path)
{
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;  // a dangling link: replaced by the new file
    std::string target = resolved;
    std::free(resolved);
    return target;
}

std::string writeInPlace(const std::string& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    if (!writeAll(fd, bytes)) {
        const int error = errno;
        ::close(fd);
        return systemReason(error);
    }
    if (::close(fd) != 0)
        return systemReason(errno);
    return {};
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
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    // Some file systems cannot sync a folder, and say so with EINVAL.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    return synced ? std::string() : systemReason(error);
}

std::string writeBesideAndRename(const std::string& path, std::string_view bytes, const struct stat* existing)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return systemReason(errno);
    const auto giveUp = [&](int error) {
        ::unlink(temporary.c_str());
        return systemReason(error);
    };
    const mode_t mode = existing ? existing->st_mode & 07777 : newFileMode();
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return giveUp(error);
    }
    if (::close(fd) != 0)
        return giveUp(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return giveUp(errno);
    return syncFolder(folderOf(path));
}

} // namespace

std::string writeFileAtomically(const std::string& givenPath, std::string_view bytes)
{
    const std::string path = resolvedTarget(givenPath);
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return systemReason(EISDIR);
        if (!S_ISREG(existing.st_mode))
            return writeInPlace(path, bytes);
        return writeBesideAndRename(path, bytes, &existing);
    }
    return writeBesideAndRename(path, bytes, nullptr);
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
