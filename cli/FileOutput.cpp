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
using fs::HeldEndings;
using fs::Target;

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

// As mandelbrot-draw(1) says of "written in place". Where the file does not
// append, the part past the old end goes first, so that a failure leaves the
// old length and bytes.
Error writeInPlace(Target& target, bool wholeFile, std::string_view bytes)
{
    const Handle& file = target.file;
    if (!target.regular)
        return writeAll(file, bytes);
    if (wholeFile)
        fs::lockForRewrite(file);
    fs::FileState old;
    if (const Error error = fs::stateOf(file, old); error != 0)
        return error;
    const HeldEndings held;
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t start = wholeFile ? 0 : old.appends ? old.size : old.position;
    if (const Error error = fs::reserve(file, start, size); error != 0)
        return error;
    if (held.arrived())
        return fs::Interrupted;
    // Never below what another writer added since.
    const auto takeBack = [&](Error error, std::int64_t end, std::int64_t length) {
        fs::FileState now;
        if (fs::stateOf(file, now) == 0 && now.size == end && end > length)
            fs::setLength(file, length);
        return error;
    };
    if (old.appends) {
        // The first write tells where our bytes begin; the file still ends
        // with them only while no other writer's came after them.
        std::size_t written = 0;
        fs::FileState after;
        Error error = fs::writeAt(file, bytes, -1, written);
        if (error == 0)
            error = fs::stateOf(file, after);
        if (error != 0)
            return error;
        const std::int64_t begin = after.position - static_cast<std::int64_t>(written);
        std::int64_t done = static_cast<std::int64_t>(written);
        error = writeAll(file, bytes.substr(written), -1, &done);
        return error != 0 ? takeBack(error, begin + done, begin) : fs::sync(file);
    }
    const std::int64_t over = std::clamp<std::int64_t>(old.size - start, 0, size);
    const std::int64_t from = start + over;
    std::int64_t done = 0;
    if (const Error error = writeAll(file, bytes.substr(static_cast<std::size_t>(over)), from, &done); error != 0)
        return takeBack(error, from + done, old.size);
    if (const Error error = writeAll(file, bytes.substr(0, static_cast<std::size_t>(over)), start); error != 0)
        return takeBack(error, start + size, std::max(old.size, start));
    Error error = 0;
    if (!wholeFile)
        error = fs::setPosition(file, start + size);
    else if (size < old.size)
        error = fs::setLength(file, size);
    return error != 0 ? error : fs::sync(file);
}

Error replace(Target& target, std::string_view bytes)
{
    const HeldEndings held;
    Error error = fs::makeBeside(target);
    if (error != 0)
        return error;
    error = writeAll(target.beside, bytes);
    if (error == 0 && target.kind == Target::Kind::Named)
        error = fs::keepMetadata(target);
    if (error == 0)
        error = fs::sync(target.beside);
    if (error == 0 && held.arrived())
        error = fs::Interrupted;
    if (error == 0)
        error = fs::putInPlace(target);
    if (error != 0)
        fs::discard(target);
    return error;
}

Error writeTarget(Target& target, std::string_view bytes)
{
    if (target.kind == Target::Kind::Open)
        return writeInPlace(target, false, bytes);
    const bool named = target.kind == Target::Kind::Named;
    if (named && (!target.regular || target.mustStay))
        return writeInPlace(target, true, bytes);
    const Error error = replace(target, bytes);
    return named && target.mustStay ? writeInPlace(target, true, bytes) : error;
}

} // namespace

OutputFile::OutputFile(const std::string& path) : dash_(path == "-"), target_(std::make_unique<Target>())
{
    refused_ = dash_ ? fs::openStandardOutput(*target_) : fs::openTarget(path, *target_);
}

OutputFile::~OutputFile() = default;

bool OutputFile::isStandardOutput() const
{
    return dash_ || (target_->kind == Target::Kind::Open && fs::isStandardOutput(target_->file));
}

std::string OutputFile::write(std::string_view bytes)
{
    // What was printed before the picture goes first.
    Error error = refused_;
    if (error == 0 && target_->kind == Target::Kind::Open && std::fflush(stdout) != 0)
        error = fs::lastError();
    if (error == 0)
        error = writeTarget(*target_, bytes);
    if (dash_ && error != 0 && standardOutputError == 0)
        standardOutputError = error;
    if (error == 0)
        return {};
    const std::string reason = fs::reasonOf(error);
    if (target_->kept.empty())
        return reason;
    return reason + " (the old file is no longer there; the new picture is kept as " + target_->kept + ")";
}

// As coreutils' close_stdout: a standard output that was closed from the
// start is no failure when nothing was to be written there.
std::string closeStandardOutput()
{
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && standardOutputError == 0)
        standardOutputError = fs::lastError();
    errno = 0;
    if (std::fclose(stdout) != 0 && standardOutputError == 0 && errno != EBADF)
        standardOutputError = fs::lastError();
    return standardOutputError == 0 ? std::string() : fs::reasonOf(standardOutputError);
}

} // namespace cli
