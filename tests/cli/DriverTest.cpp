#include "ColourValue.h"
#include "SurfaceImage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Result {
    int status;
    QByteArray out;
    QByteArray err;
};

Result runDriver(const QStringList& args, const QString& locale = "C.UTF-8")
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", locale);
    process.setProcessEnvironment(env);
    process.start(DRIVER_PATH, args);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Runs the driver from a shell line, for what only a shell sets up: limits,
// redirections and file names that are not text. The driver is "$D".
Result runDriverFromShell(const QString& line)
{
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

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Driver : public testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    // The folder's names as the system holds them, bytes and all.
    std::vector<std::string> rawNames() const
    {
        std::vector<std::string> names;
        DIR* folder = opendir(QFile::encodeName(dir.path()).constData());
        while (dirent* entry = readdir(folder))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        closedir(folder);
        return names;
    }
    QTemporaryDir dir;
};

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
    EXPECT_EQ(files(), QStringList{"out.png"});
}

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
    const Case cases[] = {
        {{"-1", "abc", "-1", "1"}, "C.UTF-8", "'abc' is not a valid floating point value.\n"},
        {{"-1", "0", "1e400", "1"}, "C.UTF-8", "Floating point overflow.\n"},
        {{"-0.5", "0", "-1", "1"}, "de_DE.UTF-8", "'-0.5' is not a valid floating point value.\n"},
        {{"-1", "0", "<b>x</b>", "1"}, "C.UTF-8", "'<b>x</b>' is not a valid floating point value.\n"},
    };
    for (const auto& c : cases) {
        for (const QString& target : {path("keep.png"), path("new.png")}) {
            const Result r = runDriver(c.entries + QStringList{"-o", target}, c.locale);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.message);
            EXPECT_TRUE(r.out.isEmpty());
        }
    }
    EXPECT_EQ(files(), QStringList{"keep.png"});
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "old contents");
}

TEST_F(Driver, ReadsTheLocalesDecimalSeparator)
{
    const Result comma = runDriver({"-1", "-0,5", "-1", "1", "-o", path("comma.png")}, "de_DE.UTF-8");
    const Result stop = runDriver({"-1", "-0.5", "-1", "1", "-o", path("stop.png")}, "en_US.UTF-8");
    ASSERT_EQ(comma.status, 0) << comma.err.toStdString();
    ASSERT_EQ(stop.status, 0) << stop.err.toStdString();
    EXPECT_EQ(QImage(path("comma.png")), QImage(path("stop.png")));
}

TEST_F(Driver, ProgressRepeatAndStandardOutput)
{
    const Result progress = runDriver({"--progress", "-1", "0", "-1", "1"});
    ASSERT_EQ(progress.status, 0);
    const QList<QByteArray> lines = progress.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 151);
    EXPECT_EQ(lines.front(), "0");
    EXPECT_EQ(lines[1], "1");
    EXPECT_EQ(lines[2], "1");
    EXPECT_EQ(lines.back(), "100");

    const Result once = runDriver({"-o", "-", "--", "-1", "0", "-1", "1"});
    const Result thrice = runDriver({"--repeat", "3", "-1", "0", "-1", "1", "-o", "-"});
    ASSERT_EQ(once.status, 0);
    ASSERT_EQ(thrice.status, 0);
    const QImage image = QImage::fromData(once.out, "PNG");
    ASSERT_EQ(image.size(), QSize(250, 250));
    EXPECT_EQ(image.pixel(75, 75), toQRgb(fractal::Navy));
    EXPECT_EQ(image, QImage::fromData(thrice.out, "PNG"));
}

TEST_F(Driver, StatusesForUsageHelpAndWriteFailures)
{
    struct Case {
        QStringList args;
        int status;
    };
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
        if (c.status == 2) {
            EXPECT_TRUE(r.err.contains("Usage: mandelbrot-draw")) << r.err.toStdString();
        }
        if (c.status == 0) {
            EXPECT_TRUE(r.out.startsWith("mandelbrot-draw") || r.out.startsWith("Usage:"));
        }
    }
    EXPECT_TRUE(files().isEmpty());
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
        const Result r = runDriverFromShell("cd '" + dir.path() + "' && ulimit -f 1 && trap '' XFSZ && exec \"$D\" -1 0 -1 1 -o " + name);
        EXPECT_EQ(r.status, 1) << name.toStdString();
        EXPECT_EQ(r.err, "mandelbrot-draw: cannot write " + name.toUtf8() + ": File too large\n");
    }
    EXPECT_EQ(contentsOf(path("old.png")), old);
    EXPECT_EQ(files(), QStringList{"old.png"});
}

TEST_F(Driver, StandardOutputWriteErrorsFail)
{
    const QStringList lines = {
        "\"$D\" -1 0 -1 1 -o - >/dev/full",
        "\"$D\" --progress -1 0 -1 1 >/dev/full",
        "\"$D\" --help >/dev/full",
        "\"$D\" --version >/dev/full",
    };
    for (const QString& line : lines) {
        const Result r = runDriverFromShell(line);
        EXPECT_EQ(r.status, 1) << line.toStdString();
        EXPECT_EQ(r.err, "mandelbrot-draw: write error on standard output: No space left on device\n")
            << line.toStdString();
    }
}

TEST_F(Driver, ATargetThatIsNotARegularFileIsWrittenInPlace)
{
    const Result expected = runDriver({"-1", "0", "-1", "1", "-o", "-"});
    ASSERT_EQ(expected.status, 0);

    ASSERT_EQ(mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    const Result viaFifo = runDriverFromShell("cd '" + dir.path() + "' && cat fifo & \"$D\" -1 0 -1 1 -o '" + path("fifo") + "'; s=$?; wait; exit $s");
    EXPECT_EQ(viaFifo.status, 0) << viaFifo.err.toStdString();
    EXPECT_EQ(viaFifo.out, expected.out);
    struct stat fifo {};
    ASSERT_EQ(lstat(QFile::encodeName(path("fifo")).constData(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
    EXPECT_EQ(files(), QStringList{"fifo"});
    ASSERT_EQ(unlink(QFile::encodeName(path("fifo")).constData()), 0);

    // A device: as root, a node of the null device made here, so that a
    // fault cannot replace the system's own /dev/null; otherwise that one,
    // which only root could replace.
    QByteArray device = "/dev/null";
    if (geteuid() == 0) {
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
    const Result r = runDriverFromShell("cd '" + dir.path() + "' && exec \"$D\" -1 0 -1 1 -o \"$(printf '\\377\\376.png')\"");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(rawNames(), std::vector<std::string>{"\xff\xfe.png"});
    for (const std::string& name : rawNames())
        unlink((QFile::encodeName(dir.path()).toStdString() + "/" + name).c_str());
}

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
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    EXPECT_EQ(QImage(path("shared.png")).size(), QSize(250, 250));
}

} // namespace
