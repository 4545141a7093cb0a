#pragma once

// What the driver's tests do or expect differently on each system, one file
// each: DriverPlatform_posix.cpp, and DriverPlatform_win.cpp for Windows (run
// under Wine in a cross build, whose Linux side then does what a Windows
// program cannot: stop the driver at a write, mount a small disk).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#ifndef _WIN32
#include <sys/resource.h>
#endif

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

// Whether the driver's replacement of a file in `folder` has no name while
// it is written (Linux's O_TMPFILE), so that nothing shows beside the target.
bool makesUnnamedFiles(const QString& folder);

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

#ifndef _WIN32
// POSIX only. Where the driver is stopped by the library
// (tests/cli/StopAtWrite.cpp), and what it is sent there.
struct Stop {
    const char* at;                 // "write", "fsync" (of a file), "open" (of `name`) or "dup" (a descriptor)
    int signal = 0;                 // sent while stopped; 0 for none
    const char* name = "";          // for "open": the end of the name opened
    int nth = 1;                    // for "write" and "fsync": stopped at the nth such call
    rlim_t fileSizeLimit = RLIM_INFINITY;  // SIGXFSZ ignored under a limit
    QByteArray appendTo = {};       // standard output appended to this file
    bool noFreeDescriptor = false;  // while stopped, its limit of open files set to what it has open
    QByteArray errorsTo = {};       // standard error to this file, else to /dev/null
};

// Starts the driver in `folder` with the library that stops it as `stop`
// says, calls `whileStopped`, sends the signal and lets it go on. Returns
// its wait status.
int runStopped(const QString& folder, const QStringList& args, const Stop& stop,
               const std::function<void()>& whileStopped);
#endif

} // namespace platform
