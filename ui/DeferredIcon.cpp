#include "DeferredIcon.h"

#include "AppIcon.h"

#include <QEvent>
#include <QWidget>

namespace {

// Sets the icon when the event loop next runs after the window's first
// paint, and then goes.
class IconAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this, window = static_cast<QWidget*>(watched)] {
                    window->setWindowIcon(appIcon());
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void setAppIconAfterFirstPaint(QWidget* window)
{
    window->installEventFilter(new IconAfterFirstPaint(window));
}
