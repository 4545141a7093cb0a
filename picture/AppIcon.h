#pragma once

#include <QIcon>
#include <QImage>

// The program's icon: the whole Mandelbrot set, as the program's own Draw
// command paints it, square at `size` pixels.
QImage appIconImage(int size);

// The same at the sizes desktops ask for, drawn once.
QIcon appIcon();
