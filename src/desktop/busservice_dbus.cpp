// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/busservice_dbus.h"

#include "commands/remindercommands.h"
#include "desktop/desktopbus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>
#include <QPointer>
#include <unistd.h>

namespace kestrin {

namespace {

// Takes method calls from the session bus, turns them into command requests for the sink, and
// signals when a reminder falls due. Startup registers the object, then asks the bus for the name
// without waiting for the answer. A call passes through takeCall, which moves it to the service's
// own thread and compares the sender's user id with ours, and then serve, which checks its
// signature, builds the request and submits it; the sink's callback sends the answer. m_registered
// is set once the name is granted and decides whether signals go out and whether the destructor
// gives the name back.
const QString Interface = QLatin1String(DBusBusService::InterfaceName);
const QString ApplicationInterface = QStringLiteral("org.freedesktop.Application");
const QString ErrorPrefix = QStringLiteral("org.orvane.Kestrin1.Error.");
// A bus that does not answer within this is taken to be gone.
constexpr int CallTimeoutMs = 3000;
// Without this flag the bus would queue the request behind the present owner and could hand over
// the name later, when the object has already been withdrawn.
constexpr uint DoNotQueue = 4;   // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr uint PrimaryOwner = 1; // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER

// Holds interface elements only, since Qt writes the surrounding node document. This text merely
// describes the methods; calls are checked against the tables in expectedSignature, so a changed
// method has to be changed in both places.
const char *const Introspection = R"(  <interface name="org.orvane.Kestrin1">
    <method name="Add">
      <arg name="reminder" type="a{sv}" direction="in"/>
    </method>
    <method name="Edit">
      <arg name="description" type="s" direction="in"/>
      <arg name="changes" type="a{sv}" direction="in"/>
    </method>
    <method name="Remove">
      <arg name="description" type="s" direction="in"/>
    </method>
    <method name="List">
      <arg name="reminders" type="aa{sv}" direction="out"/>
    </method>
    <method name="Show"/>
    <signal name="ReminderDue">
      <arg name="description" type="s"/>
    </signal>
  </interface>
  <interface name="org.freedesktop.Application">
    <method name="Activate">
      <arg name="platform_data" type="a{sv}" direction="in"/>
    </method>
    <method name="Open">
      <arg name="uris" type="as" direction="in"/>
      <arg name="platform_data" type="a{sv}" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg name="action_name" type="s" direction="in"/>
      <arg name="parameter" type="av" direction="in"/>
      <arg name="platform_data" type="a{sv}" direction="in"/>
    </method>
  </interface>
)";

// A status with no case of its own goes out as Failed, so a new one needs a case here before
// callers can tell it apart.
QString errorName(CommandStatus status)
{
    switch (status) {
    case CommandStatus::DescriptionTaken:
        return ErrorPrefix + QStringLiteral("DescriptionTaken");
    case CommandStatus::NotFound:
        return ErrorPrefix + QStringLiteral("NotFound");
    case CommandStatus::InvalidArgument:
        return ErrorPrefix + QStringLiteral("InvalidArgument");
    default:
        return ErrorPrefix + QStringLiteral("Failed");
    }
}

// The signature each method takes, by interface and name.
QString expectedSignature(const QString &interface, const QString &member)
{
    // D-Bus joins the argument types without separators, so a string followed by a map reads
    // "sa{sv}". An empty entry is a known method without arguments.
    static const QHash<QString, QString> kestrin{{QStringLiteral("Add"), QStringLiteral("a{sv}")},
                                                 {QStringLiteral("Edit"), QStringLiteral("sa{sv}")},
                                                 {QStringLiteral("Remove"), QStringLiteral("s")},
                                                 {QStringLiteral("List"), QString()},
                                                 {QStringLiteral("Show"), QString()}};
    static const QHash<QString, QString> application{
        {QStringLiteral("Activate"), QStringLiteral("a{sv}")},
        {QStringLiteral("Open"), QStringLiteral("asa{sv}")},
        {QStringLiteral("ActivateAction"), QStringLiteral("sava{sv}")}};
    // An interface other than the application one is looked up as Kestrin's; takeCall has already
    // turned foreign ones away. "?" is no valid signature, so it can stand for an unknown method
    // without being mistaken for the empty signature of List or Show.
    const auto &table = interface == ApplicationInterface ? application : kestrin;
    return table.value(member, QStringLiteral("?"));
}

// A reminder as the bus carries it: no null in a{sv}, so no end is "".
QVariantMap busReminder(const TAlarmInfo &r)
{
    QVariantMap map = reminderToMap(r);
    // A missing key and an invalid value both end up here. D-Bus has no way to carry an invalid
    // QVariant.
    if (!map.value(QStringLiteral("until")).isValid())
        map.insert(QStringLiteral("until"), QString());
    return map;
}

} // namespace

// Receives the calls on the object path and passes them on by message, so methods are matched by
// name in serve rather than by Qt slots. The service owns it through m_object, so the reference it
// keeps stays valid for its lifetime.
class DBusBusService::Object final : public QDBusVirtualObject
{
public:
    explicit Object(DBusBusService &service) : m_service(service) {}
    QString introspect(const QString &) const override { return QLatin1String(Introspection); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        return m_service.takeCall(message);
    }

private:
    DBusBusService &m_service;
};

std::unique_ptr<BusService> createBusService(CommandSink &sink, const DesktopBus &bus)
{
    return std::make_unique<DBusBusService>(sink, bus.session(), DBusBusService::ownUser());
}

// The process's real user id, as the unsigned 32-bit number in which the bus reports a caller's.
quint32 DBusBusService::ownUser()
{
    return quint32(::getuid());
}

// With a bus that is not connected, start leaves m_object null, and the service then exists but
// offers nothing.
DBusBusService::DBusBusService(CommandSink &sink, const QDBusConnection &bus, quint32 user)
    : m_sink(sink), m_user(user)
{
    start(bus);
}

// The bus connection holds a bare pointer to m_object, so the path is unregistered before the
// members are destroyed.
DBusBusService::~DBusBusService()
{
    if (!m_object || !m_bus.isConnected())
        return;
    m_bus.unregisterObject(QLatin1String(ObjectPath));
    if (m_registered) {
        // Sent, not waited for: the name is free for the next Kestrin.
        QDBusMessage release = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
        release << QLatin1String(ServiceName);
        m_bus.send(release);
    }
}

// Does nothing once m_object is set, which is also the case after the name was refused. A call
// that found no connection, or could not register the path, leaves it null, so start can be tried
// again.
void DBusBusService::start(const QDBusConnection &bus)
{
    if (!bus.isConnected() || m_object)
        return;
    m_bus = bus;
    m_object = std::make_unique<Object>(*this);
    // The object first, so that a call that starts Kestrin (bus activation) finds it as soon as
    // the name is ours.
    if (!m_bus.registerVirtualObject(QLatin1String(ObjectPath), m_object.get())) {
        // Cleared so that the destructor does not unregister a path this service never got.
        m_object.reset();
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    ask << QLatin1String(ServiceName) << DoNotQueue;
    // The watcher is a child of this object and its handler is bound to it, so an answer that
    // arrives after destruction runs nothing.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> answer = *w;
        // A timeout arrives as an error too, so a bus silent for 3000 ms is handled like a refused
        // name.
        if (answer.isError() || answer.value() != PrimaryOwner) {
            // Another Kestrin (another data file) serves the name: this one offers nothing.
            m_bus.unregisterObject(QLatin1String(ObjectPath));
            return;
        }
        m_registered = true;
        emit registered();
    });
}

// Returning true tells Qt the message is taken, although the answer is sent later; false leaves it
// to Qt. It may run on the bus's thread, so before the hand-over it reads only the message and
// constants.
bool DBusBusService::takeCall(const QDBusMessage &message)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString interface = message.interface();
    // D-Bus lets a caller omit the interface; such a call is accepted here and serve works out the
    // interface from the method name.
    if (!interface.isEmpty() && interface != Interface && interface != ApplicationInterface)
        return false; // introspection and the rest: Qt's own
    // Served on the thread this object lives on, whichever one the bus delivered on.
    QMetaObject::invokeMethod(this, [this, message] {
        // For a received message this is the sender's unique connection name. A bus does not reuse
        // those, so one successful lookup holds for as long as the connection lasts.
        const QString sender = message.service();
        if (m_trusted.contains(sender)) {
            serve(message);
            return;
        }
        // Only this user's own programs may add reminders that open files and start programs.
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
        ask << sender;
        // The message is captured by value to outlive this wait. Calls from one sender that arrive
        // before its first lookup is answered each start their own.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, CallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, message, sender](QDBusPendingCallWatcher *w) {
                    w->deleteLater();
                    const QDBusPendingReply<uint> uid = *w;
                    // A failed lookup refuses the call just as a different user id does.
                    if (uid.isError() || uid.value() != m_user) {
                        reply(message,
                              message.createErrorReply(
                                  QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                  QStringLiteral("Only the user Kestrin runs for may "
                                                 "call it.")));
                        return;
                    }
                    m_trusted.insert(sender);
                    serve(message);
                });
    });
    return true;
}

// A caller can mark its call as wanting no reply; then neither a result nor an error is sent.
void DBusBusService::reply(const QDBusMessage &call, const QDBusMessage &answer)
{
    if (!call.isReplyRequired())
        return;
    m_bus.send(answer);
}

// Each return before the submit has already sent an error, so the caller is answered either there
// or from the sink's callback.
void DBusBusService::serve(const QDBusMessage &message)
{
    const QString member = message.member();
    QString interface = message.interface();
    // Add without an interface resolves to Kestrin's, Activate to the application one. An unknown
    // name also falls to the application one and is refused just below.
    if (interface.isEmpty())
        interface = expectedSignature(Interface, member) != QLatin1String("?")
                        ? Interface
                        : ApplicationInterface;
    const QString signature = expectedSignature(interface, member);
    if (signature == QLatin1String("?")) {
        reply(message, message.createErrorReply(
                           QDBusError::UnknownMethod,
                           QStringLiteral("No method %1 in %2").arg(member, interface)));
        return;
    }
    // The args.at() calls below rely on this check: Edit sent with only a string has signature "s"
    // instead of "sa{sv}" and stops here, before at(1) is read.
    if (message.signature() != signature) {
        reply(message, message.createErrorReply(QDBusError::InvalidArgs,
                                                QStringLiteral("%1 takes (%2), not (%3)")
                                                    .arg(member, signature, message.signature())));
        return;
    }

    CommandRequest request;
    const QList<QVariant> args = message.arguments();
    // Sends the error reply itself when the map cannot be read, so its callers just return on
    // false.
    const auto fields = [&](const QVariant &arg) -> bool {
        QString error;
        const auto read = fieldsFromMap(qdbus_cast<QVariantMap>(arg), error);
        if (!read) {
            reply(message,
                  message.createErrorReply(errorName(CommandStatus::InvalidArgument), error));
            return false;
        }
        request.fields = *read;
        return true;
    };
    if (interface == ApplicationInterface) {
        // Open and ActivateAction are in the signature table, so a well-formed call to them gets
        // NotSupported rather than UnknownMethod.
        if (member != QLatin1String("Activate")) {
            reply(message, message.createErrorReply(QDBusError::NotSupported,
                                                    QStringLiteral("Kestrin opens no files and "
                                                                   "has no actions.")));
            return;
        }
        request.kind = CommandKind::Show;
    } else if (member == QLatin1String("Add")) {
        request.kind = CommandKind::Add;
        if (!fields(args.at(0)))
            return;
    } else if (member == QLatin1String("Edit")) {
        request.kind = CommandKind::Edit;
        request.description = args.at(0).toString();
        if (!fields(args.at(1)))
            return;
    } else if (member == QLatin1String("Remove")) {
        request.kind = CommandKind::Remove;
        request.description = args.at(0).toString();
    } else if (member == QLatin1String("List")) {
        request.kind = CommandKind::List;
    } else {
        // Only Show is left here, because the table let through no other name.
        request.kind = CommandKind::Show;
    }

    // The sink may answer after this service is gone; the guarded pointer is then null and no
    // reply is sent.
    const QPointer<DBusBusService> self(this);
    m_sink.submit(request, [self, message, kind = request.kind](const CommandReply &done) {
        if (!self)
            return;
        if (!done.ok()) {
            self->reply(message, message.createErrorReply(errorName(done.status), done.message));
            return;
        }
        // For commands other than List, an empty reply is the sign of success.
        QDBusMessage answer = message.createReply();
        if (kind == CommandKind::List) {
            QDBusArgument list;
            // Naming the element type lets an empty list still go out as aa{sv}.
            list.beginArray(QMetaType::fromType<QVariantMap>());
            for (const TAlarmInfo &r : done.reminders)
                list << busReminder(r);
            list.endArray();
            answer << QVariant::fromValue(list);
        }
        self->reply(message, answer);
    });
}

// Reminders that fall due before the name is granted, or after it was refused, are not signalled
// and not kept for later.
void DBusBusService::reminderDue(const QString &description)
{
    if (!m_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(ObjectPath), Interface,
                                                     QStringLiteral("ReminderDue"));
    signal << description;
    m_bus.send(signal);
}

} // namespace kestrin
