#include "TImage.h"

#include <QPainter>

#include <algorithm>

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
    QPainter painter(this);
    const QTransform toScreen = painter.deviceTransform();
    const QRect shown = shownArea(toScreen.mapRect(QRectF(rect())), picture_.size());
    // Without smooth transform: every pixel of the surface becomes the same
    // whole square of the screen's pixels, in the picture's own colours.
    painter.drawImage(toScreen.inverted().mapRect(QRectF(shown)), picture_);
}

// Where the picture stands in the screen's pixels: each of its pixels the
// same whole number of them wide and high, the largest that fits the
// control's area, centred in it. Screens that scale by a fraction (125 %,
// 150 %) show it one to one, with the window's background around it; at
// 200 % each pixel is two by two.
QRect TImage::shownArea(const QRectF& control, QSize picture)
{
    const QRect area(QPoint(qRound(control.left()), qRound(control.top())),
                     QSize(static_cast<int>(control.width()), static_cast<int>(control.height())));
    const int fit = std::min(area.width() / picture.width(), area.height() / picture.height());
    const QSize size = picture * std::max(fit, 1);
    // Too small a control for even one screen pixel a pixel: the top-left
    // corner, where the drawing starts, stays in sight.
    const QPoint margin(std::max(area.width() - size.width(), 0) / 2, std::max(area.height() - size.height(), 0) / 2);
    return QRect(area.topLeft() + margin, size);
}
