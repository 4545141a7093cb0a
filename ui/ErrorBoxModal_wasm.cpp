#include "ErrorBoxModal.h"

#include "ErrorBox.h"

#include <QWidget>

void showModal(std::unique_ptr<ErrorBox> box)
{
    // The window stays blocked while the box is up, as under exec().
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    // The page activates the box inside open(), before its OK is shown to
    // take the focus it was given.
    QWidget* const startFocus = box->focusWidget();
    box.release()->open();
    if (startFocus)
        startFocus->setFocus();
}
