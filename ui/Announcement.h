#pragma once

#include <QString>

class QWidget;

// Tells a screen reader what happened away from the focus, such as a draw
// that has ended, without moving the focus: `what` first, then `details`.
// Screen readers speak what happens to the focused control, and little else.
// Qt from 6.8 on sends an announcement; before that, a notification that
// appears afresh with each message is what they speak. It takes no room, no
// input and no place in the tab order.
void announce(QWidget* window, const QString& what, const QString& details);
