/*
 * Checks which messages gain a closing full stop for the error box, and which stay as they are.
 */
#include "ErrorBoxText.h"

#include <gtest/gtest.h>

// In UTF-8 the Cyrillic message ends in a byte above 0x7F, which sorts after the stop only when
// compared as unsigned.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersThatSortAfterIt)
{
    const std::pair<std::string, std::string> cases[] = {
        {"'abc' is not a valid floating point value", "'abc' is not a valid floating point value."},
        {"Floating point overflow", "Floating point overflow."},
        {"ends in a stop.", "ends in a stop."},
        {"ends in a comma,", "ends in a comma,"},
        {"ends in a digit 7", "ends in a digit 7."},
        {"'x '", "'x '"},
        {"dash -", "dash -"},
        {"slash /", "slash /."},
        {"кириллица", "кириллица."},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(fractal::errorBoxText(message), shown);
}
