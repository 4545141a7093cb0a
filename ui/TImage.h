#pragma once

#include "ColourValue.h"
#include "SurfaceImage.h"

#include <QImage>
#include <QWidget>

// The picture control: shows the window's background until the first pixel
// write, which creates a white drawing surface at the control's size. Pixel
// writes only schedule a repaint. On a screen that scales, each surface pixel
// is shown as the same whole square of screen pixels.
class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    // A store into the surface; what else a write needs is done once a draw.
    void writePixel(int x, int y, fractal::ColourValue colour)
    {
        if (!pixels_)
            startWriting();
        if (static_cast<unsigned>(x) < width_ && static_cast<unsigned>(y) < height_)
            pixels_[y * pixelsPerLine_ + x] = toQRgb(colour);
    }

    // The drawing surface; null until the first pixel write.
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QRect shownArea(const QRectF& control, QSize picture);
    void startWriting();

    QImage picture_;
    // The surface's own pixels while a draw writes them, null between draws
    // (when a copy of the picture may share them).
    QRgb* pixels_ = nullptr;
    qsizetype pixelsPerLine_ = 0;
    unsigned width_ = 0, height_ = 0;
};
