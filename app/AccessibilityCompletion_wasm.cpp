#include "AccessibilityCompletion.h"

#include <QAccessible>
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <emscripten/val.h>

#include <functional>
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

// What a control is called: its own name, else its label's, else (the
// error box's message) what its window says.
QString nameOf(QAccessibleInterface* iface)
{
    QString name = iface->text(QAccessible::Name);
    for (const auto& [label, relation] : iface->relations(QAccessible::Labelled))
        if (name.isEmpty() && label)
            name = label->text(QAccessible::Name);
    if (name.isEmpty() && iface->parent())
        name = iface->parent()->text(QAccessible::Description);
    return name;
}

// Qt gives the browser's focus, while an entry has Qt's, to a hidden input of
// its own in the page's body, which takes the keyboard's text: named after
// that entry and holding its text, it is the entry to a screen reader.
void mirrorEntry(QAccessibleInterface* entry)
{
    val input = val::global("document").call<val>("querySelector", std::string("body > input[type=text]"));
    if (input.isNull())
        return;
    // Qt focuses it itself; the browser's Tab has nothing to find there.
    input.set("tabIndex", -1);
    // Its text only as the focus comes: what is typed goes through it.
    static QAccessibleInterface* mirrored = nullptr;
    if (entry && entry != mirrored) {
        setAttribute(input, "aria-label", nameOf(entry));
        input.set("value", entry->text(QAccessible::Value).toStdString());
    }
    mirrored = entry;
    // Nothing to a screen reader while no entry has the focus.
    if (entry)
        input.call<void>("removeAttribute", std::string("aria-hidden"));
    else
        setAttribute(input, "aria-hidden", QStringLiteral("true"));
    if (!input.call<bool>("hasAttribute", std::string("aria-label")))
        setAttribute(input, "aria-label", QStringLiteral("Ввод"));
}

// The browser's focus where Qt's is: elsewhere than on an entry Qt leaves it
// on the window's canvas, which is hidden from assistive technology, so it
// goes to the control's own element, where the keys still reach the window.
// The element is marked, for the page to send the focus back to it from the
// canvas, where a click puts it; nothing is marked while an entry has it.
void followFocus()
{
    static val marked = val::null();
    QWidget* widget = QApplication::focusWidget();
    // A closing box hands its focus on inside itself as it goes, after the
    // window it belongs to has the focus back.
    if (widget && !widget->window()->isVisible())
        widget = QApplication::activeWindow() ? QApplication::activeWindow()->focusWidget() : nullptr;
    QAccessibleInterface* iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    if (!iface) {
        mirrorEntry(nullptr);
        return;
    }
    const bool entry = iface->role() == QAccessible::EditableText;
    val element = entry ? val::null() : pageElement(elementId(iface));
    if (!marked.isNull() && !marked.strictlyEquals(element)) {
        marked.call<void>("removeAttribute", std::string("data-qt-focus"));
        marked = val::null();
    }
    mirrorEntry(entry ? iface : nullptr);
    if (element.isNull())
        return;
    setAttribute(element, "data-qt-focus", QString());
    marked = element;

    const val active = element.call<val>("getRootNode")["activeElement"];
    if (!active.strictlyEquals(element)) {
        val options = val::object();
        options.set("preventScroll", true);
        element.call<void>("focus", options);
    }
}

// The error box as an alert dialog: Qt makes a plain element of it and puts
// its controls' elements beside it, which it is made to own, so that the
// focus on its OK is in it, and a screen reader says its caption and
// message with the button.
void completeBox(QAccessibleInterface* box, val& element)
{
    setAttribute(element, "role", QStringLiteral("alertdialog"));
    setAttribute(element, "aria-modal", QStringLiteral("true"));
    setAttribute(element, "aria-label", box->text(QAccessible::Name));
    QStringList owned;
    const std::function<void(QAccessibleInterface*)> own = [&](QAccessibleInterface* iface) {
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (!child)
                continue;
            const std::string id = elementId(child);
            if (!pageElement(id).isNull())
                owned.append(QString::fromStdString(id));
            own(child);
        }
    };
    own(box);
    setAttribute(element, "aria-owns", owned.join(u' '));
}

// The picture as an image with its description, the progress bar with its
// role and value, an entry with its text, the error box as an alert
// dialog; a picture without a name (the error box's icon) is left out.
void complete(QAccessibleInterface* iface)
{
    const QAccessible::Role role = iface->role();
    if (role != QAccessible::Graphic && role != QAccessible::ProgressBar && role != QAccessible::EditableText &&
        role != QAccessible::AlertMessage)
        return;
    val element = pageElement(elementId(iface));
    if (element.isNull())
        return;
    if (role == QAccessible::AlertMessage) {
        completeBox(iface, element);
        return;
    }
    if (role == QAccessible::EditableText) {
        element.set("value", iface->text(QAccessible::Value).toStdString());
        const QString name = nameOf(iface);
        if (!element.call<bool>("hasAttribute", std::string("aria-labelledby")) && !name.isEmpty())
            setAttribute(element, "aria-label", name);
        return;
    }
    if (role == QAccessible::Graphic && iface->text(QAccessible::Name).isEmpty()) {
        setAttribute(element, "role", QStringLiteral("none"));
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
        followFocus();
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            completeAll(QAccessible::queryAccessibleInterface(window));
    followFocus();
}

} // namespace

void completeAccessibility()
{
    QAccessible::installUpdateHandler(handle);
    // Qt builds the elements only once its hidden "Enable Screen Reader"
    // button is pressed: pressed here as soon as the event loop runs, with
    // the window shown, and the browser's focus then put where Qt's is.
    QTimer::singleShot(0, [] {
        const val hosts = val::global("document").call<val>("querySelectorAll", std::string("*"));
        for (int i = 0; i < hosts["length"].as<int>(); ++i) {
            const val root = hosts[i]["shadowRoot"];
            if (root.isNull() || root.isUndefined())
                continue;
            val enable = root.call<val>("querySelector", std::string("button.hidden-visually-read-by-screen-reader"));
            if (!enable.isNull())
                enable.call<void>("click");
        }
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                completeAll(QAccessible::queryAccessibleInterface(window));
        followFocus();
    });
}
