#pragma once

// Tells assistive technology what the window's own classes are: the main
// window a frame, the picture an image, the error box an alert,
// the notice of what happened away from the focus a notification. Qt would
// otherwise expose each as a plain, unnamed filler. Safe to call again.
void installAccessibleControls();
