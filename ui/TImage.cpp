#include "TImage.h"

#include "SurfaceImage.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::writePixel(int x, int y, fractal::ColourValue colour)
{
    if (picture_.isNull()) {
        picture_ = QImage(size(), QImage::Format_RGB32);
        picture_.fill(Qt::white);
    }
    if (!picture_.valid(x, y))
        return;
    reinterpret_cast<QRgb*>(picture_.scanLine(y))[x] =
        toQRgb(colour);
    // The repaint waits for the event loop, as a posted request: a draw's
    // own repaints of the progress bar must not paint the picture half done.
    // One request covers every write until it runs.
    if (!repaintScheduled_) {
        repaintScheduled_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                repaintScheduled_ = false;
                update();
            },
            Qt::QueuedConnection);
    }
}

void TImage::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    // Without smooth transform, so each surface pixel stays a crisp square on
    // screens that scale.
    QPainter painter(this);
    painter.drawImage(QRect(QPoint(0, 0), picture_.size()), picture_);
}
