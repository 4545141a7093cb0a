#include "CaptionFit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace {

// The closest the caption's letters may get, in pixels taken off each.
constexpr qreal TightestSpacing = -1.5;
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
    if (font.letterSpacing() != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0);  // fitted before, under another style
    const int room = roomForCaption(button);
    const int width = QFontMetrics(font).horizontalAdvance(button.text());
    if (width > room) {
        // Closer letters, in quarter pixels from the shortfall shared among
        // them: the same glyphs, so no other font has to be made.
        const auto letters = static_cast<qreal>(std::max<qsizetype>(1, button.text().size()));
        qreal spacing = -std::ceil((width - room) / letters * 4) / 4;
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        while (spacing > TightestSpacing && QFontMetrics(font).horizontalAdvance(button.text()) > room)
            font.setLetterSpacing(QFont::AbsoluteSpacing, spacing -= 0.25);
    }
    if (font != button.font())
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
