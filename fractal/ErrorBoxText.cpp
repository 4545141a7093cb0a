#include "ErrorBoxText.h"

namespace fractal {

std::string errorBoxText(std::string message)
{
    // Bytes compare unsigned, so any non-ASCII last character (UTF-8 bytes >= 0x80) sorts after '.'.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

} // namespace fractal
