#include "DriverPlatform.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <windows.h>

#include <string>

namespace platform {

namespace {

// STATUS_CONTROL_C_EXIT, which MinGW-w64's windows.h does not name.
constexpr DWORD ControlCExit = 0xC000013A;

// Wine's name for a Windows path on its Linux side; empty on Windows itself.
QString linuxNameOf(const QString& path)
{
    using Convert = char*(CDECL*)(const wchar_t*);
    static const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        return {};
    const std::wstring windowsName = QDir::toNativeSeparators(path).toStdWString();
    char* name = convert(windowsName.c_str());
    if (!name)
        return {};
    const QString result = QString::fromUtf8(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// A folder that the wine fixture (tests/windows/wine-fixture.sh) made, as
// root, on Wine's Linux side, in the session's folder.
QString preparedFolder(const char* name, QString& why)
{
    const QString session = qEnvironmentVariable("MANDELBROT_WINE_STATE");
    const QString folder = "Z:" + session + "/" + name;
    if (session.isEmpty() || !QDir(folder).exists()) {
        why = QString("needs the folder %1 that the wine fixture makes as root").arg(name);
        return {};
    }
    return folder;
}

// One argument as the C run-time reads it back from a command line.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring line = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    return line + L'"';
}

// This process's environment with the NAME=VALUE pairs put in, as
// CreateProcessW takes it.
std::wstring environmentBlock(const QStringList& pairs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : pairs)
        environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
    std::wstring block;
    for (const QString& name : environment.keys())
        block += (name + "=" + environment.value(name)).toStdWString() + L'\0';
    return block + L'\0';
}

// A program started with its output and errors going to files of their own
// (no pipe to keep drained), its input from NUL.
class Started {
public:
    Started(const QString& program, const QStringList& args, const QStringList& environment, const QString& folder)
    {
        static int count = 0;
        const QString stem = QDir::temp().filePath(QString("driver-run-%1-%2").arg(::GetCurrentProcessId()).arg(++count));
        outPath_ = stem + ".out";
        errPath_ = stem + ".err";
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const auto open = [&](const QString& path, DWORD access, DWORD disposition) {
            return ::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        const HANDLE input = open("NUL", GENERIC_READ, OPEN_EXISTING);
        const HANDLE out = open(outPath_, GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE err = open(errPath_, GENERIC_WRITE, CREATE_ALWAYS);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = out;
        startup.hStdError = err;
        std::wstring line = quoted(QDir::toNativeSeparators(program).toStdWString());
        for (const QString& arg : args)
            line += L" " + quoted(arg.toStdWString());
        std::wstring block = environmentBlock(environment);
        const std::wstring where = QDir::toNativeSeparators(folder).toStdWString();
        started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                    block.data(), folder.isEmpty() ? nullptr : where.c_str(), &startup, &process_);
        for (const HANDLE handle : {input, out, err})
            ::CloseHandle(handle);
    }
    ~Started()
    {
        if (started_) {
            ::CloseHandle(process_.hProcess);
            ::CloseHandle(process_.hThread);
        }
        QFile::remove(outPath_);
        QFile::remove(errPath_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Whether it ended within `milliseconds`.
    bool ended(DWORD milliseconds) const
    {
        return !started_ || ::WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_OBJECT_0;
    }
    // Waits a minute at most; its status then, -1 if it did not end.
    Run finish() const
    {
        DWORD code = 0;
        const bool done = ended(60000) && started_ && ::GetExitCodeProcess(process_.hProcess, &code);
        if (started_ && !done)
            ::TerminateProcess(process_.hProcess, 1);
        QFile out(outPath_);
        QFile err(errPath_);
        out.open(QIODevice::ReadOnly);
        err.open(QIODevice::ReadOnly);
        return {done ? static_cast<int>(code) : -1, out.readAll(), err.readAll()};
    }

private:
    QString outPath_;
    QString errPath_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

} // namespace

// Windows takes the decimal separator from the regional settings, not from
// LC_ALL: for a run, they get the separator of the locale LC_ALL names.
class DecimalSeparatorOf {
public:
    explicit DecimalSeparatorOf(const QStringList& environment)
    {
        QString locale = "en-US";
        for (const QString& pair : environment)
            if (pair.startsWith("LC_ALL=") && !pair.startsWith("LC_ALL=C"))
                locale = pair.mid(7).section('.', 0, 0).replace('_', '-');
        wchar_t separator[8] = L".";
        ::GetLocaleInfoEx(locale.toStdWString().c_str(), LOCALE_SDECIMAL, separator, 8);
        ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, before_, 8);
        ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator);
    }
    ~DecimalSeparatorOf() { ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, before_); }
    DecimalSeparatorOf(const DecimalSeparatorOf&) = delete;
    DecimalSeparatorOf& operator=(const DecimalSeparatorOf&) = delete;

private:
    wchar_t before_[8] = L".";
};

Run run(const QString& program, const QStringList& args, const QStringList& environment, const QString& folder)
{
    const DecimalSeparatorOf settings(environment);
    return Started(program, args, environment, folder).finish();
}

QString driverProgram()
{
    // A cross build names the program by its Linux path, which Wine shows on drive Z:.
    const QString path = QStringLiteral(DRIVER_PATH);
    return path.startsWith('/') ? "Z:" + path : path;
}

QByteArray decimalSeparatorSource()
{
    return "separator of Windows' regional settings (Settings, Time & language, Region).";
}

QByteArray reason(Failure failure)
{
    DWORD error = ERROR_PATH_NOT_FOUND;
    if (failure == Failure::AccessDenied)
        error = ERROR_ACCESS_DENIED;
    if (failure == Failure::DiskFull)
        error = ERROR_DISK_FULL;
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    QString words = QString::fromWCharArray(message, static_cast<int>(length));
    ::LocalFree(message);
    while (words.endsWith('\n') || words.endsWith('\r') || words.endsWith(' '))
        words.chop(1);
    return words.toUtf8();
}

QStringList devices()
{
    return {"NUL", "nul"};
}

bool hardLink(const QString& existing, const QString& name)
{
    return ::CreateHardLinkW(QDir::toNativeSeparators(name).toStdWString().c_str(),
                             QDir::toNativeSeparators(existing).toStdWString().c_str(), nullptr);
}

QByteArray fileIdentity(const QString& path)
{
    const HANDLE file = ::CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(file, &information);
    ::CloseHandle(file);
    if (!known)
        return {};
    return QByteArray::number(static_cast<qulonglong>(information.dwVolumeSerialNumber)) + ":"
        + QByteArray::number((static_cast<qulonglong>(information.nFileIndexHigh) << 32) | information.nFileIndexLow);
}

QString smallDisk(QString& why)
{
    return preparedFolder("small-disk", why);
}

QString folderTakingNoNewFiles(QString& why)
{
    return preparedFolder("no-new-files", why);
}

// Wine hands SIGINT to a program as Ctrl-C, on a thread of its own. The
// library that stops the driver (tests/cli/StopAtWrite.cpp, a Linux one,
// which Wine loads as it would anywhere) is in every program of the test's
// under Wine and reads what to do from the file STOP_CONTROL names; it
// makes the mark file once the driver has stopped, and sends SIGINT once
// the mark is gone.
bool ctrlCAtWrite(const QString& folder, const QStringList& args, const char* stopAt,
                  const std::function<void()>& whileStopped, Interrupted& result, QString& why)
{
    const QString control = qEnvironmentVariable("STOP_CONTROL");
    const QString marks = QDir::temp().filePath("stop-marks");
    QDir().mkpath(marks);
    const QString linuxFolder = linuxNameOf(folder);
    const QString linuxMarks = linuxNameOf(marks);
    if (control.isEmpty() || linuxFolder.isEmpty() || linuxMarks.isEmpty()) {
        why = "needs Wine, whose Linux side stops the driver at its write, and STOP_CONTROL";
        return false;
    }
    const QString name = QString::number(::GetCurrentProcessId());
    const QString mark = QDir(marks).filePath(name);
    QFile::remove(mark);
    QFile settings("Z:" + control);
    if (!settings.open(QIODevice::WriteOnly)) {
        why = "cannot write " + settings.fileName();
        return false;
    }
    settings.write("STOP_AT=" + QByteArray(stopAt) + "\nSTOP_IN=" + linuxFolder.toUtf8() + "/\nSTOP_PAUSE=1\nSTOP_MARK="
                   + (linuxMarks + "/" + name).toUtf8() + "\n");
    settings.close();
    const Started driver(driverProgram(), args, {"LC_ALL=C.UTF-8"}, folder);
    for (int waited = 0; !QFile::exists(mark) && !driver.ended(50) && waited < 1200; ++waited) {
    }
    result.stopped = QFile::exists(mark);
    if (result.stopped) {
        whileStopped();
        QFile::remove(mark);
    }
    const Run ran = driver.finish();
    settings.remove();
    result.endedByCtrlC = static_cast<DWORD>(ran.status) == ControlCExit;
    result.status = QString("status 0x%1").arg(static_cast<DWORD>(ran.status), 0, 16);
    return true;
}

} // namespace platform
