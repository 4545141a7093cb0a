/*
 * Drives the real form through Qt Test: its layout, accessibility, keyboard order, painting, error
 * box and memory use. A fresh form is shown before each test function or data row and deleted
 * after it, so no form state passes from one to the next. Drawn pictures are compared with what
 * the drawing core gives through RecordingWindow for the same entries. Tests of the modal error
 * box queue their inspection before the click that raises it, because that click does not return
 * until the box is closed.
 */
#include "AppIcon.h"
#include "Application.h"
#include "ErrorBox.h"
#include "SurfaceImage.h"
#include "ThrottledProgress.h"
#include "Unit1.h"
#include "WindowPlacement.h"

#include "../fractal/RecordingWindow.h"
#include "Draw.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QStyleFactory>
#include <QSysInfo>
#include <QStyleOptionButton>
#include <QFontDatabase>
#include <QLabel>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>

namespace {

// Filled while the box is open. The field seen stays false if no box came, which tells a missing
// box from an empty one.
struct BoxSeen {
    QString text;
    QString shown;  // what the box lays out, without its isolate marks
    QString title;
    bool hasIcon = false;
    int buttons = 0;
    bool seen = false;
};

// Takes out U+2068 and U+2069, which show nothing but would make a comparison with plain text
// fail. Such marks within a typed entry go too.
QString withoutIsolates(QString text)
{
    return text.remove(QChar(0x2068)).remove(QChar(0x2069));
}

// Waits for the next modal error box, hands it to `look` and presses its one
// button, as a user would.
void inspectNextBox(std::function<void(ErrorBox&)> look)
{
    // A zero timer fires at the next turn of an event loop, which during a click is the box's own
    // modal loop. If no box is active yet, the function queues itself again. The lambda holds its
    // own copy of look, but whatever look captures by reference must live until the box closes.
    QTimer::singleShot(0, [look] {
        auto* box = qobject_cast<ErrorBox*>(QApplication::activeModalWidget());
        if (!box) {
            inspectNextBox(look);
            return;
        }
        // look runs first because the press closes the box. A failed QVERIFY in look returns from
        // look alone, so the box is still closed and the test does not hang.
        look(*box);
        box->okButton()->click();
    });
}

// Notes what the next error box shows.
void answerNextBox(BoxSeen& seen)
{
    inspectNextBox([&seen](ErrorBox& b) {
        ErrorBox* box = &b;
        const auto* icon = box->findChild<QLabel*>();
        // The whole struct is replaced, so one BoxSeen can serve several boxes in turn.
        seen = {box->text(),
                withoutIsolates(box->messageView()->toPlainText()),
                box->windowTitle(),
                icon && !icon->pixmap().isNull(),
                static_cast<int>(box->findChildren<QAbstractButton*>().size()),
                true};
    });
}

// The picture the drawing core gives for these entries.
fractal::DrawingSurface expectedPicture(const std::array<std::string, 4>& entries)
{
    // The point is passed as the separator, so the entries must use it too. Dereferencing surface
    // relies on the draw having written at least one pixel.
    RecordingWindow window(entries);
    fractal::draw(window, ".");
    return *window.surface;
}

long residentKilobytes()
{
    // The second number in statm counts resident memory pages, taken here as 4 kB each: 5000 pages
    // give 20000 kB.
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table for the slot of
// the same name without that ending, which then runs once for each row, with init before and
// cleanup after each run.
class FormTest : public QObject {
    Q_OBJECT

private slots:
    // Key events and focus checks need an active window, so the form is waited for before a test
    // starts. Form1 is set by hand because main here creates no form.
    void init()
    {
        form = new TForm1;
        Form1 = form;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

    // Runs after a failed test as well. Form1 is cleared so that the global does not point at the
    // deleted form.
    void cleanup()
    {
        delete form;
        Form1 = nullptr;
    }

    // The text column counts only for the edits and the button; for the image and the bar it is
    // empty and not compared.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("Image1") << "Image1" << QRect(56, 8, 250, 250) << "";
        QTest::newRow("Button1") << "Button1" << QRect(392, 216, 57, 33) << "Рисовать";
        QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(32, 296, 375, 25) << "";
        QTest::newRow("Edit1") << "Edit1" << QRect(392, 40, 59, 21) << "-1";
        QTest::newRow("Edit2") << "Edit2" << QRect(392, 88, 59, 21) << "0";
        QTest::newRow("Edit3") << "Edit3" << QRect(392, 136, 57, 21) << "-1";
        QTest::newRow("Edit4") << "Edit4" << QRect(392, 184, 59, 21) << "1";
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto* control = form->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), geometry);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            QCOMPARE(edit->text(), text);
        if (auto* button = qobject_cast<QPushButton*>(control))
            QCOMPARE(button->text(), text);
    }

    void labelsFitTheirCaptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Label1") << "Label1" << QPoint(392, 16) << "Pmin";
        QTest::newRow("Label2") << "Label2" << QPoint(392, 72) << "Pmax";
        QTest::newRow("Label3") << "Label3" << QPoint(392, 120) << "Qmin";
        QTest::newRow("Label4") << "Label4" << QPoint(392, 168) << "Qmax";
    }

    void labelsFitTheirCaptions()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, topLeft);
        QFETCH(QString, caption);
        auto* label = form->findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->pos(), topLeft);
        // Measured with the label's own font, as text widths differ between systems. A label may
        // be larger than its caption but must not cut it off.
        const QSize needed = label->fontMetrics().size(Qt::TextSingleLine, caption);
        QVERIFY2(label->width() >= needed.width() && label->height() >= needed.height(),
                 qPrintable(QString("%1 is %2x%3").arg(name).arg(label->width()).arg(label->height())));
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }

    void window()
    {
        QCOMPARE(form->windowTitle(), QString("Фрактал Мадельброта"));
        // The stored size is the outer size, frame included.
        QCOMPARE(form->frameGeometry(), QRect(192, 114, 500, 391));
        // "MS Sans Serif" at 11 pixels, or where it is missing the system's own font.
        QCOMPARE(form->font().pixelSize(), 11);
        QCOMPARE(form->font().family(), QFontDatabase::hasFamily("MS Sans Serif") ? QString("MS Sans Serif")
                                                                                  : QApplication::font().family());
        for (QWidget* control : form->findChildren<QWidget*>())
            QCOMPARE(control->font().family(), form->font().family());
        QVERIFY(form->layout() == nullptr);
        // Given once the window is painted.
        QTRY_COMPARE(form->windowIcon().pixmap(128).toImage().convertToFormat(QImage::Format_RGB32),
                     appIconImage(128).convertToFormat(QImage::Format_RGB32));
        // Resizing moves and stretches nothing.
        form->resize(900, 700);
        QCOMPARE(form->Image1->geometry(), QRect(56, 8, 250, 250));
        QCOMPARE(form->ProgressBar1->geometry(), QRect(32, 296, 375, 25));
        QCOMPARE(form->Button1->geometry(), QRect(392, 216, 57, 33));
    }

    // The stored place stands wherever the window fits the free area; where
    // it would stick out it moves just enough, and where the window is larger
    // than the area it starts at the area's corner.
    void placement_data()
    {
        // The window is 500 by 391 at (192, 114), so it needs an area reaching 692 and 505, the
        // exact fit. In 640 by 512, x moves to 640 - 500 = 140, while y stays because 512 - 391 =
        // 121 is beyond 114. Below the panel, y becomes 32 + 450 - 391 = 91. The last area is one
        // pixel short each way, so the window starts at its corner.
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("fits") << QRect(0, 0, 1024, 768) << QPoint(192, 114);
        QTest::newRow("fits exactly") << QRect(0, 0, 692, 505) << QPoint(192, 114);
        QTest::newRow("1280 x 1024 at twice the scale") << QRect(0, 0, 640, 512) << QPoint(140, 114);
        QTest::newRow("sticks out below a panel") << QRect(0, 32, 800, 450) << QPoint(192, 91);
        QTest::newRow("area beyond the stored place") << QRect(300, 200, 1000, 700) << QPoint(300, 200);
        QTest::newRow("wider than the area") << QRect(10, 0, 400, 768) << QPoint(10, 114);
        QTest::newRow("larger than the area, 3 times the scale") << QRect(0, 0, 426, 341) << QPoint(0, 0);
        QTest::newRow("larger than an area that starts a little in") << QRect(5, 20, 499, 390) << QPoint(5, 20);
    }

    void placement()
    {
        QFETCH(QRect, area);
        QFETCH(QPoint, placed);
        QCOMPARE(placedTopLeft(QPoint(192, 114), QSize(500, 391), area), placed);
    }

    void accessibleTree()
    {
        const auto role = [](QObject* control) { return QAccessible::queryAccessibleInterface(control)->role(); };
        const auto text = [](QObject* control, QAccessible::Text kind) {
            return QAccessible::queryAccessibleInterface(control)->text(kind);
        };
        QCOMPARE(role(form), QAccessible::Window);
        QCOMPARE(text(form, QAccessible::Name), QString("Фрактал Мадельброта"));
        const std::array<std::pair<QLabel*, QLineEdit*>, 4> labelled{
            {{form->Label1, form->Edit1}, {form->Label2, form->Edit2}, {form->Label3, form->Edit3}, {form->Label4, form->Edit4}}};
        for (const auto& [label, entry] : labelled) {
            // Qt names an edit after the label whose buddy it is, so a lost buddy would take that
            // name away.
            QCOMPARE(label->buddy(), entry);
            QCOMPARE(text(entry, QAccessible::Name), label->text());
            // No mnemonic: the caption is shown as stored.
            QVERIFY(!label->text().contains('&'));
        }
        QCOMPARE(role(form->Image1), QAccessible::Graphic);
        QCOMPARE(text(form->Image1, QAccessible::Name), QString("Рисунок"));
        QCOMPARE(text(form->Image1, QAccessible::Description), QString("Пусто: ещё ничего не нарисовано"));
        QCOMPARE(role(form->ProgressBar1), QAccessible::ProgressBar);
        QCOMPARE(text(form->ProgressBar1, QAccessible::Name), QString("Ход рисования"));

        form->Edit2->setText(" -0.5 ");
        // Called directly, not through a mouse click, so that the exception of a refused entry
        // further down comes back to the test instead of ending in the error box.
        form->Button1Click();
        QCOMPARE(text(form->Image1, QAccessible::Description),
                 QString("Множество Мандельброта: p от -1 до -0.5, q от -1 до 1"));
        // A refused entry leaves the description of what is still shown.
        form->Edit1->setText("x");
        QVERIFY_THROWS_EXCEPTION(std::exception, form->Button1Click());
        QCOMPARE(text(form->Image1, QAccessible::Description),
                 QString("Множество Мандельброта: p от -1 до -0.5, q от -1 до 1"));
    }

    void startState()
    {
        QVERIFY(form->Image1->picture().isNull());
        QCOMPARE(form->ProgressBar1->minimum(), 0);
        QCOMPARE(form->ProgressBar1->maximum(), 100);
        QCOMPARE(form->ProgressBar1->value(), 0);
        QVERIFY(!form->ProgressBar1->isTextVisible());
        QCOMPARE(form->ProgressBar1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(QApplication::focusWidget(), form->Button1);
    }

    void tabOrder()
    {
        // Starting at Button1, five Tabs pass through the edits and return to the button; the
        // sixth shows that the circle closes at Edit1. The image, the bar and the labels must not
        // take a stop. Backtab then undoes the last step.
        const QList<QWidget*> order = {form->Edit1, form->Edit2, form->Edit3, form->Edit4, form->Button1,
                                       form->Edit1};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), form->Button1);
    }

    void drawsThePicture_data()
    {
        // Key 0 stands for a mouse click; the other rows send their key to the button itself.
        QTest::addColumn<int>("key");
        QTest::newRow("click") << 0;
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("enter") << int(Qt::Key_Return);
    }

    void drawsThePicture()
    {
        QFETCH(int, key);
        if (key == 0)
            QTest::mouseClick(form->Button1, Qt::LeftButton);
        else
            QTest::keyClick(form->Button1, Qt::Key(key));
        verifyPicture({"-1", "0", "-1", "1"});
        QCOMPARE(form->ProgressBar1->value(), 100);
    }

    void picturePaintsAfterTheDrawAndTheBarAtOnce()
    {
        // Grabs from the screen, because a widget's own grab would paint it afresh and hide
        // whether it had been painted yet. The common format lets equal pixels compare equal.
        auto onScreen = [this](QWidget* control) {
            return form->screen()
                ->grabWindow(form->winId(), control->x(), control->y(), control->width(), control->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const QImage background = onScreen(form->Image1);
        // A direct call, since no events may run between the draw and the comparison that follows.
        form->Button1Click();
        // The draw has returned, but the event loop has not run: the bar is
        // painted, the picture not yet.
        QCOMPARE(onScreen(form->Image1), background);
        QCOMPARE(onScreen(form->ProgressBar1), form->ProgressBar1->grab().toImage().convertToFormat(QImage::Format_RGB32));
        QTRY_VERIFY(onScreen(form->Image1) != background);
        const QImage shown = onScreen(form->Image1);
        const QImage& picture = form->Image1->picture();
        // The grab is measured in device pixels, so the sizes are equal where one picture pixel
        // covers one screen pixel, which the comparisons below need.
        QCOMPARE(shown.size(), picture.size());
        QCOMPARE(shown.pixel(0, 0), picture.pixel(0, 0));
        QCOMPARE(shown.pixel(75, 75), picture.pixel(75, 75));
        QCOMPARE(shown.pixel(200, 200), picture.pixel(200, 200));
    }

    void picturePixelsStayCrispWhenScaled()
    {
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        const QImage& picture = form->Image1->picture();
        QVERIFY(!picture.isNull());
        for (const int scale : {2, 3}) {
            // The control painted as on a screen of that many device pixels a pixel.
            QImage shown(250 * scale, 250 * scale, QImage::Format_RGB32);
            shown.setDevicePixelRatio(scale);
            shown.fill(Qt::black);
            form->Image1->render(&shown);
            // Integer division maps a block of device pixels to one picture pixel: at scale 3,
            // columns 6, 7 and 8 all belong to picture column 2. Smoothing would give in-between
            // colours at the edges of such blocks.
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (shown.pixel(x, y) != picture.pixel(x / scale, y / scale))
                        QFAIL(qPrintable(QString("device pixel %1,%2 at scale %3 is smoothed").arg(x).arg(y).arg(scale)));
        }
    }

    void errorBoxThenFullDraw()
    {
        // Two entries are bad, and the box must name the one in Edit2, the first of them in the
        // form's order.
        form->Edit2->setText("abc");
        form->Edit3->setText("  x  ");
        BoxSeen seen;
        answerNextBox(seen);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(seen.seen);
        QCOMPARE(seen.text, QString("'abc' is not a valid floating point value."));
        QCOMPARE(seen.shown, seen.text);
        QVERIFY(seen.hasIcon);
        QCOMPARE(seen.buttons, 1);
        QCOMPARE(seen.title, applicationTitle());
        // A refused draw leaves no trace: the picture is still null, the bar still at 0 and the
        // typed texts unchanged, spaces included.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(form->Image1->picture().isNull());
        QCOMPARE(form->ProgressBar1->value(), 0);
        QCOMPARE(form->Edit2->text(), QString("abc"));
        QCOMPARE(form->Edit3->text(), QString("  x  "));

        form->Edit2->setText("-0.5");
        form->Edit3->setText("-1");
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        verifyPicture({"-1", "-0.5", "-1", "1"});
        QCOMPARE(form->ProgressBar1->value(), 100);

        // A failed draw leaves the earlier picture as it was.
        form->Edit4->setText("<b>x</b>");
        answerNextBox(seen);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(seen.text, QString("'<b>x</b>' is not a valid floating point value."));
        QCOMPARE(seen.shown, seen.text);  // as typed, never read as markup
        verifyPicture({"-1", "-0.5", "-1", "1"});
    }

    void errorBoxFitsTheScreen_data()
    {
        // The first two entries are exactly 32767 characters, QLineEdit's default limit: 4 * 8191
        // + 3 and 10 * 3276 + 7. Only the first can wrap at spaces; the others must break within a
        // word.
        QTest::addColumn<QString>("entry");
        QTest::newRow("a paste of 32767 characters with spaces") << QString("1 2 ").repeated(8191) + "123";
        QTest::newRow("32767 characters without spaces") << QString("0123456789").repeated(3276) + "0123456";
        QTest::newRow("2000 characters without spaces") << QString("x").repeated(2000);
    }

    void errorBoxFitsTheScreen()
    {
        QFETCH(QString, entry);
        form->Edit1->setText(entry);
        // Makes sure the edit did not cut the text, or the box would be tested with a shorter one.
        QCOMPARE(form->Edit1->text(), entry);
        bool looked = false;
        inspectNextBox([&](ErrorBox& box) {
            looked = true;
            // The available area leaves out space taken by panels, and frameGeometry counts the
            // title bar, so the whole box, frame included, must be in reach.
            const QRect area = box.screen()->availableGeometry();
            QVERIFY2(area.contains(box.frameGeometry()), qPrintable(QString("box at %1,%2 %3x%4")
                .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
            QPushButton* ok = box.okButton();
            QVERIFY(ok->isVisible());
            QVERIFY(area.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
            QCOMPARE(box.text(), "'" + entry + "' is not a valid floating point value.");
            QCOMPARE(withoutIsolates(box.messageView()->toPlainText()), box.text());
            // Every line fits the view's width; what is taller scrolls.
            QTextEdit* view = box.messageView();
            const int room = view->viewport()->width();
            // Blocks are paragraphs and lines are the wrapped rows in them, so a long word left
            // unbroken would show as a line wider than the viewport.
            for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
                for (int n = 0; n < block.layout()->lineCount(); ++n)
                    QVERIFY(block.layout()->lineAt(n).naturalTextWidth() <= room);
            // How tall the text gets depends on the font and the screen, so the scroll bar is
            // asked for only when the text exceeds the view.
            const qreal textHeight = view->document()->size().height();
            if (textHeight > view->viewport()->height())
                QVERIFY(view->verticalScrollBar()->isVisible() && view->verticalScrollBar()->maximum() > 0);
            QVERIFY(view->horizontalScrollBar()->maximum() == 0);
        });
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // The checks in the lambda count only if it ran; without this, a box that never came would
        // go unnoticed.
        QVERIFY(looked);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // What a screen reader is given of the box: an alert whose text is named
    // with the message, an icon that says what it is, the focus on OK.
    void errorBoxAccessible()
    {
        form->Edit2->setText("abc");
        bool looked = false;
        inspectNextBox([&](ErrorBox& box) {
            looked = true;
            const auto name = [](QObject* control) {
                return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
            };
            const QString message = "'abc' is not a valid floating point value.";
            QCOMPARE(QAccessible::queryAccessibleInterface(&box)->role(), QAccessible::AlertMessage);
            // Compared without stripping, so isolate marks must not get into the name a screen
            // reader speaks.
            QCOMPARE(name(box.messageView()), message);
            auto* icon = box.findChild<QLabel*>();
            QVERIFY(icon && !icon->pixmap().isNull());
            QCOMPARE(name(icon), QString("Ошибка"));
            // The box's focus, which it has whenever it is active.
            QCOMPARE(box.focusWidget(), box.okButton());
        });
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(looked);
    }

    void errorBoxReadsLeftToRight_data()
    {
        // U+202E forces right-to-left order, U+2069 closes an isolate and U+2067 opens one.
        // Unpaired in an entry, the last two could upset the isolates placed around the typed
        // text.
        QTest::addColumn<QString>("entry");
        QTest::newRow("Hebrew") << QString("שלום");
        QTest::newRow("Arabic with digits") << QString("مرحبا 12");
        QTest::newRow("right-to-left override") << QString(QChar(0x202E)) + "abc";
        QTest::newRow("an isolate closed too soon") << QString("a") + QChar(0x2069) + QChar(0x202E) + "bc";
        QTest::newRow("an isolate left open") << QString(QChar(0x2067)) + "אב";
    }

    // The sentence's own characters run left to right, and the typed text
    // stays between its quotes.
    void errorBoxReadsLeftToRight()
    {
        QFETCH(QString, entry);
        form->Edit1->setText(entry);
        bool looked = false;
        inspectNextBox([&](ErrorBox& box) {
            looked = true;
            QCOMPARE(box.text(), "'" + entry + "' is not a valid floating point value.");
            const QString shown = box.messageView()->toPlainText();
            const QString ending = "' is not a valid floating point value.";
            QVERIFY(shown.startsWith('\'') && shown.endsWith(ending));
            const QTextLayout* layout = box.messageView()->document()->begin().layout();
            // Horizontal positions can be compared only within one line, so the message must not
            // have wrapped.
            QCOMPARE(layout->lineCount(), 1);
            const QTextLine line = layout->lineAt(0);
            const auto x = [&](qsizetype position) { return line.cursorToX(static_cast<int>(position)); };
            // Index of the closing quote. The ending is 38 characters long, so in a shown text of
            // 45 it starts at 7. Isolate marks are counted, as shown is not stripped.
            const qsizetype endingFrom = shown.size() - ending.size();
            // A larger x for the next position means that the character between the two runs left
            // to right. This line checks the opening quote, the first loop the ending.
            QVERIFY(x(0) < x(1));
            for (qsizetype n = endingFrom; n < shown.size(); ++n)
                QVERIFY2(x(n) < x(n + 1), qPrintable(QString("character %1 of the sentence runs backwards").arg(n)));
            // Positions within the typed text may run either way, but must stay between the end of
            // the opening quote and the start of the closing one.
            for (qsizetype n = 1; n <= endingFrom; ++n)
                QVERIFY2(x(n) >= x(1) && x(n) <= x(endingFrom), qPrintable(QString("typed character %1 escapes").arg(n)));
        });
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(looked);
    }

    void errorBoxShowsTheWholeTextPastANul_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shown");
        // U+2400 is the visible symbol for NUL. If the first row's text ended at its NUL, -0.5
        // would be left, a valid number, and no box would come. The second row has NULs at both
        // ends, where trimming could lose them.
        const QChar nul(0), symbol(0x2400);
        QTest::newRow("inside") << QString("-0.5") + nul + "1" << QString("-0.5") + symbol + "1";
        QTest::newRow("two, and a tab kept as it is") << nul + QString("1\t") + nul << symbol + QString("1\t") + symbol;
    }

    // A pasted NUL neither ends the message nor vanishes from it.
    void errorBoxShowsTheWholeTextPastANul()
    {
        QFETCH(QString, entry);
        QFETCH(QString, shown);
        QApplication::clipboard()->setText(entry);
        form->Edit1->clear();
        form->Edit1->paste();
        // Confirms that the edit kept the NUL, without which the rest would prove nothing.
        QCOMPARE(form->Edit1->text(), entry);
        bool looked = false;
        inspectNextBox([&](ErrorBox& box) {
            looked = true;
            const QString ending = "' is not a valid floating point value.";
            // text() keeps the NUL itself, while the view and the accessible description show the
            // symbol in its place.
            QCOMPARE(box.text(), "'" + entry + ending);
            QCOMPARE(withoutIsolates(box.messageView()->toPlainText()), "'" + shown + ending);
            QCOMPARE(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Description), "'" + shown + ending);
        });
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(looked);
        QCOMPARE(form->Edit1->text(), entry);
    }

    void captionFitsTheButton_data()
    {
        QTest::addColumn<QString>("styleName");
        // Qt's own styles and the desktop's: Windows' own there, GNOME's elsewhere.
        const char* desktopStyle = QSysInfo::productType() == "windows" ? "WindowsVista" : "Adwaita";
        // A style missing on a system still gets its row, so the report shows it as skipped.
        for (const char* name : {"Fusion", "Windows", desktopStyle})
            QTest::newRow(name) << QString(name);
    }

    void captionFitsTheButton()
    {
        QFETCH(QString, styleName);
        // The pointer is null for a style that is not installed. It owns the style, because
        // setStyle does not take ownership.
        std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
        if (!style)
            QSKIP(qPrintable(styleName + " is not installed (Debian's adwaita-qt6)"));
        form->Button1->setStyle(style.get());
        QCOMPARE(form->Button1->geometry(), QRect(392, 216, 57, 33));
        QCOMPARE(form->Button1->text(), QString("Рисовать"));
        // Describes the button to the style. initFrom does not copy the caption, so it is set by
        // hand, and the focus state is added so that the button is measured as it looks with the
        // focus.
        QStyleOptionButton option;
        option.initFrom(form->Button1);
        option.text = form->Button1->text();
        option.state |= QStyle::State_HasFocus;
        const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, form->Button1);
        const QRect focus = style->subElementRect(QStyle::SE_PushButtonFocusRect, &option, form->Button1);
        const QFontMetrics metrics(form->Button1->font());
        const int caption = metrics.horizontalAdvance(form->Button1->text());
        QVERIFY2(caption <= contents.width() && caption <= focus.width(),
                 qPrintable(QString("caption %1 wide, contents %2, focus frame %3").arg(caption).arg(contents.width()).arg(focus.width())));
        QVERIFY(metrics.height() <= contents.height());
        QCOMPARE(form->Button1->font().pixelSize(), 11);
        // The button must let go of the style before the unique_ptr deletes it at the end of the
        // function.
        form->Button1->setStyle(nullptr);
    }

    // The bar is given every position, but painted at most once a display
    // frame during a draw, and with its last position when the draw is done.
    void progressBarPaintsOncePerFrame_data()
    {
        QTest::addColumn<int>("microsecondsPerColumn");
        QTest::addColumn<int>("paintsDuringTheDraw");
        // The time passes over 151 columns. At 50 microseconds each that is 7.55 ms, less than a
        // frame, so nothing is painted; 40 ms a column is longer than a frame, so each column
        // paints. At 5 ms, 151 / 4 gives 37 whole groups of four. A changed DisplayFrame may need
        // new counts here.
        QTest::newRow("a draw shorter than a frame") << 50 << 0;
        QTest::newRow("a long draw") << 5000 << 37;  // 755 ms: every fourth column, 20 ms apart
        QTest::newRow("a very slow draw") << 40000 << 151;  // every column
    }

    void progressBarPaintsOncePerFrame()
    {
        using namespace std::chrono;
        QFETCH(int, microsecondsPerColumn);
        QFETCH(int, paintsDuringTheDraw);
        // A clock the test moves by hand, so the counts do not depend on how fast the machine is.
        ThrottledProgress::Clock::time_point now{};
        struct Paint {
            int value;
            ThrottledProgress::Clock::time_point at;
        };
        // Notes the bar's value and the test's time at each paint. Returning false lets the event
        // go on to the bar, which paints as usual.
        struct PaintLog : QObject {
            QList<Paint> paints;
            const ThrottledProgress::Clock::time_point* now = nullptr;
            bool eventFilter(QObject* bar, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    paints.append({static_cast<QProgressBar*>(bar)->value(), *now});
                return false;
            }
        } log;
        log.now = &now;
        // Lets paints still pending from showing the form happen before the log starts.
        QApplication::processEvents();
        form->ProgressBar1->installEventFilter(&log);
        QList<int> given;
        connect(form->ProgressBar1, &QProgressBar::valueChanged, form, [&](int value) { given.append(value); });
        QList<int> expected{form->ProgressBar1->value()};  // where the bar stands: no change
        ThrottledProgress progress(form->ProgressBar1, [&] { return now; });
        for (int i = 0; i <= 150; ++i) {
            now += microseconds(microsecondsPerColumn);
            // Rounding 151 columns to 0..100 repeats some positions: columns 1 and 2 give 0.67 and
            // 1.33, both 1. A repeat changes no value, so expected takes it once.
            const int position = static_cast<int>(std::lround(i * 100.0 / 150));
            progress.setPosition(position);
            if (expected.back() != position)
                expected.append(position);
            // Whatever is painted shows the position just set.
            if (!log.paints.isEmpty() && log.paints.back().at == now)
                QCOMPARE(log.paints.back().value, position);
        }
        // The first item is where the bar stood before the draw, which is no change. That leaves
        // 100 values, from 1 to 100.
        QCOMPARE(given, expected.mid(1));
        QCOMPARE(log.paints.size(), paintsDuringTheDraw);
        for (qsizetype n = 0; n < log.paints.size(); ++n) {
            // The first gap runs from time zero, where the clock stood when progress was made. A
            // paint may be late by less than one column, as time here moves on in whole columns.
            const auto since = log.paints[n].at - (n == 0 ? ThrottledProgress::Clock::time_point{} : log.paints[n - 1].at);
            QVERIFY(since >= ThrottledProgress::DisplayFrame);
            QVERIFY(since < ThrottledProgress::DisplayFrame + microseconds(microsecondsPerColumn));
        }
        // The end is painted unless the last paint already showed it.
        const bool endShown = !log.paints.isEmpty() && log.paints.back().value == 100;
        progress.finish();
        // In the long draw the 37th paint falls at i = 147, with the bar at 98, so finish adds one
        // for 100. In the very slow draw the last column has already painted 100, and nothing is
        // added.
        QCOMPARE(log.paints.size(), paintsDuringTheDraw + (endShown ? 0 : 1));
        QCOMPARE(log.paints.back().value, 100);
        QApplication::processEvents();
        QCOMPARE(log.paints.size(), paintsDuringTheDraw + (endShown ? 0 : 1));  // nothing was left to paint later
        form->ProgressBar1->removeEventFilter(&log);
    }

    void aClickPaintsTheBarOnce()
    {
        int paints = 0;
        struct Counter : QObject {
            int* paints;
            bool eventFilter(QObject*, QEvent* event) override
            {
                *paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        counter.paints = &paints;
        QApplication::processEvents();
        form->ProgressBar1->installEventFilter(&counter);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // The draw may paint the bar only once; the same count after processEvents shows that no
        // further paint was left in the queue.
        QCOMPARE(paints, 1);
        QApplication::processEvents();
        QCOMPARE(paints, 1);
        QCOMPARE(form->ProgressBar1->value(), 100);
        // Again: the bar ends where it stood, as the screen shows it.
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(paints, 1);
        // A count that stays at 1 could also mean that the bar no longer paints at all; this check
        // and the update below rule that out.
        QVERIFY(form->ProgressBar1->updatesEnabled());
        form->ProgressBar1->update();
        QTRY_COMPARE(paints, 2);  // and paints when asked
        form->ProgressBar1->removeEventFilter(&counter);
    }

    void lastResortHandlerShowsTheBox()
    {
        struct Throwing : QObject {
            bool event(QEvent* e) override
            {
                if (e->type() == QEvent::User)
                    throw std::runtime_error("Floating point overflow");
                return QObject::event(e);
            }
        } throwing;
        BoxSeen seen;
        answerNextBox(seen);
        QEvent event(QEvent::User);
        // Delivery is immediate and goes through the application object, so the box opens and
        // closes within this call. An exception not caught there would come out here and fail the
        // test.
        QApplication::sendEvent(&throwing, &event);
        QVERIFY(seen.seen);
        QCOMPARE(seen.text, QString("Floating point overflow."));
    }

    void applicationTitleRule()
    {
        // The name is cut at its first dot, its first letter stays as it is and the rest becomes
        // lower case: MyTool.Bin.exe gives MyTool, then Mytool. A name that starts with a dot
        // leaves nothing.
        QCOMPARE(applicationTitle("mandelbrot"), QString("mandelbrot"));
        QCOMPARE(applicationTitle("Project1.exe"), QString("Project1"));
        QCOMPARE(applicationTitle("MyTool.Bin.exe"), QString("Mytool"));
        QCOMPARE(applicationTitle("ÉCOLE"), QString("École"));
        QCOMPARE(applicationTitle(".hidden"), QString(""));
    }

    void soakWithoutGrowth()
    {
        // One good draw and one refused one, so both the picture and the box are exercised. The
        // result goes back as a bool because QVERIFY returns without a value and cannot stand in
        // this lambda.
        auto cycle = [this] {
            form->Edit1->setText("-1");
            QTest::mouseClick(form->Button1, Qt::LeftButton);
            form->Edit1->setText("bad");
            BoxSeen seen;
            answerNextBox(seen);
            QTest::mouseClick(form->Button1, Qt::LeftButton);
            return seen.seen;
        };
        // These first rounds let caches fill, so that one-time growth is not taken for a leak.
        for (int n = 0; n < 30; ++n)
            QVERIFY(cycle());
        const long before = residentKilobytes();
        for (int n = 0; n < 300; ++n)
            QVERIFY(cycle());
        // The limit of 2048 kB over 300 cycles is under 7 kB a cycle. A 250 by 250 picture at 4
        // bytes a pixel is about 244 kB, so losing one each time would pass the limit by the ninth
        // cycle.
        const long growth = residentKilobytes() - before;
        QVERIFY2(growth < 2048, qPrintable(QString("grew by %1 kB").arg(growth)));
    }

private:
    // A failed check returns only from this helper, so the calling test runs on, though it is
    // already marked as failed.
    void verifyPicture(const std::array<std::string, 4>& entries)
    {
        const QImage& picture = form->Image1->picture();
        QCOMPARE(picture.size(), QSize(250, 250));
        const fractal::DrawingSurface expected = expectedPicture(entries);
        for (int y = 0; y < 250; ++y)
            for (int x = 0; x < 250; ++x) {
                const fractal::ColourValue c = expected.pixel(x, y);
                if (picture.pixel(x, y) != toQRgb(c))
                    QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
            }
    }

    TForm1* form = nullptr;
};

int main(int argc, char** argv)
{
    // The application object must exist before the first widget. It is an Application, not a plain
    // QApplication, because lastResortHandlerShowsTheBox relies on how it handles exceptions.
    Application application(argc, argv);
    FormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FormTest.moc"
