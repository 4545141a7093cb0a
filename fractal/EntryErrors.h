#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace fractal {

// Why an entry was refused. The message is what the user is shown.
class EntryError : public std::runtime_error {
public:
    explicit EntryError(const std::string& message, std::size_t typedFrom = 0, std::size_t typedLength = 0)
        : std::runtime_error(message), message_(message), typedFrom_(typedFrom), typedLength_(typedLength) {}

    // The whole message. An entry may hold any character, a NUL among them,
    // where what() ends.
    const std::string& message() const { return message_; }

    // Where the entry's own text stands in the message, in bytes (a length
    // of 0 where it does not): a window shows that part apart from the rest,
    // so that nothing typed can change how the sentence around it reads.
    std::size_t typedFrom() const { return typedFrom_; }
    std::size_t typedLength() const { return typedLength_; }

private:
    std::string message_;
    std::size_t typedFrom_;
    std::size_t typedLength_;
};

// The text is not a number of the accepted form.
class ConversionError : public EntryError {
public:
    explicit ConversionError(const std::string& text)
        : EntryError("'" + text + "' is not a valid floating point value", 1, text.size()) {}
};

// The number is too large for a double.
class FloatOverflowError : public EntryError {
public:
    FloatOverflowError() : EntryError("Floating point overflow") {}
};

} // namespace fractal
