#pragma once

class QPushButton;

// Keeps a button's caption inside the part of the button its style paints
// the caption and focus frame in, whatever style or font stands in: where the
// caption is wider, its letters are set closer (never shortened, never
// smaller); the button keeps its size. Follows later changes of style.
void keepCaptionInside(QPushButton* button);
