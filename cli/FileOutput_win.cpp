#include "FileOutput.h"

#include <windows.h>

#include <cstdio>
#include <random>

// File names come as UTF-8 (the driver reads its command line as Unicode)
// and reach Windows as UTF-16; every failure is told in Windows' own words.

namespace cli {

namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED, which MinGW-w64's headers do not name.
constexpr DWORD DirectoryNotSupported = 336;

std::string utf8Of(const wchar_t* text, int length)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

std::string systemReason(DWORD error)
{
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string reason = length > 0 ? utf8Of(message, static_cast<int>(length)) : std::string();
    ::LocalFree(message);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "Windows error " + std::to_string(error) : reason;
}

// False, with the reason in `error`, when `path` is not valid UTF-8.
bool toWide(const std::string& path, std::wstring& wide, DWORD& error)
{
    const int length = static_cast<int>(path.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
    if (size <= 0 && !path.empty()) {
        error = ::GetLastError();
        return false;
    }
    wide.assign(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, wide.data(), size);
    return true;
}

// Every byte, or false with the reason left in GetLastError().
bool writeAll(HANDLE file, std::string_view bytes)
{
    constexpr std::size_t LargestWrite = 1 << 24;
    while (!bytes.empty()) {
        const DWORD part = static_cast<DWORD>(bytes.size() < LargestWrite ? bytes.size() : LargestWrite);
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), part, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// What kind of thing the name opens: a file on a disk, a device such as NUL
// or CON, or a pipe. ERROR_FILE_NOT_FOUND when nothing is there yet.
DWORD kindOf(const std::wstring& path, DWORD& kind)
{
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    kind = ::GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION information{};
    if (kind == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        kind = FILE_TYPE_UNKNOWN;  // a folder
    ::CloseHandle(handle);
    return ERROR_SUCCESS;
}

std::string writeInPlace(const std::wstring& path, std::string_view bytes)
{
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return systemReason(::GetLastError());
    const bool written = writeAll(handle, bytes);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    return written ? std::string() : systemReason(error);
}

// A new file beside the target, in the same folder so that it can take the
// target's place, under a name nobody else has.
HANDLE createBeside(const std::wstring& path, std::wstring& temporary)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t suffix[16];
        std::swprintf(suffix, 16, L".%08x.tmp", static_cast<unsigned>(random()));
        temporary = path + suffix;
        const HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    return INVALID_HANDLE_VALUE;
}

// Written in full beside the target and flushed to the disk, then put in its
// place in one step: ReplaceFileW when there is an old file, which keeps its
// attributes and security, else a write-through move. On any failure the
// target keeps its old bytes, or stays absent, and the file beside it goes.
std::string writeBesideAndReplace(const std::wstring& path, std::string_view bytes, bool exists)
{
    std::wstring temporary;
    const HANDLE handle = createBeside(path, temporary);
    if (handle == INVALID_HANDLE_VALUE)
        return systemReason(::GetLastError());
    const auto giveUp = [&](DWORD error) {
        ::DeleteFileW(temporary.c_str());
        return systemReason(error);
    };
    if (!writeAll(handle, bytes) || !::FlushFileBuffers(handle)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        return giveUp(error);
    }
    if (!::CloseHandle(handle))
        return giveUp(::GetLastError());
    if (exists && ::ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                 nullptr, nullptr))
        return {};
    if (exists && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return giveUp(::GetLastError());
    // No old file (or it went meanwhile): the new one moves into its place.
    if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return giveUp(::GetLastError());
    return {};
}

} // namespace

std::string writeFileAtomically(const std::string& givenPath, std::string_view bytes)
{
    std::wstring path;
    DWORD error = ERROR_SUCCESS;
    if (!toWide(givenPath, path, error))
        return systemReason(error);
    DWORD kind = FILE_TYPE_DISK;
    error = kindOf(path, kind);
    if (error == ERROR_FILE_NOT_FOUND)
        return writeBesideAndReplace(path, bytes, false);
    if (error != ERROR_SUCCESS)
        return systemReason(error);
    if (kind == FILE_TYPE_UNKNOWN)
        return systemReason(DirectoryNotSupported);
    if (kind != FILE_TYPE_DISK)
        return writeInPlace(path, bytes);
    return writeBesideAndReplace(path, bytes, true);
}

namespace {
// The reason of the first failed write to standard output, none yet while 0.
DWORD standardOutputError = ERROR_SUCCESS;

void keepFirstError(DWORD error)
{
    if (standardOutputError == ERROR_SUCCESS)
        standardOutputError = error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
}
} // namespace

// The picture goes to the handle itself, so that no byte of it is turned into
// a line end of the C library's text mode; what was printed before it goes
// first.
bool writeStandardOutput(std::string_view bytes)
{
    if (std::fflush(stdout) != 0) {
        keepFirstError(::GetLastError());
        return false;
    }
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        keepFirstError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!writeAll(output, bytes)) {
        keepFirstError(::GetLastError());
        return false;
    }
    return true;
}

std::string closeStandardOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        keepFirstError(::GetLastError());
    if (std::fclose(stdout) != 0)
        keepFirstError(::GetLastError());
    return standardOutputError == ERROR_SUCCESS ? std::string() : systemReason(standardOutputError);
}

} // namespace cli
