#pragma once

class QWidget;

// Gives `window` the program's icon once the window is first painted:
// drawing it and handing it to the window system would otherwise delay that
// paint.
void setAppIconAfterFirstPaint(QWidget* window);
