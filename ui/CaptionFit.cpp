#include "CaptionFit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// The narrowest the caption's letters may get, in per cent of their width.
constexpr int NarrowestStretch = 70;
// Clear space kept on each side of the caption, inside the focus frame.
constexpr int CaptionPadding = 1;

// The width the style leaves for the caption: inside both the contents and
// the focus frame.
int roomForCaption(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.state |= QStyle::State_HasFocus;
    const QStyle* style = button.style();
    const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const QRect focus = style->subElementRect(QStyle::SE_PushButtonFocusRect, &option, &button);
    return std::min(contents.width(), focus.width()) - 2 * CaptionPadding;
}

void fitCaption(QPushButton& button)
{
    QFont font = button.font();
    font.setStretch(QFont::Unstretched);
    const int room = roomForCaption(button);
    int stretch = QFont::Unstretched;
    while (stretch > NarrowestStretch && QFontMetrics(font).horizontalAdvance(button.text()) > room)
        font.setStretch(--stretch);
    button.setFont(font);
}

class CaptionFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange)
            fitCaption(*static_cast<QPushButton*>(watched));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void keepCaptionInside(QPushButton* button)
{
    fitCaption(*button);
    button->installEventFilter(new CaptionFitter(button));
}
