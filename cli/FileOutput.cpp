#include "FileOutput.h"
#include "FileOutput_p.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

// The policy, as qsavefile.cpp keeps it apart from its platforms: one
// decision from what was opened, then one writer per outcome.

namespace cli {

namespace {

using fs::Error;
using fs::Handle;
using fs::Target;

// While it lives, the ending signals or console events wait.
class HeldEndings {
public:
    HeldEndings() { fs::holdEndings(); }
    HeldEndings(const HeldEndings&) = delete;
    HeldEndings& operator=(const HeldEndings&) = delete;
    ~HeldEndings() { fs::releaseEndings(); }
    bool arrived() const { return fs::endingsArrived(); }
};

// The reason of the first failed write to standard output, 0 for none yet.
Error standardOutputError = 0;

// Every byte; `done` counts those that went.
Error writeAll(const Handle& file, std::string_view bytes, std::int64_t offset = -1, std::int64_t* done = nullptr)
{
    while (!bytes.empty()) {
        std::size_t written = 0;
        if (const Error error = fs::writeAt(file, bytes, offset, written); error != 0)
            return error;
        bytes.remove_prefix(written);
        if (offset >= 0)
            offset += static_cast<std::int64_t>(written);
        if (done)
            *done += static_cast<std::int64_t>(written);
    }
    return 0;
}

// A device, FIFO or pipe gets the bytes as they come, ending signals free,
// since such a write may wait for a reader for ever. A file on a disk gets
// room for them first, and is written with the ending signals held. Where it
// appends, the picture goes in one call, and a failure takes back only those
// bytes, and only while the file still ends with them; elsewhere the part
// past the old end goes first, so that a failure leaves the old length and
// bytes.
Error writeInPlace(Target& target, bool wholeFile, std::string_view bytes)
{
    const Handle& file = target.file;
    if (!target.regular)
        return writeAll(file, bytes);
    fs::FileState old;
    if (const Error error = (wholeFile ? fs::lockForRewrite(file) : 0); error != 0)
        return error;
    if (const Error error = fs::stateOf(file, old); error != 0)
        return error;
    const HeldEndings held;
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t start = wholeFile ? 0 : old.appends ? old.size : old.position;
    if (const Error error = fs::reserve(file, start, size); error != 0)
        return error;
    if (held.arrived())
        return fs::interrupted();
    // Cut back to `length` only while the file still ends at `end`, where
    // our bytes end: never below what another writer added since.
    const auto takeBack = [&](Error error, std::int64_t end, std::int64_t length) {
        fs::FileState now;
        if (fs::stateOf(file, now) == 0 && now.size == end && end > length)
            fs::setLength(file, length);
        return error;
    };
    if (old.appends) {
        // The whole picture in one call; after a short one (a limit), the
        // next call tells why. Taken back only while our bytes are one run
        // at the end of the file.
        std::int64_t begin = -1;
        std::int64_t end = -1;
        bool oneRun = true;
        Error error = 0;
        for (std::string_view rest = bytes; !rest.empty() && error == 0;) {
            std::size_t written = 0;
            fs::FileState after;
            error = fs::writeAt(file, rest, -1, written);
            if (error == 0)
                error = fs::stateOf(file, after);
            if (error != 0)
                break;
            const std::int64_t at = after.position - static_cast<std::int64_t>(written);
            oneRun = oneRun && (begin < 0 || at == end);
            begin = begin < 0 ? at : begin;
            end = after.position;
            rest.remove_prefix(written);
        }
        if (error != 0)
            return oneRun && begin >= 0 ? takeBack(error, end, begin) : error;
        return fs::sync(file);
    }
    const std::int64_t over = std::clamp<std::int64_t>(old.size - start, 0, size);
    const std::int64_t from = start + over;
    std::int64_t done = 0;
    if (const Error error = writeAll(file, bytes.substr(static_cast<std::size_t>(over)), from, &done); error != 0)
        return takeBack(error, from + done, old.size);
    if (const Error error = writeAll(file, bytes.substr(0, static_cast<std::size_t>(over)), start); error != 0)
        return takeBack(error, start + size, std::max(old.size, start));
    if (wholeFile && size < old.size)
        if (const Error error = fs::setLength(file, size); error != 0)
            return error;
    if (!wholeFile)
        if (const Error error = fs::setPosition(file, start + size); error != 0)
            return error;
    return fs::sync(file);
}

enum class Replaced { Done, Failed, NotHere };

// Written in full into a new file beside the target, given what the target
// keeps, synced, and put at its name in one step, with the ending signals
// held throughout, so that a stop leaves the target old or wholly new.
// NotHere when the folder or the system will not have the target replaced.
Replaced replace(Target& target, std::string_view bytes, Error& error)
{
    const HeldEndings held;
    fs::Beside beside;
    bool notHere = false;
    error = fs::makeBeside(target, beside, notHere);
    if (error != 0)
        return notHere && target.kind == Target::Kind::Named ? Replaced::NotHere : Replaced::Failed;
    error = writeAll(beside.file, bytes);
    if (error == 0 && target.kind == Target::Kind::Named && fs::keepMetadata(target, beside) != 0) {
        fs::discard(target, beside);
        return Replaced::NotHere;
    }
    if (error == 0)
        error = fs::sync(beside.file);
    if (error == 0 && held.arrived())
        error = fs::interrupted();
    if (error == 0)
        error = fs::putInPlace(target, beside, notHere);
    if (error == 0)
        return Replaced::Done;
    fs::discard(target, beside);
    return notHere ? Replaced::NotHere : Replaced::Failed;
}

Error writeTarget(Target& target, std::string_view bytes)
{
    switch (target.kind) {
    case Target::Kind::Refused:
        return target.error;
    case Target::Kind::Open:
        return writeInPlace(target, false, bytes);
    case Target::Kind::Named:
        if (!target.regular || target.mustStay)
            return writeInPlace(target, true, bytes);
        break;
    case Target::Kind::Missing:
        break;
    }
    Error error = 0;
    if (replace(target, bytes, error) == Replaced::NotHere)
        return writeInPlace(target, true, bytes);
    return error;
}

} // namespace

namespace fs {

Handle& Handle::operator=(Handle&& other) noexcept
{
    if (this != &other) {
        close();
        value_ = std::exchange(other.value_, None);
        lent_ = other.lent_;
    }
    return *this;
}

Error Handle::close()
{
    const std::intptr_t value = std::exchange(value_, None);
    return value == None || lent_ ? 0 : closeHandle(value);
}

} // namespace fs

OutputFile::OutputFile(const std::string& path)
    : dash_(path == "-"),
      target_(std::make_unique<Target>(dash_ ? fs::openStandardOutput() : fs::openTarget(path)))
{
}

OutputFile::~OutputFile() = default;

bool OutputFile::isStandardOutput() const
{
    return dash_ || (target_->kind == Target::Kind::Open && fs::sameFile(target_->file, fs::openStandardOutput().file));
}

std::string OutputFile::write(std::string_view bytes)
{
    // What was printed before the picture goes first.
    Error error = target_->kind == Target::Kind::Open && std::fflush(stdout) != 0 ? fs::lastError() : 0;
    if (error == 0)
        error = writeTarget(*target_, bytes);
    if (dash_ && error != 0 && standardOutputError == 0)
        standardOutputError = error;
    return error == 0 ? std::string() : fs::reasonOf(error);
}

// As coreutils' close_stdout: a standard output that was closed from the
// start is no failure when nothing was to be written there.
std::string closeStandardOutput()
{
    errno = 0;
    bool lost = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (lost && standardOutputError == 0)
        standardOutputError = fs::lastError();
    errno = 0;
    if (std::fclose(stdout) != 0 && !lost && standardOutputError == 0 && errno != EBADF) {
        standardOutputError = fs::lastError();
        lost = true;
    }
    if (!lost && standardOutputError == 0)
        return {};
    return standardOutputError ? fs::reasonOf(standardOutputError) : std::string("write error");
}

} // namespace cli
