#include "Announcement.h"

#include <QTimer>
#include <QWidget>

namespace {

// A screen reader takes a burst of events (a draw sets the progress bar up
// to a hundred times in a millisecond) in turn, and drops what appears away
// from the focus while it is behind: the notice appears once it has caught up.
constexpr int CatchUpMilliseconds = 250;

// The notice a screen reader hears; it shows nothing on the screen.
class AnnouncementNotice : public QWidget {
    Q_OBJECT

public:
    explicit AnnouncementNotice(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("announcementNotice"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(0, 0);
        hide();
        appear_.setSingleShot(true);
        appear_.setInterval(CatchUpMilliseconds);
        connect(&appear_, &QTimer::timeout, this, &QWidget::show);
    }

    // Shown afresh, so that the same message is heard again.
    void tell(const QString& what, const QString& details)
    {
        hide();
        setAccessibleName(what);
        setAccessibleDescription(details);
        appear_.start();
    }

private:
    QTimer appear_;
};

} // namespace

void announce(QWidget* window, const QString& what, const QString& details)
{
    auto* notice = window->findChild<AnnouncementNotice*>(QString(), Qt::FindDirectChildrenOnly);
    if (!notice)
        notice = new AnnouncementNotice(window);
    notice->tell(what, details);
}

#include "AnnouncementNotice.moc"
