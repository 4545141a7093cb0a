/*
 * Ends the sentence that helpText begins, naming the Windows settings.
 */
#include "DecimalSeparatorHelp.h"

namespace cli {

const char* const DecimalSeparatorSource =
    "separator of Windows' regional settings (Settings, Time & language, Region).";

} // namespace cli
