#include "FileOutput.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>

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

// A handle closed when it goes out of scope.
class OpenHandle {
public:
    explicit OpenHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    OpenHandle(OpenHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    OpenHandle& operator=(OpenHandle&&) = delete;
    ~OpenHandle()
    {
        if (isOpen())
            ::CloseHandle(handle_);
    }
    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // Closes now, for the error a close may report.
    bool close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

private:
    HANDLE handle_;
};

// Ctrl-C, Ctrl-Break and closing the console while a file is written: the
// event waits, and once the object goes the program ends as the event would
// have ended it.
class HeldConsoleEvents {
public:
    HeldConsoleEvents() { ::SetConsoleCtrlHandler(hold, TRUE); }
    HeldConsoleEvents(const HeldConsoleEvents&) = delete;
    HeldConsoleEvents& operator=(const HeldConsoleEvents&) = delete;
    ~HeldConsoleEvents()
    {
        ::SetConsoleCtrlHandler(hold, FALSE);
        if (arrived)
            ::ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    bool interrupted() const { return arrived; }

private:
    static BOOL WINAPI hold(DWORD event)
    {
        arrived = true;
        // A closing console ends the program once its handlers return: this
        // one returns only with the program, which ends when the file is whole.
        if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
            ::Sleep(INFINITE);
        return TRUE;
    }
    static inline std::atomic<bool> arrived = false;
};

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

// The full name of `path` in the "\\?\" form, which passes a name of any
// length to Windows as it stands; devices (NUL, CON, "\\.\") keep theirs.
bool fullPath(const std::wstring& path, std::wstring& full, DWORD& error)
{
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(result.size()), result.data(), nullptr);
        if (size == 0) {
            error = ::GetLastError();
            return false;
        }
        const bool fits = size < result.size();
        result.resize(size);
        if (fits)
            break;
    }
    if (result.rfind(L"\\\\?\\", 0) == 0 || result.rfind(L"\\\\.\\", 0) == 0)
        full = result;
    else if (result.rfind(L"\\\\", 0) == 0)
        full = L"\\\\?\\UNC\\" + result.substr(2);
    else
        full = L"\\\\?\\" + result;
    return true;
}

// The name of the file itself, links followed, in the same form.
std::wstring finalPath(HANDLE file, const std::wstring& path)
{
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = ::GetFinalPathNameByHandleW(file, result.data(), static_cast<DWORD>(result.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0)
            return path;
        const bool fits = size < result.size();
        result.resize(size);
        if (fits)
            return result;
    }
}

// Every byte, or false with the reason left in GetLastError(); at `offset`
// when one is given, else where the handle stands.
bool writeAll(HANDLE file, std::string_view bytes, const LONGLONG* offset = nullptr)
{
    constexpr std::size_t LargestWrite = 1 << 24;
    LONGLONG at = offset ? *offset : 0;
    while (!bytes.empty()) {
        const DWORD part = static_cast<DWORD>(std::min(bytes.size(), LargestWrite));
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), part, &written, offset ? &place : nullptr))
            return false;
        bytes.remove_prefix(written);
        at += written;
    }
    return true;
}

bool setLength(HANDLE file, LONGLONG length)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Where an in-place write puts the bytes: as the whole file, or where an
// open handle stands (at the end when it appends).
enum class Placement { WholeFile, WhereItStands };

// A new file beside the target, in the same folder so that it can take the
// target's place, under a short name nobody else has, legal wherever the
// target's is.
OpenHandle createBeside(const std::wstring& path, std::wstring& beside)
{
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t name[24];
        std::swprintf(name, 24, L".mbdraw-%08x.tmp", static_cast<unsigned>(random()));
        beside = folder + name;
        OpenHandle file(::CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        if (file.isOpen() || ::GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return OpenHandle();
}

// What becomes of the target, decided before a byte is written.
struct Decision {
    enum class Outcome { Replace, WriteInPlace, Refuse };
    Outcome outcome = Outcome::Refuse;
    std::wstring path = {};  // the file itself, in full
    bool exists = false;     // Replace: there is an old file to replace
    // Replace: the file beside, made while console events are held.
    std::unique_ptr<HeldConsoleEvents> held = {};
    std::wstring beside = {};
    OpenHandle besideFile = OpenHandle();
    DWORD error = ERROR_SUCCESS;  // Refuse: Windows' reason
};

Decision refusing(DWORD error)
{
    return {.outcome = Decision::Outcome::Refuse, .error = error};
}

Decision writingInPlace(const std::wstring& path)
{
    return {.outcome = Decision::Outcome::WriteInPlace, .path = path};
}

// The last check is the folder's own answer: the file beside is made, with
// the console events held from then on, so that it is never left behind.
Decision replaceUnlessTheFolderRefuses(const std::wstring& path, bool exists)
{
    auto held = std::make_unique<HeldConsoleEvents>();
    std::wstring beside;
    OpenHandle file = createBeside(path, beside);
    if (!file.isOpen()) {
        // A writable file in a folder that refuses new files.
        if (exists && ::GetLastError() == ERROR_ACCESS_DENIED)
            return writingInPlace(path);
        return refusing(::GetLastError());
    }
    return {.outcome = Decision::Outcome::Replace, .path = path, .exists = exists, .held = std::move(held),
            .beside = beside, .besideFile = std::move(file)};
}

Decision decide(const std::string& given)
{
    std::wstring wide;
    std::wstring path;
    DWORD error = ERROR_SUCCESS;
    if (!toWide(given, wide, error) || !fullPath(wide, path, error))
        return refusing(error);
    OpenHandle target(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target.isOpen() && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        return replaceUnlessTheFolderRefuses(path, false);
    if (!target.isOpen())
        return refusing(::GetLastError());
    // A device such as NUL or CON, or a pipe.
    if (::GetFileType(target.get()) != FILE_TYPE_DISK)
        return writingInPlace(path);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(target.get(), &information))
        return refusing(::GetLastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return refusing(DirectoryNotSupported);
    path = finalPath(target.get(), path);
    target.close();
    // Refused where it may not be written: read-only, another's, or open
    // elsewhere without sharing.
    OpenHandle writable(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!writable.isOpen())
        return refusing(::GetLastError());
    writable.close();
    // Every name of the file shows the new picture.
    if (information.nNumberOfLinks > 1)
        return writingInPlace(path);
    return replaceUnlessTheFolderRefuses(path, true);
}

// Written in full beside the target and flushed to the disk, then put in its
// place in one step: ReplaceFileW when there is an old file, which keeps its
// attributes and security, else a write-through move. On any failure the
// target keeps its old bytes, or stays absent, and the file beside it goes.
DWORD replaceByRename(Decision& decision, std::string_view bytes)
{
    const auto giveUp = [&](DWORD error) {
        if (decision.besideFile.isOpen())
            decision.besideFile.close();
        ::DeleteFileW(decision.beside.c_str());
        return error;
    };
    if (!writeAll(decision.besideFile.get(), bytes) || !::FlushFileBuffers(decision.besideFile.get()))
        return giveUp(::GetLastError());
    if (!decision.besideFile.close())
        return giveUp(::GetLastError());
    if (decision.held->interrupted())
        return giveUp(ERROR_OPERATION_ABORTED);
    if (decision.exists && ::ReplaceFileW(decision.path.c_str(), decision.beside.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return ERROR_SUCCESS;
    if (decision.exists && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        return giveUp(::GetLastError());
    // No old file (or it went meanwhile): the new one moves into its place.
    if (!::MoveFileExW(decision.beside.c_str(), decision.path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return giveUp(::GetLastError());
    return ERROR_SUCCESS;
}

// The one in-place writer. A device or a pipe gets the bytes as they come,
// without holding console events, since such a write may wait for a reader
// for ever. A file on a disk has the new bytes' space reserved before the
// first byte and is written with console events held, so that whatever fails
// (a full disk) leaves it at its old length: an append cut back to where it
// began, a rewrite with its old bytes, written past its old end first.
DWORD writeInPlace(HANDLE file, Placement placement, std::string_view bytes)
{
    if (::GetFileType(file) != FILE_TYPE_DISK)
        return writeAll(file, bytes) ? ERROR_SUCCESS : ::GetLastError();
    const HeldConsoleEvents held;
    LARGE_INTEGER oldSize{};
    LARGE_INTEGER start{};
    const LARGE_INTEGER here{};
    if (!::GetFileSizeEx(file, &oldSize)
        || (placement == Placement::WhereItStands && !::SetFilePointerEx(file, here, &start, FILE_CURRENT)))
        return ::GetLastError();
    const auto size = static_cast<LONGLONG>(bytes.size());
    const auto cutBack = [&](DWORD error) {
        setLength(file, oldSize.QuadPart);
        return error;
    };
    // Where a handle appends, the bytes go after the old end, whatever it says
    // it stands at: room for that much.
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = placement == Placement::WholeFile ? std::max(oldSize.QuadPart, size)
                                                                     : oldSize.QuadPart + size;
    if (!::SetFileInformationByHandle(file, FileAllocationInfo, &room, sizeof room)
        && (::GetLastError() == ERROR_DISK_FULL || ::GetLastError() == ERROR_HANDLE_DISK_FULL))
        return cutBack(::GetLastError());
    if (held.interrupted())
        return cutBack(ERROR_OPERATION_ABORTED);
    if (placement == Placement::WhereItStands)
        return writeAll(file, bytes) && ::FlushFileBuffers(file) ? ERROR_SUCCESS : cutBack(::GetLastError());
    // The old bytes are touched only once the rest has fitted.
    const auto over = static_cast<std::size_t>(std::clamp<LONGLONG>(oldSize.QuadPart, 0, size));
    const auto overEnd = static_cast<LONGLONG>(over);
    const LONGLONG first = 0;
    if (!writeAll(file, bytes.substr(over), &overEnd) || !writeAll(file, bytes.substr(0, over), &first))
        return cutBack(::GetLastError());
    if ((size < oldSize.QuadPart && !setLength(file, size)) || !::FlushFileBuffers(file))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

DWORD writeInPlace(const std::wstring& path, std::string_view bytes)
{
    OpenHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen())
        return ::GetLastError();
    const DWORD error = writeInPlace(file.get(), Placement::WholeFile, bytes);
    if (!file.close() && error == ERROR_SUCCESS)
        return ::GetLastError();
    return error;
}

} // namespace

std::string writeAllOrNothing(const std::string& path, std::string_view bytes)
{
    Decision decision = decide(path);
    DWORD error = decision.error;
    switch (decision.outcome) {
    case Decision::Outcome::Replace:
        error = replaceByRename(decision, bytes);
        break;
    case Decision::Outcome::WriteInPlace:
        error = writeInPlace(decision.path, bytes);
        break;
    case Decision::Outcome::Refuse:
        break;
    }
    return error == ERROR_SUCCESS ? std::string() : systemReason(error);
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
    const DWORD error = writeInPlace(output, Placement::WhereItStands, bytes);
    if (error != ERROR_SUCCESS) {
        keepFirstError(error);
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
