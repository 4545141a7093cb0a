#include "AccessibilityCompletion.h"
#include "Application.h"
#include "Unit1.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Said whenever no window can be opened, instead of Qt's abort.
void sayThereIsNoDisplay(const char* why)
{
    std::fprintf(stderr,
                 "mandelbrot: there is no display to open the window on (%s).\n"
                 "To draw without a window, use mandelbrot-draw, for example:\n"
                 "    mandelbrot-draw -1 0 -1 1 -o mandelbrot.png\n",
                 why);
}

// X11 and Wayland are named through the environment; Windows and a browser
// page always have their own window system, and no DISPLAY.
#if defined(Q_OS_WIN)
constexpr bool windowSystemNamedByEnvironment = false;
constexpr const char* ownWindowSystem = "Qt's Windows platform";
#elif defined(Q_OS_WASM)
constexpr bool windowSystemNamedByEnvironment = false;
constexpr const char* ownWindowSystem = "Qt's WebAssembly platform";
#else
constexpr bool windowSystemNamedByEnvironment = true;
constexpr const char* ownWindowSystem = "";
#endif

QtMessageHandler qtHandler = nullptr;

// While the application starts, Qt's only fatal error is that no window
// system could be reached or loaded: a display that is named but cannot be
// reached, or no plugin for it. Qt would abort; this ends the program
// plainly with its reason.
void startUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        qtHandler(type, context, message);
        return;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QByteArray why;
    if (!windowSystemNamedByEnvironment)
        why = QByteArray(ownWindowSystem) + " could not be started";
    else if (platform == "wayland")
        why = "the Wayland display " + qgetenv("WAYLAND_DISPLAY") +
              " cannot be reached, or Qt's Wayland plugin (Debian's qt6-wayland) is missing";
    else if (!platform.isEmpty())
        why = "Qt's platform '" + platform + "' could not be started";
    else
        why = "the X display " + qgetenv("DISPLAY") + " cannot be reached";
    sayThereIsNoDisplay(why.constData());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (windowSystemNamedByEnvironment && !isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        sayThereIsNoDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return 1;
    }
    // A Wayland session without an X server: Qt would try X first and stop.
    if (windowSystemNamedByEnvironment && !isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "wayland");

    qtHandler = qInstallMessageHandler(startUpMessage);
    Application application(argc, argv);
    qInstallMessageHandler(qtHandler);
    completeAccessibility();
    // How a Wayland desktop finds the window's menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MANDELBROT_APP_ID));

    TForm1 form;
    Form1 = &form;
    // Where the window system activates a window inside show(), as in a web
    // page, the control the form gave the focus was not yet shown to take it.
    QWidget* const startFocus = form.focusWidget();
    form.show();
    if (startFocus)
        startFocus->setFocus();
    const int status = application.exec();
    Form1 = nullptr;
    return status;
}
