#pragma once

#include <QDialog>
#include <QString>

#include <exception>

class QPushButton;
class QTextEdit;

// The application title: the executable's file name cut at its first full
// stop, every letter after the first in lower case.
QString applicationTitle();
QString applicationTitle(const QString& executableFileName);

// The application's error box: the stop icon, the message, one OK button,
// the application title as its caption. It always fits the screen's free
// area: a long message wraps (anywhere, where it has no spaces) and scrolls.
// The message reads left to right as the sentence it is, and the text a user
// typed into it is shown apart, as typed (a NUL as the symbol for one), so
// that no character of it can reorder the rest.
class ErrorBox : public QDialog {
    Q_OBJECT

public:
    // `typedFrom` and `typedLength` mark the user's own text in `message`.
    ErrorBox(const QString& message, qsizetype typedFrom, qsizetype typedLength, QWidget* parent);

    // The message, exactly as given.
    QString text() const { return message_; }
    QTextEdit* messageView() const { return view_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitToScreen();

    QString message_;
    QTextEdit* view_;
    QPushButton* ok_;
};

// `text` as a box shows it: any NUL in it as the symbol for one (U+2400),
// since it would end the text for much of what reads it.
QString visibleText(QString text);

// `typed` wrapped in bidirectional isolates, balanced however many isolates
// of its own it opens or closes, so that it is laid out on its own.
QString isolatedText(const QString& typed);

// Shows an error the way the application's default handler does, in a modal
// error box; a full stop is appended after a letter and the like.
void showErrorBox(const QString& message, QWidget* parent);

// The same for an exception that reached the edge of an event handler.
void showErrorBox(std::exception_ptr error, QWidget* parent);
