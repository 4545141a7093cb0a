#pragma once

#include "ColourValue.h"

#include <QImage>
#include <QWidget>

// The picture control: shows the window's background until the first pixel
// write, which creates a white drawing surface at the control's size. Pixel
// writes only schedule a repaint.
class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    void writePixel(int x, int y, fractal::ColourValue colour);

    // The drawing surface; null until the first pixel write.
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    bool repaintScheduled_ = false;
};
