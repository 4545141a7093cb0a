#pragma once

namespace cli {

// The help's line on where the decimal separator of the four values comes
// from, in the words of the platform's users: the locale's environment
// variables on Linux and the like, the regional settings on Windows.
extern const char* const DecimalSeparatorSource;

} // namespace cli
