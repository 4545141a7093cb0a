#pragma once

#include "ui_Unit1.h"

#include <QWidget>

// The main window. Its controls (Image1, Button1, ProgressBar1, Label1,
// Edit1, ..., Label4, Edit4) come from the stored layout in Unit1.ui.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // Runs the Draw command on the window's own controls. A refused entry
    // leaves it with an exception.
    void Button1Click();

protected:
    void moveEvent(QMoveEvent* event) override;

private:
    void describeDrawnPicture();
    void fitFrameToStoredSize();
    void moveToStoredPlace();

    QSize storedOuterSize_;
    bool frameFitted_ = false;
};

// The one instance, the application's main window.
extern TForm1* Form1;
