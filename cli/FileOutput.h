#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace cli {

namespace fs {
struct Target;
// errno, or Windows' GetLastError(); 0 for none.
using Error = unsigned long;
}

// The file that -o names, opened once when the object is made; what becomes
// of it (refused, replaced, written in place) is decided from what was
// opened, by the rules of mandelbrot-draw(1), "-o FILE".
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();

    // "-", or a name of the file that standard output is.
    bool isStandardOutput() const;
    // Puts `bytes` there, all or nothing; the system's reason on failure,
    // empty on success. A failure on "-" is told by closeStandardOutput.
    std::string write(std::string_view bytes);

private:
    bool dash_;
    std::unique_ptr<fs::Target> target_;
    fs::Error refused_;  // the reason it could not be opened, 0 if it was
};

// Flushes and closes standard output, as the last thing before exiting, and
// returns the reason when anything written there was lost, empty otherwise.
std::string closeStandardOutput();

} // namespace cli
