/*
 * Sends Qt's accessibility layer an alert event for the box.
 */
#include "Alert.h"

#include <QAccessible>
#include <QWidget>

void raiseAlert(QWidget* box)
{
    QAccessibleEvent event(box, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}
