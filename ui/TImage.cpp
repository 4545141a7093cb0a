#include "TImage.h"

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
        qRgb(fractal::redOf(colour), fractal::greenOf(colour), fractal::blueOf(colour));
    update();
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
