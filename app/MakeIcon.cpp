// Writes the program's icon as a PNG, for installing with the program.
// Usage: mandelbrot-icon FILE SIZE
#include "AppIcon.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: mandelbrot-icon FILE SIZE\n", stderr);
        return 2;
    }
    const int size = QString(argv[2]).toInt();
    if (size < 1 || !appIconImage(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "mandelbrot-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
