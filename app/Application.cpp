/*
 * Turns an exception that escapes an event's delivery into an error box.
 */
#include "Application.h"

#include "ErrorBox.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showErrorBox(std::current_exception(), activeWindow());
        // Reports the event as not handled, since the throw cut its delivery short.
        return false;
    }
}
