// A StatusNotifierWatcher for tests, as desktops that show tray icons over D-Bus run one: it owns
// org.kde.StatusNotifierWatcher on the session bus, says a host is registered, and accepts items.
// It also acts as the desktop's panel on commands read from standard input, one per line:
//   activate          a click on the last registered item (StatusNotifierItem.Activate)
//   menu <label>      a click on the item's menu entry with that label (com.canonical.dbusmenu)
// and prints one line for each: "registered <service> <path>", "ready", "ok ...", "error ...".
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

void Say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class Watcher : public QObject {
    Q_OBJECT
public:
    QStringList items;
};

// The interface Qt looks for; its properties must appear in the introspection data, which
// QtDBus builds from this adaptor's Q_PROPERTYs.
class WatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
public:
    explicit WatcherAdaptor(Watcher* watcher) : QDBusAbstractAdaptor(watcher), m_watcher(watcher) {}
    QStringList RegisteredStatusNotifierItems() const { return m_watcher->items; }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // An item may register by bus name (then its path is the usual one) or by path.
        QString owner = service;
        QString path = QStringLiteral("/StatusNotifierItem");
        if (service.startsWith(QLatin1Char('/'))) {
            owner = message.service();
            path = service;
        }
        m_watcher->items << owner + path;
        Say(QStringLiteral("registered ") + owner + QLatin1Char(' ') + path);
        emit StatusNotifierItemRegistered(owner + path);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    Watcher* m_watcher;
};

// One dbusmenu layout node: (id, properties, children).
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;
};

MenuNode ReadNode(const QDBusArgument& argument) {
    MenuNode node;
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children << ReadNode(qvariant_cast<QDBusArgument>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

int FindLabel(const MenuNode& node, const QString& label) {
    QString text = node.properties.value(QStringLiteral("label")).toString();
    text.remove(QLatin1Char('_')); // dbusmenu marks the mnemonic with an underscore
    if (text == label)
        return node.id;
    for (const MenuNode& child : node.children)
        if (const int id = FindLabel(child, label); id > 0)
            return id;
    return 0;
}

QDBusMessage Call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

void Run(const Watcher& watcher, const QString& line) {
    if (watcher.items.isEmpty()) {
        Say(QStringLiteral("error no item registered"));
        return;
    }
    const QString item = watcher.items.last();
    const QString service = item.left(item.indexOf(QLatin1Char('/')));
    const QString path = item.mid(item.indexOf(QLatin1Char('/')));
    if (line == QStringLiteral("activate")) {
        const QDBusMessage reply =
            Call(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"), {0, 0});
        Say(reply.type() == QDBusMessage::ErrorMessage ? QStringLiteral("error ") + reply.errorMessage()
                                                       : QStringLiteral("ok activate"));
        return;
    }
    if (line.startsWith(QStringLiteral("menu "))) {
        const QString label = line.mid(5);
        const QDBusMessage menuPath =
            Call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        if (menuPath.type() == QDBusMessage::ErrorMessage) {
            Say(QStringLiteral("error ") + menuPath.errorMessage());
            return;
        }
        const QString menu =
            qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(menuPath.arguments().value(0)).variant()).path();
        const QDBusMessage layout = Call(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                         QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (layout.type() == QDBusMessage::ErrorMessage || layout.arguments().size() < 2) {
            Say(QStringLiteral("error no layout at ") + menu + QLatin1Char(' ') + layout.errorMessage());
            return;
        }
        const int id = FindLabel(ReadNode(qvariant_cast<QDBusArgument>(layout.arguments().at(1))), label);
        if (id <= 0) {
            Say(QStringLiteral("error no entry ") + label);
            return;
        }
        // Event is a one-way call in practice; do not wait for the program's answer.
        QDBusMessage event = QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("Event"));
        event.setArguments({id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        QDBusConnection::sessionBus().send(event);
        Say(QStringLiteral("ok menu ") + menu + QLatin1Char(' ') + QString::number(id));
        return;
    }
    Say(QStringLiteral("error unknown command ") + line);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Watcher watcher;
    new WatcherAdaptor(&watcher);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() ||
        !bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAdaptors) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        Say(QStringLiteral("error cannot own org.kde.StatusNotifierWatcher: ") + bus.lastError().message());
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        const QString line = in.readLine();
        if (line.isNull()) {
            QCoreApplication::quit();
            return;
        }
        if (!line.trimmed().isEmpty())
            Run(watcher, line.trimmed());
    });
    Say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

#include "SniWatcher.moc"
