#include "ErrorBoxModal.h"

#include "ErrorBox.h"

void showModal(std::unique_ptr<ErrorBox> box)
{
    // The window stays blocked while the box is up, as under exec().
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box.release()->open();
}
