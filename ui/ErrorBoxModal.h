#pragma once

#include <memory>

class ErrorBox;

// Shows the box modal to its window and disposes of it once it is closed.
// On the desktop this waits for its OK; a web page cannot wait inside an
// event, so there the box is shown window-modal and this returns at once.
void showModal(std::unique_ptr<ErrorBox> box);
