/*
 * Ends the sentence that helpText begins, naming the locale's variables.
 */
#include "DecimalSeparatorHelp.h"

namespace cli {

const char* const DecimalSeparatorSource = "separator of the user's locale (LC_ALL, LC_NUMERIC, LANG).";

} // namespace cli
