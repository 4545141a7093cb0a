#include "AppIcon.h"
#include "Application.h"
#include "ErrorBox.h"
#include "SurfaceImage.h"
#include "Unit1.h"

#include "../fractal/RecordingWindow.h"
#include "Draw.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

namespace {

struct BoxSeen {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    int buttons = 0;
    bool seen = false;
};

// Waits for the next modal message box, notes what it shows and presses its
// one button, as a user would.
void answerNextBox(BoxSeen& seen)
{
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(seen);
            return;
        }
        seen = {box->text(), box->windowTitle(), box->icon(), box->textFormat(),
                static_cast<int>(box->buttons().size()), true};
        box->buttons().front()->click();
    });
}

// The picture the drawing core gives for these entries.
fractal::DrawingSurface expectedPicture(const std::array<std::string, 4>& entries)
{
    RecordingWindow window(entries);
    fractal::draw(window, ".");
    return *window.surface;
}

long residentKilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

} // namespace

class FormTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        form = new TForm1;
        Form1 = form;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

    void cleanup()
    {
        delete form;
        Form1 = nullptr;
    }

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
        QCOMPARE(form->font().pixelSize(), 11);
        QCOMPARE(form->font().family(), QString("MS Sans Serif"));
        QCOMPARE(form->font().styleHint(), QFont::SansSerif);
        QVERIFY(form->layout() == nullptr);
        QCOMPARE(form->windowIcon().pixmap(128).toImage().convertToFormat(QImage::Format_RGB32),
                 appIconImage(128).convertToFormat(QImage::Format_RGB32));
        // Resizing moves and stretches nothing.
        form->resize(900, 700);
        QCOMPARE(form->Image1->geometry(), QRect(56, 8, 250, 250));
        QCOMPARE(form->ProgressBar1->geometry(), QRect(32, 296, 375, 25));
        QCOMPARE(form->Button1->geometry(), QRect(392, 216, 57, 33));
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
        auto onScreen = [this](QWidget* control) {
            return form->screen()
                ->grabWindow(form->winId(), control->x(), control->y(), control->width(), control->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const QImage background = onScreen(form->Image1);
        form->Button1Click();
        // The draw has returned, but the event loop has not run: the bar is
        // painted, the picture not yet.
        QCOMPARE(onScreen(form->Image1), background);
        QCOMPARE(onScreen(form->ProgressBar1), form->ProgressBar1->grab().toImage().convertToFormat(QImage::Format_RGB32));
        QTRY_VERIFY(onScreen(form->Image1) != background);
        const QImage shown = onScreen(form->Image1);
        const QImage& picture = form->Image1->picture();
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
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (shown.pixel(x, y) != picture.pixel(x / scale, y / scale))
                        QFAIL(qPrintable(QString("device pixel %1,%2 at scale %3 is smoothed").arg(x).arg(y).arg(scale)));
        }
    }

    void errorBoxThenFullDraw()
    {
        form->Edit2->setText("abc");
        form->Edit3->setText("  x  ");
        BoxSeen seen;
        answerNextBox(seen);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(seen.seen);
        QCOMPARE(seen.text, QString("'abc' is not a valid floating point value."));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, 1);
        QCOMPARE(seen.title, applicationTitle());
        QCOMPARE(seen.format, Qt::PlainText);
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
        verifyPicture({"-1", "-0.5", "-1", "1"});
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
        QApplication::sendEvent(&throwing, &event);
        QVERIFY(seen.seen);
        QCOMPARE(seen.text, QString("Floating point overflow."));
    }

    void applicationTitleRule()
    {
        QCOMPARE(applicationTitle("mandelbrot"), QString("mandelbrot"));
        QCOMPARE(applicationTitle("Project1.exe"), QString("Project1"));
        QCOMPARE(applicationTitle("MyTool.Bin.exe"), QString("Mytool"));
        QCOMPARE(applicationTitle("ÉCOLE"), QString("École"));
        QCOMPARE(applicationTitle(".hidden"), QString(""));
    }

    void soakWithoutGrowth()
    {
        auto cycle = [this] {
            form->Edit1->setText("-1");
            QTest::mouseClick(form->Button1, Qt::LeftButton);
            form->Edit1->setText("bad");
            BoxSeen seen;
            answerNextBox(seen);
            QTest::mouseClick(form->Button1, Qt::LeftButton);
            return seen.seen;
        };
        for (int n = 0; n < 30; ++n)
            QVERIFY(cycle());
        const long before = residentKilobytes();
        for (int n = 0; n < 300; ++n)
            QVERIFY(cycle());
        const long growth = residentKilobytes() - before;
        QVERIFY2(growth < 2048, qPrintable(QString("grew by %1 kB").arg(growth)));
    }

private:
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
    Application application(argc, argv);
    FormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FormTest.moc"
