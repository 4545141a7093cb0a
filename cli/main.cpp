/*
 * Turns the command line into a drawing, the help text, the version or a usage error, and into the
 * exit status: 0 for success, 1 for a refused entry or failed output, 2 for wrong usage. A drawing
 * goes from run() through fractal::draw into the window's surface, and from there as PNG bytes to
 * the output. Except for a usage error found in main(), the status passes through
 * closingStandardOutput() last, where a failed close can still change it.
 */
#include "CommandLine.h"
#include "DriverOptions.h"
#include "DriverWindow.h"
#include "FileOutput.h"

#include "Draw.h"
#include "EntryErrors.h"
#include "ErrorBoxText.h"
#include "SurfaceImage.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int usageError(const std::string& reason)
{
    std::fprintf(stderr, "mandelbrot-draw: %s\n%sTry 'mandelbrot-draw --help' for more.\n", reason.c_str(), cli::UsageText);
    return 2;
}

int run(const cli::DrawRequest& request)
{
    // Opened before the draw, so that what is decided is what was opened.
    std::optional<cli::OutputFile> output;
    if (request.outputPath)
        output.emplace(*request.outputPath);
    if (request.printProgress && output && output->isStandardOutput())
        return usageError("--progress and -o " + *request.outputPath + " both write to standard output");
    // The entries are read with the user's own separator: where it is a comma, "-0,75" is a number
    // and "-0.75" is refused.
    const std::string separator = QLocale::system().decimalPoint().toStdString();
    cli::DriverWindow window(request.entries, request.printProgress ? stdout : nullptr);
    try {
        // Each pass draws the same entries over the same surface. A refused entry leaves the loop
        // and returns before output->write() is reached.
        for (long n = 0; n < request.repeat; ++n)
            fractal::draw(window, separator);
    } catch (const fractal::EntryError& e) {
        std::fprintf(stderr, "%s\n", fractal::errorBoxText(e.what()).c_str());
        return 1;
    }
    if (output) {
        const QByteArray png = pngOf(toImage(window.surface()));
        const std::string reason = output->write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
        if (reason.empty())
            return 0;
        // Standard output's failure is told on closing it.
        if (*request.outputPath != "-")
            std::fprintf(stderr, "mandelbrot-draw: cannot write %s: %s\n", request.outputPath->c_str(), reason.c_str());
        return 1;
    }
    return 0;
}

// Standard output is checked once, at the end, as the standard tools do: a
// full disk or a closed pipe there is a failure, never a silent success.
int closingStandardOutput(int status)
{
    // A failed close replaces even a status of 2 with 1.
    const std::string reason = cli::closeStandardOutput();
    if (reason.empty())
        return status;
    std::fprintf(stderr, "mandelbrot-draw: write error on standard output: %s\n", reason.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = cli::commandLineArguments(argc, argv);
    // These point into the strings of `arguments`, which must stay alive and unchanged while the
    // command is parsed.
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(argument.c_str());
    const cli::ParsedCommand command = cli::parseCommandLine(static_cast<int>(pointers.size()), pointers.data());
    if (const auto* request = std::get_if<cli::DrawRequest>(&command))
        return closingStandardOutput(run(*request));
    if (std::holds_alternative<cli::ShowHelp>(command)) {
        std::fputs(cli::helpText().c_str(), stdout);
        return closingStandardOutput(0);
    }
    if (std::holds_alternative<cli::ShowVersion>(command)) {
        std::printf("mandelbrot-draw %s\n", MANDELBROT_VERSION);
        return closingStandardOutput(0);
    }
    // std::get throws std::bad_variant_access for any other alternative, so a new kind of command
    // needs its own test above.
    return usageError(std::get<cli::UsageError>(command).reason);
}
