#pragma once

// Fills in what the platform's bridge to screen readers leaves out of what
// the window tells them. On the desktop the bridge passes everything on and
// this does nothing. In a browser page, Qt 6.8 builds an HTML element for
// each control but never updates a picture's description after a draw, gives
// a progress bar no role or value and an entry's element no text, and drops
// announcements: these are set on the page's elements after Qt's own
// handling of each event.
void completeAccessibility();
