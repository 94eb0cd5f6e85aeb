#include "backends/qt/atspi_events.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLatin1String>
#include <QString>
#include <QVariant>

// Qt's AT-SPI bridge reaches the accessibility bus through a connection of its own, which it names "a11y",
// and names each interface's object on it by the interface's unique identifier. An event sent on that same
// connection comes from the program as the bridge's own events do: a client finds its source, and the row it
// names, among the program's objects.

namespace {

constexpr char kBridgeConnection[] = "a11y";
constexpr char kObjectPathPrefix[] = "/org/a11y/atspi/accessible/";
constexpr char kApplicationPath[] = "/org/a11y/atspi/accessible/root";
constexpr char kObjectEvents[] = "org.a11y.atspi.Event.Object";

// An object as AT-SPI refers to it: the connection's name on the bus, and the object's path.
struct BusObject {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const BusObject& object) {
    argument.beginStructure();
    argument << object.service << object.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, BusObject& object) {
    argument.beginStructure();
    argument >> object.service >> object.path;
    argument.endStructure();
    return argument;
}

QString PathOf(QAccessible::Id id) {
    return QLatin1String(kObjectPathPrefix) + QString::number(id);
}

}  // namespace

Q_DECLARE_METATYPE(BusObject)

// An AT-SPI event is a signal from the object it is about, with the event's kind, two numbers, the object it
// names (as a variant) and the application it comes from; for a child that went, the kind is "remove", the
// first number the child's index, and the object the child. The bus passes a signal on only to the clients
// that have asked for it, so it is sent whoever listens.
bool TellBusOfRemoval(QAccessible::Id list, int index, QAccessible::Id row) {
    QDBusConnection bus(QLatin1String{kBridgeConnection});
    if (!bus.isConnected()) {
        return false;
    }
    static const int registered = qDBusRegisterMetaType<BusObject>().id();
    static_cast<void>(registered);
    const QString service = bus.baseService();
    QDBusMessage event = QDBusMessage::createSignal(PathOf(list), QLatin1String(kObjectEvents),
                                                    QStringLiteral("ChildrenChanged"));
    event << QStringLiteral("remove") << index << 0
          << QVariant::fromValue(
                 QDBusVariant(QVariant::fromValue(BusObject{service, QDBusObjectPath(PathOf(row))})))
          << QVariant::fromValue(BusObject{service, QDBusObjectPath(QLatin1String(kApplicationPath))});
    return bus.send(event);
}
