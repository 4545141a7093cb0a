/*
 * Runs the driver for the tests on POSIX systems and gives them the system's own answers to
 * compare with: error texts, file identities, a small disk. run() goes through QProcess, while
 * runStopped() forks by hand, because the child's signals, limits and descriptors must be set
 * before exec and its raw wait status is wanted after. There a preloaded library stops the driver,
 * the caller's callback looks at the folder, and the driver is let go on; ctrlCAtWrite() is that
 * with SIGINT.
 */
#include "DriverPlatform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

QString driverProgram()
{
    return QStringLiteral(DRIVER_PATH);
}

Run run(const QString& program, const QStringList& args, const QStringList& environment, const QString& folder)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The first '=' parts name from value, so "A=b=c" gives A the value "b=c".
    for (const QString& pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(program, args);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QByteArray decimalSeparatorSource()
{
    return "separator of the user's locale (LC_ALL, LC_NUMERIC, LANG).";
}

QByteArray reason(Failure failure)
{
    switch (failure) {
    case Failure::NoSuchFolder:
        return std::strerror(ENOENT);
    case Failure::AccessDenied:
        return std::strerror(EACCES);
    case Failure::DiskFull:
        return std::strerror(ENOSPC);
    }
    return {};
}

QStringList devices()
{
    return {"/dev/null"};
}

bool hardLink(const QString& existing, const QString& name)
{
    return link(QFile::encodeName(existing).constData(), QFile::encodeName(name).constData()) == 0;
}

QByteArray fileIdentity(const QString& path)
{
    struct stat status {};
    // lstat takes the name itself, so a symbolic link has an identity apart from its target's. A
    // name that is not there gives an empty one.
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return QByteArray::number(static_cast<qulonglong>(status.st_dev)) + ":"
        + QByteArray::number(static_cast<qulonglong>(status.st_ino));
}

bool makesUnnamedFiles(const QString& folder)
{
    const int made = open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY, 0600);
    if (made >= 0)
        close(made);
    return made >= 0;
}

// A tmpfs of 64 KiB in a mount namespace of the test's own (each case runs
// in a process of its own), so that nothing outside sees it.
QString smallDisk(QString& why)
{
    const QString point = QDir::temp().filePath("driver-small-disk-" + QString::number(getpid()));
    // The order counts: the namespace comes first, then its mounts are made private, so that the
    // tmpfs does not spread to the system's own mounts. The first step that fails ends the chain.
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || !QDir().mkpath(point)
        || mount("tmpfs", QFile::encodeName(point).constData(), "tmpfs", 0, "size=64k") != 0) {
        why = "needs root and mount namespaces, to mount a small file system of its own";
        return {};
    }
    return point;
}

QString folderTakingNoNewFiles(QString& why)
{
    why = "a folder only root could write is tried as another user (DriverAsAUser)";
    return {};
}

int runStopped(const QString& folder, const QStringList& args, const Stop& stop,
               const std::function<void()>& whileStopped)
{
    // All words are in place before a pointer to one is taken: a growing vector moves its strings,
    // and the pointers would dangle.
    std::vector<std::string> words = {DRIVER_PATH};
    for (const QString& arg : args)
        words.push_back(arg.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray where = QFile::encodeName(folder);

    const pid_t child = fork();
    if (child == 0) {
        // Blocked and ignored signals stay so across exec. Both are reset, or a signal the test's
        // own parent ignored would not end the driver.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal = 1; signal < NSIG; ++signal)
            std::signal(signal, SIG_DFL);
        // SIGQUIT, for one, would otherwise dump core, perhaps into the folder whose files are
        // counted.
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (stop.fileSizeLimit != RLIM_INFINITY) {
            const rlimit size = {stop.fileSizeLimit, stop.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &size);
            std::signal(SIGXFSZ, SIG_IGN);
        }
        setenv("LD_PRELOAD", STOP_AT_WRITE_PATH, 1);
        setenv("STOP_AT", stop.at, 1);
        setenv("STOP_NAME", stop.name, 1);
        setenv("STOP_NTH", std::to_string(stop.nth).c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        const int null = open("/dev/null", O_WRONLY);
        const int out = stop.appendTo.isEmpty() ? null : open(stop.appendTo.constData(), O_WRONLY | O_APPEND);
        const int err = stop.errorsTo.isEmpty() ? null : open(stop.errorsTo.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (chdir(where.constData()) == 0)
            execv(argv[0], argv.data());
        // Reached where chdir or exec failed. _exit, unlike exit, runs none of the test program's
        // exit handlers and does not flush its copied buffers a second time.
        _exit(127);
    }
    int status = 0;
    // WUNTRACED makes the wait return on a stop as well as on an end. A driver that ended without
    // stopping returns here, and the callback is not called.
    waitpid(child, &status, WUNTRACED);
    if (!WIFSTOPPED(status))
        return status;
    if (stop.noFreeDescriptor) {
        // Its lowest free descriptor becomes the limit, so that none is free.
        const std::string open = "/proc/" + std::to_string(child) + "/fd/";
        rlimit limit {};
        prlimit(child, RLIMIT_NOFILE, nullptr, &limit);
        struct stat link {};
        // Counts up from 0 to the first number not open: with 0 to 4 open the limit becomes 5, and
        // the next descriptor asked for fails.
        for (limit.rlim_cur = 0; lstat((open + std::to_string(limit.rlim_cur)).c_str(), &link) == 0;)
            ++limit.rlim_cur;
        prlimit(child, RLIMIT_NOFILE, &limit, nullptr);
    }
    whileStopped();
    // Sent before SIGCONT, so that it is already pending when the driver runs on from the stop.
    if (stop.signal != 0)
        kill(child, stop.signal);
    kill(child, SIGCONT);
    waitpid(child, &status, 0);
    return status;
}

bool ctrlCAtWrite(const QString& folder, const QStringList& args, const char* stopAt,
                  const std::function<void()>& whileStopped, Interrupted& result, QString& /*why*/)
{
    // Set to true in the callback alone, so it stays false where the driver ended before reaching
    // the stop.
    result.stopped = false;
    const int status = runStopped(folder, args, {.at = stopAt, .signal = SIGINT}, [&] {
        result.stopped = true;
        whileStopped();
    });
    result.endedByCtrlC = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    result.status = WIFSIGNALED(status) ? QString("signal %1").arg(WTERMSIG(status))
                                        : QString("status %1").arg(WEXITSTATUS(status));
    return true;
}

} // namespace platform
