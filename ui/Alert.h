#pragma once

class QWidget;

// Tells assistive technology that `box`, just shown, is an alert to be read
// out at once. On Windows, UI Automation's system alert for the box's
// window, which Qt does not raise itself; elsewhere Qt's alert event (an
// AT-SPI reader reads an alert by its role as it is shown).
void raiseAlert(QWidget* box);
