#include "FileOutput_p.h"

#include <QString>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>

// Names come as UTF-8 (the driver reads its command line as Unicode) and
// reach Windows as UTF-16 in the full "\\?\" form, so that names longer than
// 260 characters work; every failure is told in Windows' own words.

namespace cli::fs {

namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED, which MinGW-w64's headers do not name.
constexpr DWORD DirectoryNotSupported = 336;

HANDLE handleOf(const Handle& handle)
{
    return reinterpret_cast<HANDLE>(handle.get());
}

// INVALID_HANDLE_VALUE, which CreateFileW gives on failure, is Handle::None.
Handle own(HANDLE handle)
{
    return Handle(reinterpret_cast<std::intptr_t>(handle));
}

// Room for the longest path Windows has, in the "\\?\" form.
constexpr DWORD LongestPath = 32768;

// `path` in full, in the "\\?\" form; devices (NUL, CON, "\\.\") keep theirs.
std::wstring fullPath(const std::wstring& path)
{
    std::wstring full(LongestPath, L'\0');
    const DWORD size = ::GetFullPathNameW(path.c_str(), LongestPath, full.data(), nullptr);
    if (size >= LongestPath)
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    full.resize(size < LongestPath ? size : 0);
    if (full.empty() || full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    return full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

// A full path as the user writes it, without the "\\?\" that lets it be long.
std::string shownName(const std::wstring& path)
{
    std::wstring shown = path;
    if (shown.rfind(L"\\\\?\\UNC\\", 0) == 0)
        shown.replace(0, 8, L"\\\\");
    else if (shown.rfind(L"\\\\?\\", 0) == 0)
        shown.erase(0, 4);
    return QString::fromStdWString(shown).toStdString();
}

std::atomic<bool> consoleEventArrived = false;
int heldDepth = 0;  // HeldEndings alive; the outermost lets the events go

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

std::string reasonOf(Error error)
{
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    const std::string reason = QString::fromWCharArray(message, length).trimmed().toStdString();
    ::LocalFree(message);
    return reason.empty() ? "Windows error " + std::to_string(error) : reason;
}

Error lastError()
{
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
}

const Error Interrupted = ERROR_OPERATION_ABORTED;

Error closeHandle(std::intptr_t value)
{
    return ::CloseHandle(reinterpret_cast<HANDLE>(value)) ? 0 : lastError();
}

Error openTarget(const std::string& given, Target& target)
{
    const std::wstring path = fullPath(QString::fromStdString(given).toStdWString());
    if (path.empty())
        return lastError();
    target.name = path;
    target.file = own(::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.file.isOpen()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return 0;  // Missing
        // A folder cannot be opened for writing; said as Windows says it.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        return folder ? DirectoryNotSupported : error;
    }
    target.kind = Target::Kind::Named;
    target.regular = ::GetFileType(handleOf(target.file)) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION information{};
    if (target.regular) {
        // Every name of it shows the new picture.
        target.mustStay = ::GetFileInformationByHandle(handleOf(target.file), &information)
            && information.nNumberOfLinks > 1;
        // The file itself, links followed.
        std::wstring final(LongestPath, L'\0');
        final.resize(::GetFinalPathNameByHandleW(handleOf(target.file), final.data(), LongestPath,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
        if (!final.empty())
            target.name = final;
    }
    return 0;
}

Error openStandardOutput(Target& target)
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE copy = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (out == nullptr || out == INVALID_HANDLE_VALUE
        || !::DuplicateHandle(self, out, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return ERROR_INVALID_HANDLE;
    target.kind = Target::Kind::Open;
    target.file = own(copy);
    target.regular = ::GetFileType(copy) == FILE_TYPE_DISK;
    return 0;
}

bool isStandardOutput(const Handle& file)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return ::GetFileInformationByHandle(handleOf(file), &first)
        && ::GetFileInformationByHandle(::GetStdHandle(STD_OUTPUT_HANDLE), &second)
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

void lockForRewrite(const Handle&)
{
}

Error makeBeside(Target& target)
{
    const std::wstring folder = target.name.substr(0, target.name.find_last_of(L'\\') + 1);
    std::random_device random;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        wchar_t name[24];
        std::swprintf(name, 24, L".mbdraw-%08x.tmp", static_cast<unsigned>(random()));
        target.beside = own(::CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        error = target.beside.isOpen() ? 0 : ::GetLastError();
        target.besideName = error == 0 ? folder + name : std::wstring();
    }
    target.mustStay = error == ERROR_ACCESS_DENIED;
    return error;
}

Error keepMetadata(Target&)
{
    return 0;  // ReplaceFileW keeps the old file's attributes and security
}

Error putInPlace(Target& target)
{
    const std::wstring& path = target.name;
    const std::wstring& from = target.besideName;
    if (const Error error = target.beside.close(); error != 0)
        return error;
    // The target is let go for the replacement, which opens it itself.
    target.file.close();
    const bool exists = target.kind == Target::Kind::Named;
    if (exists
        && ::ReplaceFileW(path.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        target.besideName.clear();
        return 0;
    }
    const Error replaceError = exists ? lastError() : ERROR_FILE_NOT_FOUND;
    // Without a backup name these two leave the target's name free, the old
    // file deleted or under a name of Windows' own, the new one under its own.
    const bool oldGone
        = replaceError == ERROR_UNABLE_TO_MOVE_REPLACEMENT || replaceError == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    if (replaceError != ERROR_FILE_NOT_FOUND && !oldGone)
        return replaceError;
    // No old file (it went meanwhile, or ReplaceFileW took it): the new one
    // moves into its place.
    if (!::MoveFileExW(from.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const Error error = lastError();
        // Then it is the only picture left at a name we know: kept, and told.
        if (oldGone) {
            target.kept = shownName(from);
            target.besideName.clear();
        }
        return error;
    }
    target.besideName.clear();
    return 0;
}

void discard(Target& target)
{
    target.beside.close();
    if (!target.besideName.empty())
        ::DeleteFileW(target.besideName.c_str());
    target.besideName.clear();
}

HeldEndings::HeldEndings()
{
    if (heldDepth++ == 0)
        ::SetConsoleCtrlHandler(holdConsoleEvent, TRUE);
}

HeldEndings::~HeldEndings()
{
    if (--heldDepth != 0)
        return;
    ::SetConsoleCtrlHandler(holdConsoleEvent, FALSE);
    if (consoleEventArrived)
        ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool HeldEndings::arrived() const
{
    return consoleEventArrived;
}

} // namespace cli::fs
