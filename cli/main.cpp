#include "DriverOptions.h"
#include "DriverWindow.h"

#include "Draw.h"
#include "EntryErrors.h"
#include "ErrorBoxText.h"
#include "SurfaceImage.h"

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QSaveFile>

#include <cstdio>
#include <string>

namespace {

// Writes the PNG beside the target and renames it over, so that a failed run
// leaves no partial or changed file.
bool writePng(const QImage& image, const std::string& path, QString& error)
{
    if (path == "-") {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || !image.save(&out, "PNG")) {
            error = out.errorString();
            return false;
        }
        return true;
    }
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

int run(const cli::DrawRequest& request)
{
    const std::string separator = QLocale::system().decimalPoint().toStdString();
    cli::DriverWindow window(request.entries, request.printProgress ? stdout : nullptr);
    try {
        for (long n = 0; n < request.repeat; ++n)
            fractal::draw(window, separator);
    } catch (const fractal::EntryError& e) {
        std::fprintf(stderr, "%s\n", fractal::errorBoxText(e.what()).c_str());
        return 1;
    }
    if (request.outputPath) {
        QString error;
        if (!writePng(toImage(window.surface()), *request.outputPath, error)) {
            std::fprintf(stderr, "mandelbrot-draw: cannot write %s: %s\n", request.outputPath->c_str(),
                         error.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const cli::ParsedCommand command = cli::parseCommandLine(argc, argv);
    if (const auto* request = std::get_if<cli::DrawRequest>(&command))
        return run(*request);
    if (std::holds_alternative<cli::ShowHelp>(command)) {
        std::fputs(cli::HelpText, stdout);
        return 0;
    }
    if (std::holds_alternative<cli::ShowVersion>(command)) {
        std::printf("mandelbrot-draw %s\n", MANDELBROT_VERSION);
        return 0;
    }
    std::fprintf(stderr, "mandelbrot-draw: %s\n%sTry 'mandelbrot-draw --help' for more.\n",
                 std::get<cli::UsageError>(command).reason.c_str(), cli::UsageText);
    return 2;
}
