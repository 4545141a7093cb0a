#pragma once

#include <QApplication>

// The application object. Qt does not carry exceptions through its event
// handling, so any that reaches here is shown by the default handler and the
// event loop goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
