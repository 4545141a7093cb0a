#include "Application.h"
#include "Unit1.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Without a display Qt would stop with a platform-plugin error; say plainly
// what is wrong instead.
bool hasDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fputs("mandelbrot: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY\n"
                   "is set). To draw without a window, use mandelbrot-draw, for example:\n"
                   "    mandelbrot-draw -1 0 -1 1 -o mandelbrot.png\n",
                   stderr);
        return 1;
    }
    Application application(argc, argv);
    TForm1 form;
    Form1 = &form;
    form.show();
    const int status = application.exec();
    Form1 = nullptr;
    return status;
}
