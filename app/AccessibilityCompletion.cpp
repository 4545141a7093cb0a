#include "AccessibilityCompletion.h"

// The desktop's bridges (AT-SPI, UI Automation) pass everything on.
void completeAccessibility() {}
