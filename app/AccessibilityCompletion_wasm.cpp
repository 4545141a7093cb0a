#include "AccessibilityCompletion.h"

#include <QAccessible>
#include <QApplication>
#include <QWidget>

#include <emscripten/val.h>

#include <string>

namespace {

using emscripten::val;

// The id Qt gives a control's element: its identifier where it has one,
// else the object names (class names where there are none) from the
// application down, joined by dots.
std::string elementId(QAccessibleInterface* iface)
{
    QString id = iface->text(QAccessible::Identifier);
    if (!id.isEmpty())
        return id.toStdString();
    for (QAccessibleInterface* at = iface; at; at = at->parent()) {
        const QObject* object = at->object();
        if (!object)
            continue;
        const QString name =
            object->objectName().isEmpty() ? QString::fromUtf8(object->metaObject()->className()) : object->objectName();
        id = id.isEmpty() ? name : name + u'.' + id;
    }
    return id.toStdString();
}

// Qt keeps its windows, and their accessible elements, in shadow trees.
val pageElement(const std::string& id)
{
    const val hosts = val::global("document").call<val>("querySelectorAll", std::string("*"));
    const int count = hosts["length"].as<int>();
    for (int i = 0; i < count; ++i) {
        const val root = hosts[i]["shadowRoot"];
        if (root.isNull() || root.isUndefined())
            continue;
        const val element = root.call<val>("getElementById", id);
        if (!element.isNull())
            return element;
    }
    return val::null();
}

void setAttribute(val& element, const char* name, const QString& value)
{
    element.call<void>("setAttribute", std::string(name), value.toStdString());
}

// The picture as an image with its description, the progress bar with its
// role and value, an entry with its text.
void complete(QAccessibleInterface* iface)
{
    const QAccessible::Role role = iface->role();
    if (role != QAccessible::Graphic && role != QAccessible::ProgressBar && role != QAccessible::EditableText)
        return;
    val element = pageElement(elementId(iface));
    if (element.isNull())
        return;
    if (role == QAccessible::EditableText) {
        element.set("value", iface->text(QAccessible::Value).toStdString());
        return;
    }
    if (role == QAccessible::Graphic) {
        setAttribute(element, "role", QStringLiteral("img"));
        setAttribute(element, "aria-label", iface->text(QAccessible::Name));
        setAttribute(element, "aria-description", iface->text(QAccessible::Description));
        return;
    }
    setAttribute(element, "role", QStringLiteral("progressbar"));
    setAttribute(element, "aria-label", iface->text(QAccessible::Name));
    if (QAccessibleValueInterface* value = iface->valueInterface()) {
        setAttribute(element, "aria-valuemin", value->minimumValue().toString());
        setAttribute(element, "aria-valuemax", value->maximumValue().toString());
        setAttribute(element, "aria-valuenow", value->currentValue().toString());
    }
}

void completeAll(QAccessibleInterface* iface, int depth = 0)
{
    constexpr int DeepestControl = 8;
    if (!iface || depth > DeepestControl)
        return;
    complete(iface);
    for (int i = 0; i < iface->childCount(); ++i)
        completeAll(iface->child(i), depth + 1);
}

// Spoken by screen readers as soon as it changes, and seen by nobody else.
void announce(const QString& message)
{
    val document = val::global("document");
    val region = document.call<val>("getElementById", std::string("qt-announcements"));
    if (region.isNull()) {
        region = document.call<val>("createElement", std::string("div"));
        setAttribute(region, "id", QStringLiteral("qt-announcements"));
        setAttribute(region, "aria-live", QStringLiteral("polite"));
        setAttribute(region, "style",
                     QStringLiteral("position: absolute; width: 1px; height: 1px; overflow: hidden; "
                                    "clip-path: inset(50%); white-space: nowrap"));
        document["body"].call<void>("appendChild", region);
    }
    region.set("textContent", message.toStdString());
}

void handle(QAccessibleEvent* event)
{
    // Qt's own handling first, with this handler out of the way for it.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(handle);

    if (event->type() == QAccessible::Announcement)
        announce(static_cast<QAccessibleAnnouncementEvent*>(event)->message());
    // A value's change concerns only its control; anything else may come
    // after Qt has made elements afresh.
    if (event->type() == QAccessible::ValueChanged) {
        if (QAccessibleInterface* iface = event->accessibleInterface())
            complete(iface);
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            completeAll(QAccessible::queryAccessibleInterface(window));
}

} // namespace

void completeAccessibility()
{
    QAccessible::installUpdateHandler(handle);
}
