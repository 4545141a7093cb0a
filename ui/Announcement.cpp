/*
 * Joins both texts with a full stop and a space into one announcement event.
 */
#include "Announcement.h"

#include <QAccessible>
#include <QWidget>

void announce(QWidget* window, const QString& what, const QString& details)
{
    QAccessibleAnnouncementEvent event(window, what + QStringLiteral(". ") + details);
    QAccessible::updateAccessibility(&event);
}
