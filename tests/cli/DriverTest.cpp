/*
 * Runs the driver as a program of its own and checks what a user could see of it: exit status,
 * standard output, error text, and the files in the folder afterwards. Each test has a fresh
 * temporary folder from the Driver fixture; runDriver() starts the driver directly, and on POSIX
 * runHere() starts it from a shell line in that folder. Pictures are mostly compared byte for byte
 * with defaultPicture(), which the driver itself draws to standard output. Tests that stop the
 * driver in the middle of a write go through platform::runStopped() or ctrlCAtWrite(). Tests whose
 * system lacks what they need skip with the reason.
 */
#include "ColourValue.h"
#include "DriverPlatform.h"
#include "SurfaceImage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <acl/libacl.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#endif

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Names in failure messages as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// What a run left: status is -1 where the program was ended by a signal, and out and err are kept
// apart, so that a test can ask for one to be empty.
struct Result {
    int status;
    QByteArray out;
    QByteArray err;
};

// Text as the tests read it: Windows ends its lines with "\r\n".
QByteArray text(QByteArray lines)
{
    // Turns "\r\n" into "\n" throughout and leaves a lone "\n" as it is, so the same expected text
    // serves on each system.
    return lines.replace("\r\n", "\n");
}

// Sets LC_ALL for the run, so that messages and the decimal separator do not hang on the locale of
// whoever runs the tests. An empty folder means the current one.
Result runDriver(const QStringList& args, const QString& locale = "C.UTF-8", const QString& folder = {})
{
    const platform::Run run = platform::run(platform::driverProgram(), args, {"LC_ALL=" + locale}, folder);
    // Only the errors have their line ends changed. The output may be a picture, and a PNG file's
    // signature itself holds the bytes "\r\n", which the change would spoil.
    return {run.status, run.out, text(run.err)};
}

// A file that is missing or cannot be read gives empty bytes, the same as an empty file; where the
// difference matters, the tests also look at the list of files.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The picture of the window's default view, as the driver writes it.
const QByteArray& defaultPicture()
{
    // The driver runs at the first call and its bytes are kept for the rest of the process.
    // Comparing other runs with them rests on the driver giving the same bytes for the same
    // entries each time.
    static const QByteArray picture = runDriver({"-1", "0", "-1", "1", "-o", "-"}).out;
    return picture;
}

// A test's folder and the helpers that work in it. The folder goes with the fixture when the test
// ends. statusOf(), runHere() and rawNames() are defined in the POSIX part further down, so tests
// shared with Windows must not call them.
class Driver : public testing::Test {
protected:
    // The full path in the test's folder, so a test that hands it to the driver does not depend on
    // the current directory.
    QString path(const QString& name) const { return dir.filePath(name); }
    // The same path in the bytes the system calls take.
    QByteArray raw(const QString& name) const { return QFile::encodeName(path(name)); }
    // Makes the file or cuts an existing one to nothing first, keeping its inode, owner and mode.
    // A failed assertion here leaves put() and not the test that called it, which goes on with a
    // failure recorded.
    void put(const QString& name, const QByteArray& contents) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    struct stat statusOf(const QString& name) const;
    // A shell line run in the test's folder.
    Result runHere(const QString& line) const;
    // Hidden and System are asked for so that a leftover replacement beside the target shows, even
    // with a leading dot, and so that pipes and dangling links are listed too. Folders are not.
    // The names come sorted, which the expected lists rely on.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    // The folder's names as the system holds them, bytes and all.
    std::vector<std::string> rawNames() const;
    QTemporaryDir dir;
};

// The plain case: status 0, nothing on standard output, a picture of the grid's size with known
// colours at chosen pixels.
TEST_F(Driver, DrawsTheDefaultPicture)
{
    const Result r = runDriver({"-1", "0", "-1", "1", "-o", path("out.png")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    const QImage image(path("out.png"));
    ASSERT_EQ(image.size(), QSize(250, 250));
    EXPECT_EQ(image.pixel(0, 0), qRgb(248, 248, 250));
    EXPECT_EQ(image.pixel(0, 150), qRgb(248, 248, 250));
    EXPECT_EQ(image.pixel(75, 75), toQRgb(fractal::Navy));
    EXPECT_EQ(image.pixel(150, 0), toQRgb(fractal::Navy));
    EXPECT_EQ(image.pixel(151, 151), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(249, 0), qRgb(255, 255, 255));
    // The target is the one file left, so nothing used on the way to writing it remains.
    EXPECT_EQ(files(), QStringList{"out.png"});
}

// An entry that cannot be used must end the run before the target is touched: an existing file
// keeps its contents and a new one is not made.
TEST_F(Driver, RefusedEntryWritesNothing)
{
    QFile existing(path("keep.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old contents");
    existing.close();

    struct Case {
        QStringList entries;
        QString locale;
        QByteArray message;
    };
    // Two messages are told apart. 1e400 can be read but is beyond a double, whose largest value
    // is about 1.8e308, so it is an overflow. 1e4933 and 4934 nines are refused as not valid at
    // all, while 4933 nines, just below 1e4933, still count as an overflow. In the German locale
    // the point in "-0.5" is not the separator.
    const Case cases[] = {
        {{"-1", "abc", "-1", "1"}, "C.UTF-8", "'abc' is not a valid floating point value.\n"},
        {{"-1", "0", "1e400", "1"}, "C.UTF-8", "Floating point overflow.\n"},
        {{"-0.5", "0", "-1", "1"}, "de_DE.UTF-8", "'-0.5' is not a valid floating point value.\n"},
        {{"-1", "0", "<b>x</b>", "1"}, "C.UTF-8", "'<b>x</b>' is not a valid floating point value.\n"},
        // Beyond the conversion's own range: its message, not the overflow.
        {{"-1", "0", "-1", "1e4933"}, "C.UTF-8", "'1e4933' is not a valid floating point value.\n"},
        {{"-1", "0", "-1", QString(4934, '9')}, "C.UTF-8",
         "'" + QByteArray(4934, '9') + "' is not a valid floating point value.\n"},
        {{"-1", "0", "-1", QString(4933, '9')}, "C.UTF-8", "Floating point overflow.\n"},
        // Whatever a value begins with, it is a value, refused as the window refuses it.
        {{"-1", "0", "-1", "-inf"}, "C.UTF-8", "'-inf' is not a valid floating point value.\n"},
        {{"-e5", "0", "-1", "1"}, "C.UTF-8", "'-e5' is not a valid floating point value.\n"},
        {{"-1", "-x", "-1", "1"}, "C.UTF-8", "'-x' is not a valid floating point value.\n"},
    };
    for (const auto& c : cases) {
        // Each case runs against a file that exists and one that does not: ten cases, twenty runs,
        // with the same answer for both.
        for (const QString& target : {path("keep.png"), path("new.png")}) {
            const Result r = runDriver(c.entries + QStringList{"-o", target}, c.locale);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.message);
            EXPECT_TRUE(r.out.isEmpty());
        }
    }
    // Looked at after all the runs: new.png was made by none of them, and keep.png holds what was
    // put there at the start.
    EXPECT_EQ(files(), QStringList{"keep.png"});
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "old contents");
}

// The same number written "-0,5" in German and "-0.5" in English must give the same picture. The
// images are compared decoded, so this checks the pixels and not the files' bytes.
TEST_F(Driver, ReadsTheLocalesDecimalSeparator)
{
    const Result comma = runDriver({"-1", "-0,5", "-1", "1", "-o", path("comma.png")}, "de_DE.UTF-8");
    const Result stop = runDriver({"-1", "-0.5", "-1", "1", "-o", path("stop.png")}, "en_US.UTF-8");
    ASSERT_EQ(comma.status, 0) << comma.err.toStdString();
    ASSERT_EQ(stop.status, 0) << stop.err.toStdString();
    EXPECT_EQ(QImage(path("comma.png")), QImage(path("stop.png")));
    // The help names what decides the separator here (Windows' help names its regional settings).
    const Result help = runDriver({"--help"});
    EXPECT_TRUE(help.out.contains(platform::decimalSeparatorSource())) << help.out.toStdString();
}

// Progress comes as one position to a line on standard output, which is why these runs and those
// that send the picture there are separate.
TEST_F(Driver, ProgressRepeatAndStandardOutput)
{
    const Result progress = runDriver({"--progress", "-1", "0", "-1", "1"});
    ASSERT_EQ(progress.status, 0);
    const QList<QByteArray> lines = text(progress.out).trimmed().split('\n');
    // Positions run from 0 to 100, at most 101 different values, so of 151 lines at least 50
    // repeat an earlier one. A repeated position is printed again, as the second and third lines,
    // both 1, show.
    ASSERT_EQ(lines.size(), 151);
    EXPECT_EQ(lines.front(), "0");
    EXPECT_EQ(lines[1], "1");
    EXPECT_EQ(lines[2], "1");
    EXPECT_EQ(lines.back(), "100");

    // After "--" the words are values, and options may stand before or after the entries. The
    // three runs of "--repeat 3" must decode to the same image as a single one.
    const Result once = runDriver({"-o", "-", "--", "-1", "0", "-1", "1"});
    const Result thrice = runDriver({"--repeat", "3", "-1", "0", "-1", "1", "-o", "-"});
    ASSERT_EQ(once.status, 0);
    ASSERT_EQ(thrice.status, 0);
    const QImage image = QImage::fromData(once.out, "PNG");
    ASSERT_EQ(image.size(), QSize(250, 250));
    EXPECT_EQ(image.pixel(75, 75), toQRgb(fractal::Navy));
    EXPECT_EQ(image, QImage::fromData(thrice.out, "PNG"));
}

// Holds the driver to three statuses: 2 for a command line it cannot use, with the usage on
// standard error; 1 for a target it cannot write; 0 for help and version.
TEST_F(Driver, StatusesForUsageHelpAndWriteFailures)
{
    struct Case {
        QStringList args;
        int status;
    };
    // The last two lines are well formed, so they get past the usage check and fail at the target:
    // a folder that is not there, and a name that is itself a folder.
    const Case cases[] = {
        {{}, 2},
        {{"-1", "0", "-1"}, 2},
        {{"-1", "0", "-1", "1", "2"}, 2},
        {{"--bogus", "-1", "0", "-1", "1"}, 2},
        {{"-x", "-1", "0", "-1", "1"}, 2},
        {{"-1", "0", "-1", "1", "-o"}, 2},
        {{"--repeat", "0", "-1", "0", "-1", "1"}, 2},
        {{"--repeat", "two", "-1", "0", "-1", "1"}, 2},
        {{"--progress", "-o", "-", "-1", "0", "-1", "1"}, 2},
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"-1", "0", "-1", "1", "-o", path("missing/dir/out.png")}, 1},
        {{"-1", "0", "-1", "1", "-o", dir.path()}, 1},
    };
    for (const auto& c : cases) {
        const Result r = runDriver(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        // Status 1 has no text checked here, since the reason is in the system's words; other
        // tests compare those.
        if (c.status == 2) {
            EXPECT_TRUE(r.err.contains("Usage: mandelbrot-draw")) << r.err.toStdString();
        }
        if (c.status == 0) {
            EXPECT_TRUE(r.out.startsWith("mandelbrot-draw") || r.out.startsWith("Usage:"));
        }
    }
    EXPECT_TRUE(files().isEmpty());
}

// Cases every system runs, each with its own expectation where it differs
// (DriverPlatform.h): names, devices, long paths, second names, folders
// that take no new file, full disks and Ctrl-C.

const QStringList DefaultView = {"-1", "0", "-1", "1"};

// Entries, file names and messages must come through in scripts other than Latin, and a refused
// name must appear in the message as it was given.
TEST_F(Driver, NamesAndEntriesInAnyScript)
{
    struct Case {
        QStringList args;
        int status;
        QByteArray err;
        QStringList files;
    };
    const QString name = QString::fromUtf8("Фрактал ü 曼德博.png");
    // In the system's own separators, because the message repeats the name as typed and the
    // expected text is built from this same string.
    const QString missing = QDir::toNativeSeparators("no such folder/x.png");
    const Case cases[] = {
        {DefaultView + QStringList{"-o", name}, 0, "", {name}},
        {{"абв", "0", "-1", "1", "-o", name}, 1, "'абв' is not a valid floating point value.\n", {}},
        {DefaultView + QStringList{"-o", missing}, 1,
         "mandelbrot-draw: cannot write " + missing.toUtf8() + ": " + platform::reason(platform::Failure::NoSuchFolder)
             + "\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Run inside the test's folder with relative names, so that the expected messages hold no
        // temporary path.
        const Result r = runDriver(c.args, "C.UTF-8", dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(files(), c.files);
        if (!c.files.isEmpty()) {
            EXPECT_EQ(contentsOf(path(c.files.front())), defaultPicture());
        }
        // Each case's list of files assumes an empty folder at its start.
        for (const QString& made : files())
            QFile::remove(path(made));
    }
}

// The output is compared as raw bytes, so a system that turned "\n" into "\r\n" on the way to
// standard output would fail here.
TEST_F(Driver, StandardOutputGetsTheFilesBytes)
{
    const Result file = runDriver(DefaultView + QStringList{"-o", path("out.png")});
    const Result out = runDriver(DefaultView + QStringList{"-o", "-"});
    ASSERT_EQ(file.status, 0) << file.err.toStdString();
    ASSERT_EQ(out.status, 0) << out.err.toStdString();
    EXPECT_EQ(out.out, contentsOf(path("out.png")));
}

TEST_F(Driver, ADeviceTakesThePictureAndNothingIsMade)
{
    // The driver runs in the test's folder, so a device name mistaken for an ordinary file name
    // would show up as a file there.
    for (const QString& device : platform::devices()) {
        SCOPED_TRACE(device.toStdString());
        const Result r = runDriver(DefaultView + QStringList{"-o", device}, "C.UTF-8", dir.path());
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
    }
}

TEST_F(Driver, APathOfAboutThreeHundredCharactersIsWritten)
{
    // Three folders of 95 characters and the name, 299 characters as given,
    // past Windows' old limit of 260 with the test's folder before it.
    const QString part(95, 'd');
    // Three folders of 95 characters, two separators between them and the 12 characters of
    // "/picture.png": 285 + 2 + 12 = 299.
    const QString folder = part + "/" + part + "/" + part;
    const QString name = folder + "/picture.png";
    ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    struct Case {
        QString given;
        QByteArray old;
    };
    // A new file, then an old one to replace, then the same with the system's separators, which
    // differ from the second case on Windows alone.
    const Case cases[] = {
        {name, ""},
        {name, "old picture"},
        {QDir::toNativeSeparators(name), "old picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString() + ", " + c.old.toStdString());
        if (!c.old.isEmpty())
            put(name, c.old);
        const Result r = runDriver(DefaultView + QStringList{"-o", c.given}, "C.UTF-8", dir.path());
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(contentsOf(path(name)), defaultPicture());
        // The replacement is made deep in this folder and not in the test's own, so this is where
        // a leftover would lie.
        EXPECT_EQ(QDir(path(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"picture.png"});
        QFile::remove(path(name));
    }
}

// Replacing a file by renaming a new one over it would part its two names: one would hold the new
// picture and the other the old. So the file itself must be written, and both names must still
// lead to it.
TEST_F(Driver, AFileWithASecondNameIsWrittenInPlace)
{
    // One old file of 11 bytes that the picture outgrows, and one of 20000 bytes, whose tail would
    // show past the picture's end if the file were not cut to its new length.
    for (const QByteArray& old : {QByteArray("old picture"), QByteArray(20000, 'o')}) {
        SCOPED_TRACE(old.size());
        put("a.png", old);
        ASSERT_TRUE(platform::hardLink(path("a.png"), path("b.png")));
        const QByteArray identity = platform::fileIdentity(path("a.png"));
        ASSERT_FALSE(identity.isEmpty());
        const Result r = runDriver(DefaultView + QStringList{"-o", "a.png"}, "C.UTF-8", dir.path());
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(contentsOf(path("a.png")), defaultPicture());
        EXPECT_EQ(contentsOf(path("b.png")), defaultPicture());
        // Equal contents alone would not prove it, as two separate files could hold the same
        // bytes. Both names must have the identity taken before the run.
        EXPECT_EQ(platform::fileIdentity(path("a.png")), identity);
        EXPECT_EQ(platform::fileIdentity(path("b.png")), identity);
        EXPECT_EQ(files(), (QStringList{"a.png", "b.png"}));
        QFile::remove(path("a.png"));
        QFile::remove(path("b.png"));
    }
}

// Without leave to make a file in the folder there can be no replacement beside the target, yet
// k.png itself may be written, so the picture goes into it in place.
TEST_F(Driver, AFolderThatTakesNoNewFileHasItsFileWrittenInPlaceAndANewOneRefused)
{
    QString why;
    const QString folder = platform::folderTakingNoNewFiles(why);
    if (folder.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    ASSERT_EQ(before, QStringList{"k.png"});
    const QByteArray identity = platform::fileIdentity(folder + "/k.png");
    struct Case {
        QString name;
        int status;
        QByteArray err;
    };
    // The order matters: k.png is expected to hold the picture after each case, and in the second
    // it does so only because the first case wrote it.
    const Case cases[] = {
        {"k.png", 0, ""},
        {"new.png", 1,
         "mandelbrot-draw: cannot write " + (folder + "/new.png").toUtf8() + ": "
             + platform::reason(platform::Failure::AccessDenied) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Result r = runDriver(DefaultView + QStringList{"-o", folder + "/" + c.name});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(contentsOf(folder + "/k.png"), defaultPicture());
        EXPECT_EQ(platform::fileIdentity(folder + "/k.png"), identity);
        // The folder still lists k.png alone, so neither the refused new.png nor a replacement was
        // made.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    }
}

// Neither a replacement of an old file nor a new file fits, so both runs must fail with the
// system's reason and leave the disk as it was.
TEST_F(Driver, AFullDiskLeavesTheOldFileWholeAndNothingBeside)
{
    QString why;
    const QString small = platform::smallDisk(why);
    if (small.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // An old picture, then a filler up to the last page.
    QByteArray old(4000, '\0');
    // A pattern that does not repeat from one stretch of 256 bytes to the next: byte 0 is 0 and
    // byte 256 is 1792 + 1 = 1793, which is 1 as a byte. Bytes lost, moved or overwritten in part
    // would therefore differ. The 4000 bytes fit in one page of 4096.
    for (int i = 0; i < old.size(); ++i)
        old[i] = static_cast<char>(i * 7 + i / 251);
    QFile picture(small + "/picture.png");
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    ASSERT_EQ(picture.write(old), old.size());
    picture.close();
    QFile filler(small + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray page(4096, '\0');
    // QFile buffers what it is given, so each page is flushed: a full disk shows when the bytes
    // reach the system. The loop ends at the first write or flush that fails.
    while (filler.write(page) == page.size() && filler.flush()) {
    }
    filler.close();
    for (const QString name : {"picture.png", "new.png"}) {
        SCOPED_TRACE(name.toStdString());
        const QString target = small + "/" + name;
        const Result r = runDriver(DefaultView + QStringList{"-o", target});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mandelbrot-draw: cannot write " + target.toUtf8() + ": "
                             + platform::reason(platform::Failure::DiskFull) + "\n");
        // Compared after each run. The second, for new.png, must leave the old picture alone too.
        EXPECT_EQ(contentsOf(small + "/picture.png"), old);
        EXPECT_EQ(QDir(small).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{"filler", "picture.png"}));
    }
    // The disk may be a folder made outside the test, which does not go with the test's own, so
    // its files are taken away here.
    for (const QString& name : QDir(small).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(small + "/" + name);
}

// Three kinds of target, each stopped at its first write and at its sync, six runs in all. At
// whatever moment Ctrl-C comes, a name may lead to the old contents or to the whole picture and to
// nothing between.
TEST_F(Driver, CtrlCDuringTheWriteLeavesTheTargetOldOrWhollyNewAndNothingBeside)
{
    const QByteArray old = "old picture";
    const bool unnamed = platform::makesUnnamedFiles(dir.path());
    for (const QString target : {"new", "file", "linked"}) {
        for (const char* stopAt : {"write", "fsync"}) {
            SCOPED_TRACE(target.toStdString() + ", " + stopAt);
            QStringList names;
            if (target != "new") {
                put("t.png", old);
                names.append("t.png");
            }
            if (target == "linked") {
                ASSERT_TRUE(platform::hardLink(path("t.png"), path("u.png")));
                names.append("u.png");
            }
            // Filled by the callback while the driver stands still, which is the one moment a
            // replacement under a name can be seen.
            QStringList whileStopped;
            platform::Interrupted result{};
            QString why;
            if (!platform::ctrlCAtWrite(dir.path(), DefaultView + QStringList{"-o", "t.png"}, stopAt,
                                        [&] { whileStopped = files(); }, result, why))
                GTEST_SKIP() << why.toStdString();
            EXPECT_TRUE(result.stopped);
            // Stopped inside the replacement, beside the target where the
            // folder makes no unnamed files, or in the target itself where
            // it has a second name.
            EXPECT_EQ(whileStopped.size(), names.size() + (target == "linked" || unnamed ? 0 : 1))
                << whileStopped.join(' ').toStdString();
            const QStringList after = files();
            // A new target may be absent or complete, depending on whether the driver put it in
            // place before it ended. For the other two kinds the names must be those from before.
            EXPECT_TRUE(after == names || (target == "new" && after == QStringList{"t.png"}))
                << after.join(' ').toStdString();
            for (const QString& name : after) {
                const QByteArray contents = contentsOf(path(name));
                // Old contents are no answer for "new", where nothing was there before: a file
                // that exists must hold the whole picture.
                EXPECT_TRUE(contents == defaultPicture() || (contents == old && target != "new"))
                    << name.toStdString() << ": " << contents.size() << " bytes";
                // With two names, both must read the same, whichever of the two contents it is.
                EXPECT_EQ(contents, contentsOf(path(after.front())));
            }
            EXPECT_TRUE(result.endedByCtrlC) << result.status.toStdString();
            for (const QString& name : files())
                QFile::remove(path(name));
        }
    }
}

// What follows needs POSIX: shells, signals, owners, modes and mounts.
#ifndef _WIN32

struct stat Driver::statusOf(const QString& name) const
{
    // Zeroed first, so a failed call returns zeros with the failure recorded. EXPECT and not
    // ASSERT, since ASSERT needs a function that returns nothing. lstat reports on a link itself.
    struct stat status {};
    EXPECT_EQ(lstat(raw(name).constData(), &status), 0) << name.toStdString();
    return status;
}

// Runs the driver from a shell line, for what only a shell sets up: limits,
// redirections and file names that are not text. The driver is "$D".
Result runDriverFromShell(const QString& line)
{
    // The status is the shell's own: that of its last command, or the driver's where the line ends
    // in exec. Quotes around "$D" keep a path with spaces in one word.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("D", DRIVER_PATH);
    process.setProcessEnvironment(env);
    process.start("/bin/sh", {"-c", line});
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

Result Driver::runHere(const QString& line) const
{
    // The test's folder stands between single quotes, so its path must hold none. The && ties only
    // the first command of the line to the cd; what follows a ';' runs whether or not that worked.
    return runDriverFromShell("cd '" + dir.path() + "' && " + line);
}

std::vector<std::string> Driver::rawNames() const
{
    // Read with readdir, because QDir hands names out as text, and bytes that are not valid in the
    // locale's encoding need not survive that. The order is the system's and is not sorted.
    std::vector<std::string> names;
    DIR* folder = opendir(QFile::encodeName(dir.path()).constData());
    while (dirent* entry = readdir(folder))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    closedir(folder);
    return names;
}

// Whether the kernel gives this process root's powers over files and users,
// which fakeroot, making a user 0 in name only, does not.
bool hasRootsPowers()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("CapEff:"))
            continue;
        // Bits 0, 1, 6 and 7 make 0xC3. All four must be set in the hexadecimal number after
        // "CapEff:": a mask of all zeros gives false, and so does one with only some of them.
        constexpr unsigned long long needed = 1ull << 0 | 1ull << 1 | 1ull << 6 | 1ull << 7; // CHOWN, DAC_OVERRIDE, SETGID, SETUID
        return (line.mid(7).trimmed().toULongLong(nullptr, 16) & needed) == needed;
    }
    return false;
}

// Whether a file system of the test's own can be mounted: root, and a
// system that lets root make a mount namespace.
bool privateMountsWork()
{
    // Tried once for each process and remembered. The mount is made in the namespace of the
    // "unshare" process and goes when that ends, so nothing stays mounted on the temporary folder.
    static const bool work = [] {
        QTemporaryDir point;
        QProcess process;
        process.start("unshare", {"-m", "mount", "-t", "tmpfs", "tmpfs", point.path()});
        return geteuid() == 0 && process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }();
    return work;
}

TEST_F(Driver, AFailedWriteKeepsTheTargetAsItWas)
{
    // A file-size limit of one block makes the write fail halfway, as a full
    // disk does; SIGXFSZ ignored turns the limit into a failed write().
    const QByteArray old = "old picture";
    QFile existing(path("old.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(old);
    existing.close();
    for (const QString name : {"old.png", "new.png"}) {
        // With exec the driver takes the shell's place, so the status is its own. A signal ignored
        // by trap '' stays ignored across the exec, which lets the driver see a failed write.
        const Result r = runDriverFromShell("cd '" + dir.path() + "' && ulimit -f 1 && trap '' XFSZ && exec \"$D\" -1 0 -1 1 -o " + name);
        EXPECT_EQ(r.status, 1) << name.toStdString();
        EXPECT_EQ(r.err, "mandelbrot-draw: cannot write " + name.toUtf8() + ": File too large\n");
        // With SIGXFSZ as it comes, the limit ends the program, after it has
        // cleared up.
        const Result killed = runHere("ulimit -c 0 && ulimit -f 1 && \"$D\" -1 0 -1 1 -o " + name + "; echo $?");
        // A shell reports a command ended by a signal as 128 plus the signal's number: where
        // SIGXFSZ is 25, that is 153. This line has no exec, so that the shell is still there to
        // print it.
        EXPECT_EQ(killed.out, QByteArray::number(128 + SIGXFSZ) + "\n") << name.toStdString();
    }
    EXPECT_EQ(contentsOf(path("old.png")), old);
    // One list for four runs, two that failed with an error and two that a signal ended: no
    // new.png and no replacement remain from either kind.
    EXPECT_EQ(files(), QStringList{"old.png"});
}

TEST_F(Driver, AReadOnlyFileSystemIsRefused)
{
    if (!privateMountsWork())
        GTEST_SKIP() << "needs root and mount namespaces, to mount a file system of its own";
    // The inner script stands in single quotes, so $name and $? are left for the inner shell. The
    // file system is mounted writable, filled, and only then made read-only; it goes with the
    // namespace when that shell ends.
    const Result r = runHere(
        "mkdir ro && exec unshare -m sh -c '"
        "mount -t tmpfs tmpfs ro && cd ro && printf \"old picture\" > a.png && ln a.png b.png && "
        "printf \"old picture\" > c.png && mount -o remount,ro . && "
        "for name in a.png c.png new.png; do \"$D\" -1 0 -1 1 -o $name; echo \"status $?\"; done; "
        "ls -A; cat a.png b.png c.png'");
    // The three files end without a line break, so cat joins their contents into one line.
    EXPECT_EQ(r.out.toStdString(),
              "status 1\nstatus 1\nstatus 1\na.png\nb.png\nc.png\nold pictureold pictureold picture");
    EXPECT_EQ(r.err.toStdString(), "mandelbrot-draw: cannot write a.png: Read-only file system\n"
                                   "mandelbrot-draw: cannot write c.png: Read-only file system\n"
                                   "mandelbrot-draw: cannot write new.png: Read-only file system\n");
}

// Output that cannot be delivered must not pass for success, whether it is a picture, progress,
// help or the version. /dev/full refuses each write as a full disk would, and >&- starts the
// driver with standard output closed.
TEST_F(Driver, StandardOutputWriteErrorsFail)
{
    struct Case {
        QString line;
        int status;
        QByteArray reason;  // after "write error on standard output: "
    };
    const Case cases[] = {
        {"\"$D\" -1 0 -1 1 -o - >/dev/full", 1, "No space left on device"},
        {"\"$D\" --progress -1 0 -1 1 >/dev/full", 1, "No space left on device"},
        {"\"$D\" --help >/dev/full", 1, "No space left on device"},
        {"\"$D\" --version >/dev/full", 1, "No space left on device"},
        {"\"$D\" -1 0 -1 1 -o - >&-", 1, "Bad file descriptor"},
        {"\"$D\" --progress -1 0 -1 1 >&-", 1, "Bad file descriptor"},
        // Closed, but nothing was to go there.
        {"\"$D\" -1 0 -1 1 -o '" + path("out.png") + "' >&-", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const Result r = runDriverFromShell(c.line);
        EXPECT_EQ(r.status, c.status);
        // An empty reason stands for a run that succeeds and says nothing.
        EXPECT_EQ(r.err, c.reason.isEmpty() ? QByteArray() : "mandelbrot-draw: write error on standard output: " + c.reason + "\n");
    }
    EXPECT_EQ(contentsOf(path("out.png")), defaultPicture());
}

// Progress lines mixed into a picture would spoil it. "-o -" is refused with --progress by its
// spelling; these three names lead to the same open output, so they must be refused too, before a
// byte is written.
TEST_F(Driver, ProgressIsRefusedWithStandardOutputByAnyOfItsNames)
{
    for (const QString name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name.toStdString());
        const Result r = runDriver({"--progress", "-o", name, "-1", "0", "-1", "1"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.startsWith("mandelbrot-draw: --progress and -o " + name.toUtf8()
                                     + " both write to standard output\nUsage: mandelbrot-draw"))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.size() << " bytes";
    }
    EXPECT_TRUE(files().isEmpty());
}

// A pipe or a device has to receive the bytes itself. A rename over its name would put an ordinary
// file where it was and leave the reader waiting.
TEST_F(Driver, ATargetThatIsNotARegularFileIsWrittenInPlace)
{
    const Result expected = runDriver({"-1", "0", "-1", "1", "-o", "-"});
    ASSERT_EQ(expected.status, 0);

    ASSERT_EQ(mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    // The '&' sends the cd and the cat together to the background, so the driver is not in the
    // folder and needs the full path. Opening a pipe for writing waits for its reader. The
    // driver's status is kept in s, because wait, which lets cat finish its output, would
    // overwrite $?.
    const Result viaFifo = runDriverFromShell("cd '" + dir.path() + "' && cat fifo & \"$D\" -1 0 -1 1 -o '" + path("fifo") + "'; s=$?; wait; exit $s");
    EXPECT_EQ(viaFifo.status, 0) << viaFifo.err.toStdString();
    EXPECT_EQ(viaFifo.out, expected.out);
    struct stat fifo {};
    ASSERT_EQ(lstat(QFile::encodeName(path("fifo")).constData(), &fifo), 0);
    // lstat after the run: the name must still be the pipe and not a file that took its place.
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
    EXPECT_EQ(files(), QStringList{"fifo"});
    ASSERT_EQ(unlink(QFile::encodeName(path("fifo")).constData()), 0);

    // A device: as root, a node of the null device made here, so that a
    // fault cannot replace the system's own /dev/null; otherwise that one,
    // which only root could replace.
    QByteArray device = "/dev/null";
    if (hasRootsPowers()) {
        device = QFile::encodeName(path("null"));
        ASSERT_EQ(mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    const Result toDevice = runDriver({"-1", "0", "-1", "1", "-o", QFile::decodeName(device)});
    EXPECT_EQ(toDevice.status, 0) << toDevice.err.toStdString();
    struct stat node {};
    ASSERT_EQ(lstat(device.constData(), &node), 0);
    EXPECT_TRUE(S_ISCHR(node.st_mode));
}

TEST_F(Driver, FileNamesPassThroughAsBytes)
{
    // printf makes the bytes 0xFF and 0xFE, which occur in no valid UTF-8, inside the shell,
    // because an argument handed over as a QString could not carry them. The name must arrive in
    // the folder byte for byte.
    const Result r = runDriverFromShell("cd '" + dir.path() + "' && exec \"$D\" -1 0 -1 1 -o \"$(printf '\\377\\376.png')\"");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(rawNames(), std::vector<std::string>{"\xff\xfe.png"});
    // Removed by their raw bytes for the same reason.
    for (const std::string& name : rawNames())
        unlink((QFile::encodeName(dir.path()).toStdString() + "/" + name).c_str());
}

// A file made anew under the common umask of 022 would have mode 0644. Finding 0640 after the run
// shows that the old file's mode was carried over.
TEST_F(Driver, AReplacedFileKeepsItsPermissions)
{
    QFile existing(path("shared.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    ASSERT_EQ(chmod(QFile::encodeName(path("shared.png")).constData(), 0640), 0);
    const Result r = runDriver({"-1", "0", "-1", "1", "-o", path("shared.png")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    struct stat replaced {};
    ASSERT_EQ(stat(QFile::encodeName(path("shared.png")).constData(), &replaced), 0);
    // 07777 takes in the permission bits and the set-user, set-group and sticky bits, and leaves
    // out the file's type.
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    EXPECT_EQ(QImage(path("shared.png")).size(), QSize(250, 250));
}

// Root may write anything, so what a user may not do is tried as nobody when
// the tests run as root, and as the user running them otherwise.
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// The other user of the tests that need one, as root: made for this run
// (so that no file of a real user's is at stake) and removed at its end;
// nobody where it cannot be made.
uid_t secondUser()
{
    // The constructor makes the user and the destructor removes it. The one object is static, so
    // this happens at the first call and at the end of the process. The process number in the name
    // keeps runs at the same time apart.
    struct Made {
        std::string name = "mbdraw-test-" + std::to_string(getpid());
        uid_t uid = Nobody;
        bool made = false;
        Made()
        {
            if (geteuid() != 0 || QStandardPaths::findExecutable("useradd").isEmpty())
                return;
            QProcess add;
            add.start("useradd", {"--system", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin",
                                  QString::fromStdString(name)});
            made = add.waitForFinished(60000) && add.exitStatus() == QProcess::NormalExit && add.exitCode() == 0;
            // Without a new user, or with no entry to be found for it, the pointer is null and uid
            // stays Nobody.
            if (const passwd* entry = made ? getpwnam(name.c_str()) : nullptr) {
                uid = entry->pw_uid;
                // The group of the same number, so that one number names both.
                made = entry->pw_gid == uid || (QProcess::execute("groupmod", {"-g", QString::number(uid),
                                                                           QString::fromStdString(name)}) == 0);
            }
        }
        ~Made()
        {
            if (made)
                QProcess::execute("userdel", {QString::fromStdString(name)});
        }
    };
    static const Made user;
    return user.uid;
}

// Runs the driver as someone whom permissions bind. An ordinary user running the tests serves as
// that user directly; root hands the folder to nobody and starts the driver through setpriv.
class DriverAsAUser : public Driver {
protected:
    void SetUp() override
    {
        if (geteuid() == 0 && !hasRootsPowers())
            GTEST_SKIP() << "user 0 without root's powers (under fakeroot?): no other user can be made to run the driver";
        if (geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "runs as root, and needs setpriv to be another user";
        if (geteuid() == 0) {
            // QTemporaryDir makes its folder for its owner alone. Opened to 0755 and given to
            // nobody, it can be entered and written by the other user.
            ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
            ASSERT_EQ(chown(QFile::encodeName(dir.path()).constData(), Nobody, NoGroup), 0);
        }
    }
    void giveToUser(const QString& name) const
    {
        // Run by an ordinary user, the files are that user's already and there is nothing to give.
        if (geteuid() == 0) {
            ASSERT_EQ(lchown(raw(name).constData(), Nobody, NoGroup), 0);
        }
    }
    // The numbers are those of Nobody and NoGroup. --clear-groups drops root's further groups,
    // through which a file could still be open to the driver. The blank at the end parts this from
    // the "$D" that follows; for an ordinary user the prefix is empty.
    static QString asUser() { return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : ""; }
};

// The measure is what the shell's ">" could do. A write-protected file is refused even in a folder
// where it could have been replaced by a rename, and a writable file is written even where no new
// file can be made beside it.
TEST_F(DriverAsAUser, WritesWhatTheShellWouldAndRefusesWhatItWouldNot)
{
    struct Case {
        const char* name;
        mode_t folderMode;
        int fileMode;  // -1: no such file
        int status;
        bool writtenInPlace;
    };
    const Case cases[] = {
        {"write-protected file", 0755, 0444, 1, false},
        {"write-protected file, folder not writable", 0555, 0444, 1, false},
        {"writable file, folder not writable", 0555, 0644, 0, true},
        {"new file, folder not writable", 0555, -1, 1, false},
        // Write and search, but no read: written, and told so.
        {"new file, folder without read", 0300, -1, 0, false},
        {"writable file, folder without read", 0300, 0644, 0, false},
    };
    const QByteArray old = "old picture";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's place in the table names its folder, "0" to "5", so no case meets another's
        // modes.
        const QString folder = QString::number(&c - cases);
        ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
        giveToUser(folder);
        const QString target = folder + "/k.png";
        ino_t inode = 0;
        if (c.fileMode >= 0) {
            put(target, old);
            giveToUser(target);
            ASSERT_EQ(chmod(raw(target).constData(), static_cast<mode_t>(c.fileMode)), 0);
            inode = statusOf(target).st_ino;
        }
        // The folder's mode comes last: with 0555 already set, an ordinary user's test could not
        // have put its own file there.
        ASSERT_EQ(chmod(raw(folder).constData(), c.folderMode), 0);

        const Result r = runHere(asUser() + "\"$D\" -1 0 -1 1 -o " + target);
        // Set back before the checks, because a folder of mode 0300 cannot be listed, and one of
        // 0555 could not be cleared when the test ends.
        ASSERT_EQ(chmod(raw(folder).constData(), 0755), 0);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            EXPECT_EQ(contentsOf(path(target)), defaultPicture());
            if (c.writtenInPlace) {
                // The same inode shows that the file itself was written. Cases without the flag
                // leave open how the file was written.
                EXPECT_EQ(statusOf(target).st_ino, inode);
            }
            if (c.fileMode >= 0) {
                EXPECT_EQ(statusOf(target).st_mode & 07777, static_cast<mode_t>(c.fileMode));
            }
        } else {
            EXPECT_EQ(r.err, "mandelbrot-draw: cannot write " + target.toUtf8() + ": Permission denied\n");
            if (c.fileMode >= 0) {
                EXPECT_EQ(contentsOf(path(target)), old);
                EXPECT_EQ(statusOf(target).st_mode & 07777, static_cast<mode_t>(c.fileMode));
            }
        }
        // k.png is there if it was there before or if the run made it. A refused new file leaves
        // the folder empty.
        EXPECT_EQ(QDir(path(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  c.fileMode >= 0 || c.status == 0 ? QStringList{"k.png"} : QStringList{});
    }
}

// The folder belongs to the other user but the file to root, with write permission for everyone. A
// replacement would belong to whoever runs the driver, so owner, group and inode must all come out
// unchanged.
TEST_F(DriverAsAUser, AnotherOwnersFileKeepsItsOwnerAndGivesNoOneItsSetUserBits)
{
    if (!hasRootsPowers())
        GTEST_SKIP() << "needs root, to make a file of another user's";
    // The user may write root's file but could not make a new one of root's:
    // the file is written over, so that it stays root's.
    for (const mode_t mode : {0666, 06777}) {
        SCOPED_TRACE(mode);
        put("roots.png", "old picture");
        ASSERT_EQ(chmod(raw("roots.png").constData(), mode), 0);
        const ino_t inode = statusOf("roots.png").st_ino;
        const Result r = runHere(asUser() + "\"$D\" -1 0 -1 1 -o roots.png");
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const struct stat after = statusOf("roots.png");
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_gid, 0u);
        EXPECT_EQ(after.st_ino, inode);
        // Linux drops the set-user and set-group bits when a process without root's powers writes
        // to such a file. With mode 0666 there are none to begin with, so 06777 is the case that
        // tests this.
        EXPECT_EQ(after.st_mode & 06000, 0u) << "a file nobody wrote kept its set-user or set-group bits";
        EXPECT_EQ(contentsOf(path("roots.png")), defaultPicture());
        EXPECT_EQ(files(), QStringList{"roots.png"});
    }
}

// Run by root, a replaced file would by default belong to root with a fresh mode. Owner, group and
// the whole mode must be those of the file that was there.
TEST_F(Driver, RootKeepsTheOwnerGroupAndPermissionsOfAnotherUsersFile)
{
    if (!hasRootsPowers())
        GTEST_SKIP() << "needs root, to write over another user's file";
    struct Case {
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    const Case cases[] = {
        {Nobody, NoGroup, 0640},
        {Nobody, NoGroup, 06755},
        {0, NoGroup, 02750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        put("u.png", "old picture");
        ASSERT_EQ(chown(raw("u.png").constData(), c.owner, c.group), 0);
        // After the chown and not before it, since a change of owner clears the set-user and
        // set-group bits of an executable file. With the order turned round, 06755 would be 0755
        // before the driver ran.
        ASSERT_EQ(chmod(raw("u.png").constData(), c.mode), 0);
        const Result r = runDriver({"-1", "0", "-1", "1", "-o", path("u.png")});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const struct stat after = statusOf("u.png");
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(contentsOf(path("u.png")), defaultPicture());
        EXPECT_EQ(files(), QStringList{"u.png"});
    }
}

// A name such as /dev/fd/3 means a file that is already open, at the place where its writer
// stands. The picture must go in there, neither over the beginning nor into a new file under the
// name.
TEST_F(Driver, AnOpenFileNamedThroughItsDescriptorGetsThePictureWhereItStands)
{
    const QByteArray earlier = "earlier lines\n";
    const QByteArray progress = runDriver({"--progress", "-1", "0", "-1", "1"}).out;
    struct Case {
        QString line;
        QByteArray log;
        QStringList files;
    };
    const QByteArray appended = earlier + defaultPicture();
    // With ">>" the earlier lines stay and the picture follows. With ">" the shell empties the log
    // before the driver starts, so the picture stands alone. With "exec" before "$D" the driver
    // keeps the shell's process number, so $$ names its own descriptors. In the --progress case
    // the lines go to standard output and the log receives the picture alone.
    const Case cases[] = {
        {"\"$D\" -o /dev/stdout -1 0 -1 1 >> log.txt", appended, {"log.txt"}},
        {"\"$D\" -o /dev/stdout -1 0 -1 1 > log.txt", defaultPicture(), {"log.txt"}},
        {"\"$D\" -o /dev/fd/3 -1 0 -1 1 3>> log.txt", appended, {"log.txt"}},
        {"\"$D\" -o /proc/self/fd/1 -1 0 -1 1 >> log.txt", appended, {"log.txt"}},
        {"exec 3>> log.txt; exec \"$D\" -o /proc/$$/fd/3 -1 0 -1 1", appended, {"log.txt"}},
        // The shell's descriptor, not the driver's: opened anew, added to.
        {"exec 3>> log.txt; \"$D\" -o /proc/$$/fd/3 -1 0 -1 1", appended, {"log.txt"}},
        {"ln -s /dev/stdout out && \"$D\" -o out -1 0 -1 1 >> log.txt", appended, {"log.txt", "out"}},
        {"\"$D\" --progress -o /dev/fd/3 -1 0 -1 1 3>> log.txt", earlier + defaultPicture(), {"log.txt"}},
        {"\"$D\" -o - -1 0 -1 1 >> log.txt", appended, {"log.txt"}},
        // What the shell writes next goes after the picture.
        {"{ \"$D\" -o /dev/stdout -1 0 -1 1; echo after; } > log.txt", defaultPicture() + "after\n", {"log.txt"}},
        {"{ \"$D\" -o - -1 0 -1 1; echo after; } > log.txt", defaultPicture() + "after\n", {"log.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Written anew for each case, so no picture from the one before is left in the log.
        put("log.txt", earlier);
        const Result r = runHere(c.line);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(contentsOf(path("log.txt")), c.log);
        EXPECT_EQ(files(), c.files);
        // Only the case with the symbolic link makes "out"; for the others there is nothing to
        // remove.
        QFile::remove(path("out"));
    }
    // Descriptor 7 is not open in the driver, so the name leads nowhere and the system's reason is
    // told.
    const Result closed = runHere("\"$D\" -o /dev/fd/7 -1 0 -1 1");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "mandelbrot-draw: cannot write /dev/fd/7: Bad file descriptor\n");
}

// Writing in place puts the old contents at stake, as there is no second copy under another name.
// Where the picture does not fit, both names must still read the old bytes and lead to the same
// inode.
TEST_F(Driver, AHardLinkedFileIsWrittenInPlaceOnlyWhenThePictureFits)
{
    struct Case {
        QByteArray old;
        QString limit;  // a file-size limit of one block fails the write as a full disk does
        bool fits;
    };
    const Case cases[] = {
        {"old picture", "", true},
        {QByteArray(20000, 'o'), "", true},
        {"old picture", "ulimit -f 1 && trap '' XFSZ && ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit.toStdString() + std::to_string(c.old.size()));
        put("a.png", c.old);
        ASSERT_EQ(link(raw("a.png").constData(), raw("b.png").constData()), 0);
        const ino_t inode = statusOf("a.png").st_ino;
        const Result r = runHere(c.limit + "exec \"$D\" -1 0 -1 1 -o a.png");
        // What both names must hold afterwards: the picture if it fits, otherwise exactly what was
        // put there.
        const QByteArray expected = c.fits ? defaultPicture() : c.old;
        EXPECT_EQ(r.status, c.fits ? 0 : 1);
        EXPECT_EQ(r.err, c.fits ? QByteArray() : "mandelbrot-draw: cannot write a.png: File too large\n");
        EXPECT_EQ(contentsOf(path("a.png")), expected);
        EXPECT_EQ(contentsOf(path("b.png")), expected);
        EXPECT_EQ(statusOf("a.png").st_ino, inode);
        EXPECT_EQ(statusOf("b.png").st_ino, inode);
        EXPECT_EQ(files(), (QStringList{"a.png", "b.png"}));
        QFile::remove(path("a.png"));
        QFile::remove(path("b.png"));
    }
}

// Sixteen drivers write a.png at the same time, eight for each of two views, first with one name
// and then with two. Whichever comes last, the file must be one of the two pictures from its first
// byte to its last.
TEST_F(Driver, RunsWritingOneFileAtOnceLeaveOneWholePicture)
{
    const QStringList otherView = {"-2", "1", "-1.5", "1.5"};
    const QByteArray other = runDriver(otherView + QStringList{"-o", "-"}).out;
    // The two pictures must differ in length, so that one written over the other without a proper
    // cut would match neither.
    ASSERT_NE(other.size(), defaultPicture().size());
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "one name");
        put("a.png", "old picture");
        QStringList names = {"a.png"};
        if (linked) {
            ASSERT_EQ(link(raw("a.png").constData(), raw("b.png").constData()), 0);
            names.append("b.png");
        }
        // $! is the number of the command just put in the background. Each number is waited for by
        // itself, since a plain wait would not tell whether one of the runs failed; a single
        // failure sets s to 1.
        const Result r = runHere("for n in 1 2 3 4 5 6 7 8; do "
                                 "\"$D\" -1 0 -1 1 -o a.png & runs=\"$runs $!\"; "
                                 "\"$D\" " + otherView.join(' ') + " -o a.png & runs=\"$runs $!\"; "
                                 "done; s=0; for run in $runs; do wait $run || s=1; done; exit $s");
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const QByteArray written = contentsOf(path("a.png"));
        EXPECT_TRUE(written == defaultPicture() || written == other) << written.size() << " bytes";
        EXPECT_EQ(files(), names);
        // With two names, both must hold the picture read from a.png, so the last writer did not
        // part them.
        for (const QString& name : names) {
            EXPECT_EQ(contentsOf(path(name)), written);
            QFile::remove(path(name));
        }
    }
}

// Both the file with two names and a new one are tried on a disk with no room for the picture, and
// after them the folder is listed from inside the namespace, where alone the disk can be seen.
TEST_F(Driver, AFullDiskLeavesTheOldPictureWhole)
{
    if (!privateMountsWork())
        GTEST_SKIP() << "needs root and mount namespaces, to mount a small file system of its own";
    // Three pages: the old picture takes one, a filler the others, and the
    // new picture needs two. What the folder holds after is reported.
    const Result r = runHere(
        "mkdir small && exec unshare -m sh -c '"
        "mount -t tmpfs -o size=12k tmpfs small && cd small && printf \"old picture\" > a.png && ln a.png b.png && "
        "head -c 8192 /dev/zero > filler && "
        "\"$D\" -1 0 -1 1 -o a.png; echo \"status $?\"; "
        "\"$D\" -1 0 -1 1 -o new.png; echo \"status $?\"; "
        "ls -A; wc -c < a.png; head -c 16 a.png; echo; head -c 16 b.png'");
    // The 11 is the size of a.png in bytes, the length of "old picture"; then come the contents
    // under both names. Neither new.png nor a replacement is listed.
    EXPECT_EQ(r.out.toStdString(), "status 1\nstatus 1\na.png\nb.png\nfiller\n11\nold picture\nold picture");
    EXPECT_EQ(r.err.toStdString(), "mandelbrot-draw: cannot write a.png: No space left on device\n"
                     "mandelbrot-draw: cannot write new.png: No space left on device\n");
}

// The two ways of appending the picture to an open file: standard output
// named as a file, and standard output itself.
const char* const AppendingLines[] = {"-o /dev/stdout >> log", "-o - >> log"};

QByteArray appendFailure(const QString& line, const QByteArray& reason)
{
    // "-o -" occurs in the second of the lines and not in "-o /dev/stdout", where a slash follows
    // the blank. Standard output itself has its own message; named as a file, it is reported like
    // any target.
    return line.contains("-o -") ? "mandelbrot-draw: write error on standard output: " + reason + "\n"
                                 : "mandelbrot-draw: cannot write /dev/stdout: " + reason + "\n";
}

TEST_F(Driver, AFullDiskCutsAnAppendBackToWhereItBegan)
{
    if (!privateMountsWork())
        GTEST_SKIP() << "needs root and mount namespaces, to mount a small file system of its own";
    // Two pages: the log takes one, a filler the other, and the picture
    // needs more than what is left of the log's.
    for (const QString line : AppendingLines) {
        SCOPED_TRACE(line.toStdString());
        // mkdir -p, because the folder is still there when the second line is tried; the disk
        // mounted on it went with the first shell. The log's 14 bytes leave 4096 - 14 = 4082 in
        // its page, so part of the picture can be written before the disk is full.
        const Result r = runHere(
            "mkdir -p small && exec unshare -m sh -c '"
            "mount -t tmpfs -o size=8k tmpfs small && cd small && printf \"earlier lines\\n\" > log && "
            "head -c 4096 /dev/zero > filler && "
            "\"$D\" -1 0 -1 1 " + line + "; echo \"status $?\"; ls -A; cat log'");
        // The log is back to its 14 bytes, with no part of a picture after them.
        EXPECT_EQ(r.out, "status 1\nfiller\nlog\nearlier lines\n");
        EXPECT_EQ(r.err, appendFailure(line, "No space left on device"));
    }
}

TEST_F(Driver, AFileSizeLimitCutsAnAppendBackToWhereItBegan)
{
    // A limit of one block fails the append part way, as a full disk does,
    // with SIGXFSZ ignored or as it comes (then it ends the program, after
    // the log is cut back).
    const QByteArray earlier = "earlier lines\n";
    for (const QString line : AppendingLines) {
        for (const bool ignored : {true, false}) {
            SCOPED_TRACE(line.toStdString() + (ignored ? ", SIGXFSZ ignored" : ""));
            put("log", earlier);
            const Result r = runHere(QString("ulimit -c 0 && ulimit -f 1 && ") + (ignored ? "trap '' XFSZ && " : "")
                                     + "\"$D\" -1 0 -1 1 " + line + "; echo $?");
            // Ignored, the signal leaves a failed write and the driver's own status 1. Otherwise
            // the signal ends the driver, and the shell prints 128 plus its number.
            EXPECT_EQ(r.out, ignored ? "1\n" : QByteArray::number(128 + SIGXFSZ) + "\n");
            // Where the signal ends the driver, the shell may say so in words of its own on
            // standard error, so the text is compared only in the other case.
            if (ignored) {
                EXPECT_EQ(r.err, appendFailure(line, "File too large"));
            }
            EXPECT_EQ(contentsOf(path("log")), earlier);
            EXPECT_EQ(files(), QStringList{"log"});
        }
    }
}

// A link whose target does not exist yet is followed to the place it names, and the file is made
// there, as the shell's ">" would do. The link itself must stay a link.
TEST_F(Driver, ADanglingLinksTargetIsMadeAndALoopIsRefused)
{
    struct Case {
        std::vector<std::pair<QString, QString>> links;  // name, where it points
        int status;
        QString made;  // the file the picture is in, or the reason
    };
    // "%1" stands for the case's folder and so makes an absolute link. A relative one counts from
    // the folder the link is in: out.png leads to sub/next, whose "../last.png" is last.png beside
    // out.png. The last case lacks the folder, not only the file.
    const Case cases[] = {
        {{{"out.png", "sub/new.png"}}, 0, "sub/new.png"},
        {{{"out.png", "%1/sub/new.png"}}, 0, "sub/new.png"},
        {{{"out.png", "sub/next"}, {"sub/next", "../last.png"}}, 0, "last.png"},
        {{{"out.png", "out.png"}}, 1, "Too many levels of symbolic links"},
        {{{"out.png", "sub/next"}, {"sub/next", "../out.png"}}, 1, "Too many levels of symbolic links"},
        {{{"out.png", "missing/new.png"}}, 1, "No such file or directory"},
    };
    for (const Case& c : cases) {
        // A folder for each case, since links and files left by one would change the next.
        QTemporaryDir folder;
        SCOPED_TRACE(c.made.toStdString());
        ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
        for (const auto& [name, to] : c.links)
            ASSERT_EQ(symlink(QFile::encodeName(QString(to).replace("%1", folder.path())).constData(),
                              QFile::encodeName(folder.filePath(name)).constData()), 0);
        const Result r = runDriverFromShell("cd '" + folder.path() + "' && exec \"$D\" -1 0 -1 1 -o out.png");
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            EXPECT_EQ(contentsOf(folder.filePath(c.made)), defaultPicture());
        } else {
            EXPECT_EQ(r.err, "mandelbrot-draw: cannot write out.png: " + c.made.toUtf8() + "\n");
        }
        for (const auto& [name, to] : c.links)
            EXPECT_EQ(QFile::symLinkTarget(folder.filePath(name)).isEmpty(), false) << name.toStdString();
        // Dangling links and loops are listed too, so out.png appears in each case. A file made in
        // sub is not in this folder; last.png is, and sorting puts it first.
        QStringList expected = {"out.png"};
        if (c.status == 0 && !c.made.contains('/'))
            expected.append(c.made);
        expected.sort();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), expected);
    }
}

TEST_F(Driver, ALinkPlantedInASharedFolderIsNotFollowed)
{
    if (!hasRootsPowers())
        GTEST_SKIP() << "needs root, to plant a link of another user's";
    // As in /tmp: a folder all may write, sticky; another user's link there
    // leads elsewhere: to a file of root's, to one not yet made, and, on the
    // way to the target, to a folder of root's.
    struct Case {
        QString link;    // in the shared folder, the other user's
        QString to;      // where it leads
        QString target;  // what -o names
    };
    // The first link leads to an existing file, the second to a name not yet there. In the last
    // two the link is a folder on the way. "shared/evil/../roots.png" follows evil to the folder
    // roots and then goes up from there, so it means the roots.png beside it and not a name in
    // shared.
    const Case cases[] = {
        {"out.png", path("roots.png"), "shared/out.png"},
        {"out.png", path("made.png"), "shared/out.png"},
        {"evil", path("roots"), "shared/evil/planted.png"},
        {"evil", path("roots"), "shared/evil/../roots.png"},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("roots"));
    ASSERT_EQ(chmod(raw("shared").constData(), 01777), 0);
    put("roots.png", "old picture");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        ASSERT_EQ(symlink(QFile::encodeName(c.to).constData(), raw("shared/" + c.link).constData()), 0);
        // lchown changes the link itself; chown would follow it and give root's file or folder
        // away.
        ASSERT_EQ(lchown(raw("shared/" + c.link).constData(), secondUser(), secondUser()), 0);
        const Result r = runDriver({"-1", "0", "-1", "1", "-o", path(c.target)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mandelbrot-draw: cannot write " + raw(c.target) + ": Permission denied\n");
        EXPECT_EQ(contentsOf(path("roots.png")), "old picture");
        EXPECT_EQ(files(), QStringList{"roots.png"});
        EXPECT_TRUE(QDir(path("roots")).isEmpty());
        // Only the link is there, so the refusal came without a replacement being left in the
        // shared folder.
        EXPECT_EQ(QDir(path("shared")).entryList(QDir::System | QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{c.link});
        // Root's own link there is followed.
        ASSERT_EQ(lchown(raw("shared/" + c.link).constData(), 0, 0), 0);
        // The same path with the link now root's own must work, which shows that the refusal came
        // from the link's owner and not from the path.
        const Result followed = runDriver({"-1", "0", "-1", "1", "-o", path(c.target)});
        EXPECT_EQ(followed.status, 0) << followed.err.toStdString();
        ASSERT_EQ(unlink(raw("shared/" + c.link).constData()), 0);
        // This run did write through the link, so whatever it changed or made is put back before
        // the next case looks.
        put("roots.png", "old picture");
        QFile::remove(path("made.png"));
        QFile::remove(path("roots/planted.png"));
    }
}

TEST_F(Driver, TheLongestLegalNamesAreWritten)
{
    // A name may have 255 bytes. A replacement called after its target with some characters added
    // would pass that limit for names this long, although the target itself is legal.
    for (const int length : {249, 252, 255}) {
        const QString name = QString(length - 4, 'n') + ".png";
        for (const char* old : {"", "old picture"}) {
            SCOPED_TRACE(std::to_string(length) + old);
            if (*old)
                put(name, old);
            const Result r = runDriver({"-1", "0", "-1", "1", "-o", path(name)});
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_EQ(contentsOf(path(name)), defaultPicture());
            EXPECT_EQ(files(), QStringList{name});
            QFile::remove(path(name));
        }
    }
    // 252 and the 4 of ".png" make 256, one byte over, so the system's refusal is what must be
    // told.
    const QString tooLong = QString(252, 'n') + ".png";
    const Result r = runDriver({"-1", "0", "-1", "1", "-o", path(tooLong)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.endsWith(": File name too long\n")) << r.err.toStdString();
    EXPECT_TRUE(files().isEmpty());
}

// Like the Ctrl-C test, for each signal in the list and with the wait status itself, so that the
// driver must be seen to end by the very signal it was sent.
TEST_F(Driver, ASignalDuringTheWriteLeavesTheTargetOldOrWhollyNewAndNothingBeside)
{
    struct Case {
        const char* target;  // new, a file, or a file with a second name
        const char* stopAt;
        int signal;
        int nth = 1;  // the second write to a file with two names: between its two parts
    };
    std::vector<Case> cases;
    // Every signal that ends a program by default and can be held, and
    // SIGKILL, which cannot.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGKILL}) {
        for (const char* target : {"new", "file", "linked"})
            for (const char* stopAt : {"write", "fsync"})
                cases.push_back({target, stopAt, signal});
        cases.push_back({"linked", "write", signal, 2});
    }
    const QByteArray old = "old picture";
    const bool unnamed = platform::makesUnnamedFiles(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.stopAt + " " + std::to_string(c.nth) + " " + strsignal(c.signal));
        const bool inPlace = std::string(c.target) == "linked";
        QStringList names;
        if (std::string(c.target) != "new") {
            put("t.png", old);
            names.append("t.png");
        }
        if (inPlace) {
            ASSERT_EQ(link(raw("t.png").constData(), raw("u.png").constData()), 0);
            names.append("u.png");
        }
        QStringList whileStopped;
        const int status = platform::runStopped(dir.path(), {"-1", "0", "-1", "1", "-o", "t.png"},
                                      {.at = c.stopAt, .signal = c.signal, .nth = c.nth}, [&] { whileStopped = files(); });
        // Ended by the signal, not by an exit with a status: a shell or a script that started the
        // driver can then tell what happened.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        // Stopped inside the replacement, in a file beside the target that
        // has no name where the folder makes unnamed files; or in the target.
        EXPECT_EQ(whileStopped.size(), names.size() + (inPlace || unnamed ? 0 : 1))
            << whileStopped.join(' ').toStdString();
        const QStringList after = files();
        if (c.signal == SIGKILL && !unnamed && !inPlace) {
            continue;  // the file beside stays: what the manual says of such folders
        }
        EXPECT_TRUE(after == names || (std::string(c.target) == "new" && after == QStringList{"t.png"}))
            << after.join(' ').toStdString();
        for (const QString& name : after) {
            const QByteArray contents = contentsOf(path(name));
            // In place, SIGKILL may leave any part of the new picture.
            if (!(inPlace && c.signal == SIGKILL)) {
                EXPECT_TRUE(contents == defaultPicture() || (contents == old && !names.isEmpty()))
                    << name.toStdString() << ": " << contents.size() << " bytes";
            }
            // Both names lead to one file, so they agree even where SIGKILL left it half written.
            EXPECT_EQ(contents, contentsOf(path(after.front())));
        }
        for (const QString& name : files())
            QFile::remove(path(name));
    }
}

// Looking at a name first and opening it afterwards leaves a moment in which it can change. The
// driver is held in that moment, so the swap comes at the same point in each run.
TEST_F(Driver, ANameSwappedBeforeItIsOpenedIsDecidedAsFound)
{
    if (!hasRootsPowers())
        GTEST_SKIP() << "needs root, and another user to swap the name";
    // The other user's name in a shared folder becomes, just before the
    // driver opens it, their link to a file of root's: whatever it was a
    // moment before, the link is what is opened, and it is not followed.
    struct Case {
        const char* before;  // what the name was when the driver began
        bool twoNames;
    };
    // A file with two names would be written in place and one with a single name replaced, so both
    // ways of writing meet the swapped name.
    const Case cases[] = {{"their file with two names", true}, {"their file", false}};
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared"));
    ASSERT_EQ(chmod(raw("shared").constData(), 01777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        put("roots.png", "old picture");
        put("shared/out.png", "their picture");
        ASSERT_EQ(lchown(raw("shared/out.png").constData(), secondUser(), secondUser()), 0);
        if (c.twoNames) {
            ASSERT_EQ(link(raw("shared/out.png").constData(), raw("shared/second.png").constData()), 0);
        }
        // Stopped where a name ending in "out.png" is opened. The signal is 0, so none is sent,
        // and the driver simply goes on after the swap.
        const int status = platform::runStopped(dir.path(), {"-1", "0", "-1", "1", "-o", "shared/out.png"}, {"open", 0, "out.png"},
                                      [&] {
                                          ASSERT_EQ(unlink(raw("shared/out.png").constData()), 0);
                                          ASSERT_EQ(symlink(raw("roots.png").constData(), raw("shared/out.png").constData()), 0);
                                          // The new link belongs at first to root, whose links are
                                          // followed; given to the other user, it must be refused.
                                          ASSERT_EQ(lchown(raw("shared/out.png").constData(), secondUser(), secondUser()), 0);
                                      });
        // An ordinary exit with 1, with the contents of root's file unchanged.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        EXPECT_EQ(contentsOf(path("roots.png")), "old picture");
        QFile::remove(path("shared/out.png"));
        QFile::remove(path("shared/second.png"));
    }
}

TEST_F(Driver, AFailedAppendTakesBackOnlyItsOwnBytes)
{
    // Another writer (a logger) adds a line to the log the picture is
    // appended to, while the driver waits before its write, which then fails
    // at a file-size limit: the logger's line stays.
    const QByteArray earlier = "earlier lines\n";
    const QByteArray logged = "a logger's line\n";
    for (const char* target : {"/dev/stdout", "-"}) {
        SCOPED_TRACE(target);
        put("log", earlier);
        // The limit holds for the driver alone, not for the logger, which is the test itself. The
        // log has 14 bytes and the logger adds 16, so the driver can add 1024 - 30 = 994 before
        // its write fails. It must cut back to 30: going back to 14 would take the logger's line
        // too.
        const int status = platform::runStopped(dir.path(), {"-1", "0", "-1", "1", "-o", target},
                                      {.at = "write", .fileSizeLimit = 1024, .appendTo = raw("log")}, [&] {
                                          // Opened for appending, so the line goes to the end of
                                          // the log as it is at that moment.
                                          const int log = open(raw("log").constData(), O_WRONLY | O_APPEND);
                                          ASSERT_EQ(write(log, logged.constData(), logged.size()), logged.size());
                                          close(log);
                                      });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        EXPECT_EQ(contentsOf(path("log")), earlier + logged);
    }
}

TEST_F(Driver, NoFreeDescriptorForStandardOutputIsTold)
{
    // Every descriptor in use when the driver takes its own of standard
    // output: the system's reason, as for any failure to write there.
    const QByteArray earlier = "earlier lines\n";
    for (const char* target : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(target);
        put("log", earlier);
        // The callback has nothing to do: runStopped() itself lowers the limit of open files while
        // the driver is stopped at its dup. Errors go to a file here, since they would otherwise
        // be lost in /dev/null.
        const int status = platform::runStopped(
            dir.path(), DefaultView + QStringList{"-o", target},
            {.at = "dup", .appendTo = raw("log"), .noFreeDescriptor = true, .errorsTo = raw("err")}, [] {});
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        // Built by the same helper as for a full disk, since "-" and "/dev/stdout" are worded
        // differently here too.
        const QByteArray told = appendFailure(QString("-o ") + target, "Too many open files");
        // Its one line, the last: a Qt with a logging rules file (Debian
        // unstable's) first says that it could not open that either.
        const QByteArray err = contentsOf(path("err"));
        EXPECT_TRUE(err.endsWith(told) && err.count("mandelbrot-draw: ") == 1) << err.toStdString();
        EXPECT_EQ(contentsOf(path("log")), earlier);
    }
}

// A rename onto a mount point is refused by the system, so the driver has to fall back to writing
// the mounted file itself and still succeed without a message.
TEST_F(Driver, ATargetThatCannotBeRenamedOverIsWrittenInPlace)
{
    if (!privateMountsWork())
        GTEST_SKIP() << "needs root and mount namespaces, to mount over the target";
    // A file mounted over the target's name, from the same file system and
    // from another: no rename can replace it, so it is written in place.
    struct Case {
        const char* from;
        const char* mount;
        bool bindsElsewhere;  // the test's file "elsewhere" is what is mounted
    };
    // In the first case the mounted file is the test's own "elsewhere", which must hold the
    // picture afterwards. In the second it lies on a tmpfs that goes with the namespace, so
    // "elsewhere" must be untouched.
    const Case cases[] = {
        {"the same file system", "printf \"old picture\" > a.png && mount --bind ../elsewhere a.png", true},
        {"another file system", "mkdir other && mount -t tmpfs tmpfs other && printf \"old picture\" > other/b && "
                                "printf \"old picture\" > a.png && mount --bind other/b a.png", false},
    };
    put("expected.png", defaultPicture());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        put("elsewhere", "old picture");
        // The word after the inner script becomes its $0, which brings the path of the expected
        // picture in without quoting it inside the script. cmp -s prints nothing and "whole"
        // follows only where the files are equal; it runs inside the namespace, where the mounted
        // file can still be read.
        const Result r = runHere(QString("mkdir -p in && cd in && exec unshare -m sh -c '") + c.mount
                                 + " && \"$D\" -1 0 -1 1 -o a.png; echo \"status $?\"; cmp -s a.png \"$0\" && echo whole' '"
                                 + path("expected.png") + "'");
        EXPECT_EQ(r.out, "status 0\nwhole\n");
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_EQ(contentsOf(path("elsewhere")), c.bindsElsewhere ? defaultPicture() : "old picture");
        // The next case starts from an empty "in"; otherwise its a.png and folders would already
        // be there.
        QDir(path("in")).removeRecursively();
    }
}

TEST_F(Driver, AReplacedFileKeepsItsAclAndExtendedAttributes)
{
    // What the shell's ">" keeps, since it writes the same file: an ACL
    // entry (and the mask in the group bits, never the group's own entry
    // widened) and an extended attribute.
    put("a.png", "old picture");
    const QByteArray name = raw("a.png");
    ASSERT_EQ(chmod(name.constData(), 0640), 0);
    acl_t acl = acl_from_text("u::rw-,u:65534:rw-,g::r--,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    // Each of the two is tried on its own and checked only where it could be set, so a file system
    // with just one of them still tests that one.
    const bool aclsHere = acl_set_file(name.constData(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    const bool attributesHere = setxattr(name.constData(), "user.mbdraw", "kept", 4, 0) == 0;
    if (!aclsHere && !attributesHere)
        GTEST_SKIP() << "the test's folder has neither ACLs nor extended attributes";
    // Reads the list afresh at each call as text, so that two states can be compared as strings.
    // No list gives an empty string.
    const auto aclText = [&] {
        acl_t now = acl_get_file(name.constData(), ACL_TYPE_ACCESS);
        char* text = now ? acl_to_any_text(now, nullptr, ',', TEXT_ABBREVIATE) : nullptr;
        const std::string result = text ? text : "";
        acl_free(text);
        acl_free(now);
        return result;
    };
    const std::string aclBefore = aclText();
    // Taken after the ACL is set, since the mask then shows in the group bits: with m::rw- the
    // mode reads 0660 and no longer 0640. A replacement that copied the mode alone would give the
    // group itself write permission.
    const mode_t modeBefore = statusOf("a.png").st_mode & 07777;
    const ino_t inode = statusOf("a.png").st_ino;
    const Result r = runDriver({"-1", "0", "-1", "1", "-o", path("a.png")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_NE(statusOf("a.png").st_ino, inode) << "not replaced, so nothing shown";
    EXPECT_EQ(contentsOf(path("a.png")), defaultPicture());
    EXPECT_EQ(statusOf("a.png").st_mode & 07777, modeBefore);
    if (aclsHere) {
        EXPECT_EQ(aclText(), aclBefore);
    }
    if (attributesHere) {
        char value[16] = {};
        // The value was stored as four bytes without an ending zero. The buffer is zeroed
        // beforehand, so it can be compared as a string.
        EXPECT_EQ(getxattr(name.constData(), "user.mbdraw", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
}

#endif // _WIN32

} // namespace
