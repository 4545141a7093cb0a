/*
 * Blocks in exec()'s nested event loop; the owning parameter then frees the box.
 */
#include "ErrorBoxModal.h"

#include "ErrorBox.h"

void showModal(std::unique_ptr<ErrorBox> box)
{
    box->exec();
}
