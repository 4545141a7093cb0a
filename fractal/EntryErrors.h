#pragma once

#include <stdexcept>
#include <string>

namespace fractal {

// Why an entry was refused. The message is what the user is shown.
class EntryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text is not a number of the accepted form.
class ConversionError : public EntryError {
public:
    explicit ConversionError(const std::string& text)
        : EntryError("'" + text + "' is not a valid floating point value") {}
};

// The number is too large for a double.
class FloatOverflowError : public EntryError {
public:
    FloatOverflowError() : EntryError("Floating point overflow") {}
};

} // namespace fractal
