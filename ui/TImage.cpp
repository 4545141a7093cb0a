#include "TImage.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::startWriting()
{
    if (picture_.isNull()) {
        picture_ = QImage(size(), QImage::Format_RGB32);
        picture_.fill(Qt::white);
    }
    pixels_ = reinterpret_cast<QRgb*>(picture_.bits());  // detaches from any copy
    pixelsPerLine_ = picture_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    width_ = static_cast<unsigned>(picture_.width());
    height_ = static_cast<unsigned>(picture_.height());
    // The repaint waits for the event loop, as a posted request: the draw's
    // own paints of the progress bar must not paint the picture half done.
    // One request covers every write until it runs, and ends the draw's hold
    // on the pixels.
    QMetaObject::invokeMethod(
        this,
        [this] {
            pixels_ = nullptr;
            update();
        },
        Qt::QueuedConnection);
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
