#include "Unit1.h"

#include "AccessibleControls.h"
#include "Announcement.h"
#include "CaptionFit.h"
#include "ControlsAdapter.h"
#include "DeferredIcon.h"
#include "Draw.h"
#include "ErrorBox.h"
#include "ThrottledProgress.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QScreen>

TForm1* Form1 = nullptr;

namespace {

// The stored layout was made for 96 pixels per inch; its positions, and the
// outer size of the window, are in those pixels.
constexpr int StoredPixelsPerInch = 96;
constexpr QPoint StoredTopLeft(192, 114);
// The stored font: "MS Sans Serif", 8 points at 96 pixels per inch, that is
// 11 pixels high whatever this screen's own resolution.
const char* const StoredFontFamily = "MS Sans Serif";
constexpr int StoredFontPoints = 8;

// The stored font. Where its family is missing, the system's own font stands
// in, asked for by its own name: a request for a missing family would have
// the system's fonts searched for a fallback.
QFont storedFont()
{
    QFont font = QApplication::font();
    const QString family = QString::fromLatin1(StoredFontFamily);
    if (QFontDatabase::hasFamily(family))
        font.setFamilies({family});
    font.setPixelSize(qRound(StoredFontPoints * StoredPixelsPerInch / 72.0));
    return font;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    installAccessibleControls();
    // Before the controls are made, so that each is made with it.
    setFont(storedFont());
    setupUi(this);
    storedOuterSize_ = size();

    // Labels size themselves to their caption from their stored top-left
    // corner, so no caption is clipped whatever font stands in.
    for (QLabel* label : {Label1, Label2, Label3, Label4})
        label->adjustSize();

    keepCaptionInside(Button1);

    moveToStoredPlace();
    Button1->setFocus();

    setAppIconAfterFirstPaint(this);  // the same picture as the installed icon

    connect(Button1, &QPushButton::clicked, this, [this] {
        // No exception may cross into Qt's event handling.
        try {
            Button1Click();
        } catch (...) {
            showErrorBox(std::current_exception(), this);
        }
    });
}

void TForm1::Button1Click()
{
    ThrottledProgress progress(ProgressBar1);
    ControlsAdapter controls({Edit1, Edit2, Edit3, Edit4}, Image1, progress);
    fractal::draw(controls, QLocale::system().decimalPoint().toStdString());
    progress.finish();  // the bar shows and reports where it ends before the draw is told of
    describeDrawnPicture();
}

// A screen reader cannot see the picture; it hears what was drawn. The
// picture's description changes away from the focus, which screen readers
// do not speak, and a draw of the same view does not change it at all: each
// draw is announced.
void TForm1::describeDrawnPicture()
{
    const QString description =
        QStringLiteral("Множество Мандельброта: p от %1 до %2, q от %3 до %4")
            .arg(Edit1->text().trimmed(), Edit2->text().trimmed(), Edit3->text().trimmed(), Edit4->text().trimmed());
    Image1->setAccessibleDescription(description);
    announce(this, QStringLiteral("Рисунок готов"), description);
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitFrameToStoredSize();
}

// The stored size is the window's outer size. Once a window manager has put
// a frame around the window, shrink the client area so that the frame fits it.
void TForm1::fitFrameToStoredSize()
{
    if (frameFitted_)
        return;
    const QSize frameExtra = frameGeometry().size() - size();
    if (frameExtra.width() <= 0 && frameExtra.height() <= 0)
        return;
    frameFitted_ = true;
    resize(storedOuterSize_ - frameExtra);
    moveToStoredPlace();
}

// The stored position, kept wherever the window fits the free area of the
// screen there (a screen that scales the layout up may leave less room).
void TForm1::moveToStoredPlace()
{
    const QScreen* screen = QGuiApplication::screenAt(StoredTopLeft);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(screen ? placedTopLeft(StoredTopLeft, storedOuterSize_, screen->availableGeometry()) : StoredTopLeft);
}
