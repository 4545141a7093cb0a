#include "ErrorBox.h"

#include "Alert.h"
#include "EntryErrors.h"
#include "ErrorBoxModal.h"
#include "ErrorBoxText.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr QChar FirstStrongIsolate(0x2068);
// A NUL is shown as the picture of one, the rest of the text as it is.
constexpr QChar SymbolForNull(0x2400);
constexpr QChar PopDirectionalIsolate(0x2069);

// The narrowest a wrapped message gets, and the share of the screen's width
// past which it wraps.
constexpr int NarrowestTextWidth = 300;
constexpr int ScreenShareForText = 2;
// Room kept for the window manager's title bar and borders, which are not
// known before the box is shown.
constexpr int FrameAllowance = 48;

int lineCount(const QTextDocument& document)
{
    document.size();  // lays the text out at its present width
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

} // namespace

QString applicationTitle()
{
    return applicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString applicationTitle(const QString& name)
{
    const QString stem = name.left(name.indexOf('.'));
    return stem.left(1) + stem.mid(1).toLower();
}

QString visibleText(QString text)
{
    return text.replace(QChar(0), SymbolForNull);
}

QString isolatedText(const QString& typed)
{
    // Isolates the text closes without opening need isolates of ours to
    // close; those it leaves open need closing before ours.
    qsizetype open = 0, unmatchedCloses = 0;
    for (const QChar c : typed) {
        if (c == QChar(0x2066) || c == QChar(0x2067) || c == FirstStrongIsolate)
            ++open;
        else if (c == PopDirectionalIsolate && open > 0)
            --open;
        else if (c == PopDirectionalIsolate)
            ++unmatchedCloses;
    }
    return QString(unmatchedCloses + 1, FirstStrongIsolate) + typed + QString(open + 1, PopDirectionalIsolate);
}

ErrorBox::ErrorBox(const QString& message, qsizetype typedFrom, qsizetype typedLength, QWidget* parent)
    : QDialog(parent), message_(message), view_(new QTextEdit(this))
{
    setWindowTitle(applicationTitle());
    setAccessibleDescription(visibleText(message));

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);
    icon->setAccessibleName(QStringLiteral("Ошибка"));

    // Plain text, never markup; shown like a label, but it can scroll.
    view_->setReadOnly(true);
    // What a screen reader reads as the box's text.
    view_->setAccessibleName(visibleText(message));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    view_->setPalette(palette);
    QTextDocument* document = view_->document();
    document->setDocumentMargin(0);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    document->setDefaultTextOption(option);
    view_->setPlainText(visibleText(message.left(typedFrom) + isolatedText(message.mid(typedFrom, typedLength)) +
                                    message.mid(typedFrom + typedLength)));
    QTextBlockFormat leftToRight;
    leftToRight.setLayoutDirection(Qt::LeftToRight);
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(leftToRight);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0);
    layout->addWidget(view_, 0, 1);
    layout->addWidget(buttons, 1, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    fitToScreen();
    ok_->setDefault(true);
    ok_->setFocus();
}

// Raised once the box is on the screen, for a screen reader to read it out.
void ErrorBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QTimer::singleShot(0, this, [this] { raiseAlert(this); });
}

void ErrorBox::fitToScreen()
{
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    const QRect area = screen->availableGeometry();
    layout()->activate();
    const QSize chrome = sizeHint() - view_->sizeHint();

    // Measured on a copy: the view sets its own document's width as it likes.
    const std::unique_ptr<QTextDocument> document(view_->document()->clone());
    document->setTextWidth(-1);
    const int unwrappedLines = lineCount(*document);
    const int widest = std::max(NarrowestTextWidth, area.width() / ScreenShareForText);
    int width = std::min(static_cast<int>(std::ceil(document->idealWidth())), widest);
    document->setTextWidth(width);
    // The ideal width can fall a little short where the text mixes
    // directions; a message that fits on its lines is not wrapped for that.
    while (width < widest && lineCount(*document) > unwrappedLines)
        document->setTextWidth(++width);
    int height = static_cast<int>(std::ceil(document->size().height()));
    const int tallest = area.height() - FrameAllowance - chrome.height();
    int scrollBar = 0;
    if (height > tallest) {
        height = tallest;
        scrollBar = view_->verticalScrollBar()->sizeHint().width();
    }
    view_->setFixedSize(width + scrollBar, height);
    layout()->activate();

    // Over the middle of the window that owns it, but inside the free area.
    const QSize size = sizeHint();
    const QPoint centre = parentWidget() ? parentWidget()->window()->frameGeometry().center() : area.center();
    const int x = std::clamp(centre.x() - size.width() / 2, area.left(), std::max(area.left(), area.right() - size.width()));
    // The position is the frame's, whose title bar and borders take up to
    // the whole allowance (Windows 10's and Wine 10's more than half of it).
    const int y = std::clamp(centre.y() - size.height() / 2, area.top(),
                             std::max(area.top(), area.bottom() - size.height() - FrameAllowance));
    move(x, y);
}

namespace {

// Another X client may destroy the box's window (xdotool windowclose); X11
// says so with DestroyNotify (event 17, the window at byte 8). The box then
// ends as if OK was pressed, or the main window would wait for it for ever.
class DestroyedWindowWatch : public QAbstractNativeEventFilter {
public:
    explicit DestroyedWindowWatch(QDialog& box) : box_(box) { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~DestroyedWindowWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        constexpr std::uint8_t DestroyNotify = 17;
        const auto* event = static_cast<const unsigned char*>(message);
        if (type != "xcb_generic_event_t" || (event[0] & 0x7f) != DestroyNotify)
            return false;
        std::uint32_t window = 0;
        std::memcpy(&window, event + 8, sizeof window);
        if (box_.isVisible() && window == box_.internalWinId())
            QMetaObject::invokeMethod(&box_, &QDialog::accept, Qt::QueuedConnection);
        return false;
    }

private:
    QDialog& box_;
};

// `typedFrom` and `typedLength` in bytes of the UTF-8 message.
void showBox(std::string message, std::size_t typedFrom, std::size_t typedLength, QWidget* parent)
{
    message = fractal::errorBoxText(message);
    const qsizetype from = QString::fromStdString(message.substr(0, typedFrom)).size();
    const qsizetype length = QString::fromStdString(message.substr(typedFrom, typedLength)).size();
    auto box = std::make_unique<ErrorBox>(QString::fromStdString(message), from, length, parent);
    // For as long as showModal() waits; in a page, which it does not wait
    // in, no other client can destroy the box's window.
    const DestroyedWindowWatch watch(*box);
    showModal(std::move(box));
}

} // namespace

void showErrorBox(const QString& message, QWidget* parent)
{
    showBox(message.toStdString(), 0, 0, parent);
}

void showErrorBox(std::exception_ptr error, QWidget* parent)
{
    try {
        std::rethrow_exception(error);
    } catch (const fractal::EntryError& e) {
        showBox(e.message(), e.typedFrom(), e.typedLength(), parent);
    } catch (const std::exception& e) {
        showBox(e.what(), 0, 0, parent);
    } catch (...) {
        showBox("Unknown error", 0, 0, parent);
    }
}
