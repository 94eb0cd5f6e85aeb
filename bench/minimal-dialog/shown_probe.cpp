// A generic Qt plugin that ends the process as soon as a given window has been shown and painted, so that a
// program's start-up can be timed from outside without changing the program:
//   QT_QPA_GENERIC_PLUGINS=shownprobe:WINDOW[:BUTTON]
// WINDOW and BUTTON are object names. On the way, any window that shows with a child named BUTTON has that
// button clicked once, as a user would to reach WINDOW.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEvent>
#include <QGenericPlugin>
#include <QMetaObject>
#include <QTimer>
#include <cstdlib>

// Qt sends to the accessibility bus, when there is one, from a thread of its own: a call answered by the bus
// comes back only after everything sent before it on that connection has been taken by the bus.
void FlushAccessibilityBus() {
    QDBusConnection bus(QStringLiteral("a11y"));
    if (bus.isConnected()) {
        bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    }
}

class ShownProbe : public QObject {
  public:
    explicit ShownProbe(const QString& parameters) {
        const QStringList parts = parameters.split(QLatin1Char(':'));
        window_ = parts.value(0);
        button_ = parts.value(1);
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && !button_.isEmpty() && object->isWidgetType()) {
            if (QObject* button = object->findChild<QObject*>(button_)) {
                QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
                button_.clear();
            }
        } else if (event->type() == QEvent::Paint && !done_ && object->objectName() == window_) {
            done_ = true;
            // Once this paint has reached the window's surface, and what the program sent assistive
            // technology has reached the accessibility bus.
            QTimer::singleShot(0, [] {
                FlushAccessibilityBus();
                std::_Exit(0);
            });
        }
        return false;
    }

  private:
    QString window_;
    QString button_;
    bool done_ = false;
};

class ShownProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "shown_probe.json")

  public:
    QObject* create(const QString& key, const QString& parameters) override {
        return key.compare(QLatin1String("shownprobe"), Qt::CaseInsensitive) == 0 ? new ShownProbe(parameters)
                                                                                  : nullptr;
    }
};

#include "shown_probe.moc"
