#pragma once

// What the driver's tests do or expect differently on each system, one file
// each: DriverPlatform_posix.cpp, and DriverPlatform_win.cpp for Windows (run
// under Wine in a cross build, whose Linux side then does what a Windows
// program cannot: stop the driver at a write, mount a small disk).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// The driver, as the build names it.
QString driverProgram();

// Runs `program` with `args` in `folder` (the current one if empty), with
// the environment's NAME=VALUE pairs added to this one's, and waits at most
// a minute. Its status is -1 where it did not end by itself. Windows reads
// the decimal separator from its regional settings, not LC_ALL: there the
// run has the separator of the locale LC_ALL names.
struct Run {
    int status;
    QByteArray out;
    QByteArray err;
};
Run run(const QString& program, const QStringList& args, const QStringList& environment, const QString& folder);

// The end of the help's line on what decides the decimal separator.
QByteArray decimalSeparatorSource();

// The system's own words for why a file could not be written.
enum class Failure { NoSuchFolder, AccessDenied, DiskFull };
QByteArray reason(Failure failure);

// Names of devices that take the picture: written in place, never replaced.
QStringList devices();

// A second name for a file; false if the system made none.
bool hardLink(const QString& existing, const QString& name);
// What every name of one file shares and no other file has.
QByteArray fileIdentity(const QString& path);

// A folder on a file system of a few pages, for the test to fill; empty,
// with the reason in `why`, where the test cannot have one.
QString smallDisk(QString& why);
// A folder that takes no new file, holding a file k.png that may be
// written; empty, with the reason in `why`, where the test cannot have one.
QString folderTakingNoNewFiles(QString& why);

// Runs the driver in `folder` until its first write or sync of a file there
// (`stopAt` "write" or "fsync"), calls `whileStopped`, and presses Ctrl-C
// (POSIX: SIGINT). False, with the reason in `why`, where it cannot.
struct Interrupted {
    bool stopped;
    bool endedByCtrlC;  // as the system ends a program on Ctrl-C
    QString status;     // how it ended, for the failure message
};
bool ctrlCAtWrite(const QString& folder, const QStringList& args, const char* stopAt,
                  const std::function<void()>& whileStopped, Interrupted& result, QString& why);

} // namespace platform
