#include "FileOutput_p.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <utility>

// Names come as UTF-8 (the driver reads its command line as Unicode) and
// reach Windows as UTF-16 in the full "\\?\" form, so that names longer than
// 260 characters work; every failure is told in Windows' own words.

namespace cli::fs {

namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED, which MinGW-w64's headers do not name.
constexpr DWORD DirectoryNotSupported = 336;

std::string utf8Of(const std::wstring& text)
{
    const int length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring wideOf(const std::string& text)
{
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), size);
    return result;
}

HANDLE handleOf(const Handle& handle)
{
    return reinterpret_cast<HANDLE>(handle.get());
}

Handle own(HANDLE handle, bool lent = false)
{
    return handle == INVALID_HANDLE_VALUE || handle == nullptr ? Handle() : Handle(reinterpret_cast<std::intptr_t>(handle), lent);
}

// A name Windows gives back, grown until it fits.
template <typename Call>
std::wstring askedName(Call call)
{
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = call(result.data(), static_cast<DWORD>(result.size()));
        if (size == 0)
            return {};
        const bool fits = size < result.size();
        result.resize(size);
        if (fits)
            return result;
    }
}

// `path` in full, in the "\\?\" form; devices (NUL, CON, "\\.\") keep theirs.
std::wstring fullPath(const std::wstring& path)
{
    const std::wstring full = askedName([&](wchar_t* into, DWORD size) {
        return ::GetFullPathNameW(path.c_str(), size, into, nullptr);
    });
    if (full.empty() || full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    return full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

} // namespace

std::string reasonOf(Error error)
{
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string reason = length > 0 ? utf8Of(std::wstring(message, length)) : std::string();
    ::LocalFree(message);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "Windows error " + std::to_string(error) : reason;
}

Error lastError()
{
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
}

Error interrupted()
{
    return ERROR_OPERATION_ABORTED;
}

Error closeHandle(std::intptr_t value)
{
    return ::CloseHandle(reinterpret_cast<HANDLE>(value)) ? 0 : lastError();
}

Target openTarget(const std::string& given)
{
    const std::wstring wide = wideOf(given);
    if (wide.empty())
        return Target::refused(::GetLastError());
    Target target;
    const std::wstring path = fullPath(wide);
    if (path.empty())
        return Target::refused(::GetLastError());
    target.name = utf8Of(path);
    target.file = own(::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.file.isOpen()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            target.kind = Target::Kind::Missing;
            return target;
        }
        // A folder cannot be opened for writing; said as Windows says it.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        return Target::refused(folder ? DirectoryNotSupported : error);
    }
    target.kind = Target::Kind::Named;
    target.regular = ::GetFileType(handleOf(target.file)) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION information{};
    if (target.regular) {
        if (!::GetFileInformationByHandle(handleOf(target.file), &information))
            return Target::refused(::GetLastError());
        // Every name of it shows the new picture.
        target.mustStay = information.nNumberOfLinks > 1;
        // The file itself, links followed.
        const std::wstring final = askedName([&](wchar_t* into, DWORD size) {
            return ::GetFinalPathNameByHandleW(handleOf(target.file), into, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        });
        if (!final.empty())
            target.name = utf8Of(final);
    }
    return target;
}

Target openStandardOutput()
{
    Target target;
    target.kind = Target::Kind::Open;
    target.file = own(::GetStdHandle(STD_OUTPUT_HANDLE), true);
    if (!target.file.isOpen())
        return Target::refused(ERROR_INVALID_HANDLE);
    target.regular = ::GetFileType(handleOf(target.file)) == FILE_TYPE_DISK;
    return target;
}

bool sameFile(const Handle& a, const Handle& b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return a.isOpen() && b.isOpen() && ::GetFileInformationByHandle(handleOf(a), &first)
        && ::GetFileInformationByHandle(handleOf(b), &second)
        && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh
        && first.nFileIndexLow == second.nFileIndexLow;
}

Error stateOf(const Handle& file, FileState& state)
{
    LARGE_INTEGER size{};
    LARGE_INTEGER position{};
    if (!::GetFileSizeEx(handleOf(file), &size) || !::SetFilePointerEx(handleOf(file), {}, &position, FILE_CURRENT))
        return lastError();
    state = {.size = size.QuadPart, .position = position.QuadPart, .appends = false};
    return 0;
}

Error writeAt(const Handle& file, std::string_view bytes, std::int64_t offset, std::size_t& written)
{
    constexpr std::size_t LargestWrite = 1 << 24;
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!::WriteFile(handleOf(file), bytes.data(), static_cast<DWORD>(std::min(bytes.size(), LargestWrite)), &done,
                     offset >= 0 ? &place : nullptr))
        return lastError();
    written = done;
    return done == 0 && !bytes.empty() ? ERROR_WRITE_FAULT : 0;
}

Error reserve(const Handle& file, std::int64_t start, std::int64_t length)
{
    LARGE_INTEGER size{};
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = std::max(::GetFileSizeEx(handleOf(file), &size) ? size.QuadPart : 0, start + length);
    if (::SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &room, sizeof room))
        return 0;
    const DWORD error = ::GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? error : 0;
}

Error setLength(const Handle& file, std::int64_t length)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    return ::SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end) ? 0 : lastError();
}

Error setPosition(const Handle& file, std::int64_t position)
{
    LARGE_INTEGER to{};
    to.QuadPart = position;
    return ::SetFilePointerEx(handleOf(file), to, nullptr, FILE_BEGIN) ? 0 : lastError();
}

Error sync(const Handle& file)
{
    return ::FlushFileBuffers(handleOf(file)) ? 0 : lastError();
}

Error lockForRewrite(const Handle&)
{
    return 0;
}

Error makeBeside(const Target& target, Beside& beside, bool& folderRefuses)
{
    const std::wstring path = wideOf(target.name);
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[24];
        std::swprintf(name, 24, L".mbdraw-%08x.tmp", static_cast<unsigned>(random()));
        beside.file = own(::CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (beside.file.isOpen()) {
            beside.name = utf8Of(folder + name);
            return 0;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    const DWORD error = ::GetLastError();
    folderRefuses = error == ERROR_ACCESS_DENIED;
    return error;
}

Error keepMetadata(const Target&, const Beside&)
{
    return 0;  // ReplaceFileW keeps the old file's attributes and security
}

Error putInPlace(Target& target, Beside& beside, bool&)
{
    const std::wstring path = wideOf(target.name);
    const std::wstring from = wideOf(beside.name);
    if (const Error error = beside.file.close(); error != 0)
        return error;
    // The target is let go for the replacement, which opens it itself.
    target.file.close();
    const bool exists = target.kind == Target::Kind::Named;
    if (exists && ::ReplaceFileW(path.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        beside.name.clear();
        return 0;
    }
    if (exists && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return lastError();
    // No old file (or it went meanwhile): the new one moves into its place.
    if (!::MoveFileExW(from.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastError();
    beside.name.clear();
    return 0;
}

void discard(const Target&, Beside& beside)
{
    beside.file.close();
    if (!beside.name.empty())
        ::DeleteFileW(wideOf(beside.name).c_str());
    beside.name.clear();
}

namespace {

std::atomic<bool> consoleEventArrived = false;

BOOL WINAPI holdConsoleEvent(DWORD event)
{
    consoleEventArrived = true;
    // A closing console ends the program once its handlers return: this one
    // returns only with the program, which ends when the file is whole.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::Sleep(INFINITE);
    return TRUE;
}

} // namespace

void holdEndings()
{
    ::SetConsoleCtrlHandler(holdConsoleEvent, TRUE);
}

void releaseEndings()
{
    ::SetConsoleCtrlHandler(holdConsoleEvent, FALSE);
    if (consoleEventArrived)
        ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool endingsArrived()
{
    return consoleEventArrived;
}

} // namespace cli::fs
