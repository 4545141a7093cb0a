#pragma once

#include <QString>

#include <exception>

class QWidget;

// The application title: the executable's file name cut at its first full
// stop, every letter after the first in lower case.
QString applicationTitle();
QString applicationTitle(const QString& executableFileName);

// Shows an error the way the application's default handler does: a modal box
// with the message (a full stop appended after a letter and the like), the
// stop icon, one OK button and the application title as its caption.
void showErrorBox(const QString& message, QWidget* parent);

// The same for an exception that reached the edge of an event handler.
void showErrorBox(std::exception_ptr error, QWidget* parent);
