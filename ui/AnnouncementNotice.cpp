#include "Announcement.h"

#include <QWidget>

namespace {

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
    }

    // Shown afresh, so that the same message is heard again.
    void tell(const QString& what, const QString& details)
    {
        hide();
        setAccessibleName(what);
        setAccessibleDescription(details);
        show();
    }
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
