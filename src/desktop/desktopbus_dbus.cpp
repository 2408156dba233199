// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopbus.h"

#include <QDBusConnection>
#include <algorithm>
#include <condition_variable>
#include <dbus/dbus.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrin {

namespace {

using SteadyClock = std::chrono::steady_clock;

// An address libdbus refuses at once: Qt's connection to a bus given up fails without waiting.
constexpr const char *NoBusAddress = "kestrin-bus-gave-no-answer:";
// The system bus where DBUS_SYSTEM_BUS_ADDRESS does not name one.
constexpr const char *SystemBusDefault = "unix:path=/var/run/dbus/system_bus_socket";

QByteArray escaped(const QByteArray &value)
{
    char *text = dbus_address_escape_value(value.constData());
    const QByteArray result(text ? text : "");
    dbus_free(text);
    return result;
}

// Where libdbus (and so QtDBus) looks for the session bus: the variable when it is set at all,
// else the bus socket in the user's runtime folder, else the X session's bus (autolaunch).
QByteArray sessionAddress()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QByteArray socket = runtime + "/bus";
        struct stat st
        {
        };
        if (::stat(socket.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid())
            return "unix:path=" + escaped(socket);
    }
    return "autolaunch:";
}

QByteArray systemAddress()
{
    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"))
        return qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return SystemBusDefault;
}

// What a worker tells the thread that waits for it. Shared: a worker whose bus holds it past
// the time limit outlives the wait, and the program may end before it does.
struct Attempt
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool answered = false;
};

std::shared_ptr<Attempt> startAttempt(const QByteArray &address, SteadyClock::time_point deadline,
                                      bool session)
{
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt, address, deadline, session] {
        const auto within = std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()),
            std::chrono::milliseconds(0));
        const bool answered =
            session ? sessionBusAnswers(address, within) : busAnswers(address, within);
        {
            const std::lock_guard<std::mutex> lock(attempt->mutex);
            attempt->done = true;
            attempt->answered = answered;
        }
        attempt->finished.notify_all();
    }).detach();
    return attempt;
}

bool waitFor(Attempt &attempt, SteadyClock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(attempt.mutex);
    attempt.finished.wait_until(lock, deadline, [&] { return attempt.done; });
    return attempt.done && attempt.answered;
}

struct Bus
{
    QDBusConnection::BusType type;
    const char *variable;
    std::shared_ptr<Attempt> attempt;
    bool answered = false;
};

QDBusConnection standardConnection(QDBusConnection::BusType type)
{
    return type == QDBusConnection::SessionBus ? QDBusConnection::sessionBus()
                                               : QDBusConnection::systemBus();
}

// Qt makes its connection to each standard bus once and keeps it, connected or not, for the
// rest of the run: made to an address that fails at once, it stays unconnected, and every later
// use (Qt's own too) gets that answer without waiting. libdbus reads the addresses of both buses
// when the first of them is made and keeps them, so every bus given up is named so beforehand.
// The variables are put back afterwards for the programs this one starts.
void makeConnections(const std::initializer_list<const Bus *> &buses)
{
    struct Saved
    {
        const char *variable;
        std::optional<QByteArray> value;
    };
    std::vector<Saved> saved;
    for (const Bus *bus : buses) {
        if (bus->answered)
            continue;
        saved.push_back({bus->variable, qEnvironmentVariableIsSet(bus->variable)
                                            ? std::optional(qgetenv(bus->variable))
                                            : std::nullopt});
        qputenv(bus->variable, NoBusAddress);
    }
    for (const Bus *bus : buses)
        standardConnection(bus->type); // one that has just answered does so again at once
    for (const Saved &s : saved) {
        if (s.value)
            qputenv(s.variable, *s.value);
        else
            qunsetenv(s.variable);
    }
}

} // namespace

struct DesktopBus::Private
{
    SteadyClock::time_point deadline;
    Bus session{QDBusConnection::SessionBus, "DBUS_SESSION_BUS_ADDRESS", {}};
    Bus system{QDBusConnection::SystemBus, "DBUS_SYSTEM_BUS_ADDRESS", {}};
    bool settled = false;
};

DesktopBus::DesktopBus(std::chrono::milliseconds patience) : d(std::make_unique<Private>())
{
    d->deadline = SteadyClock::now() + patience;
    d->session.attempt = startAttempt(sessionAddress(), d->deadline, true);
    d->system.attempt = startAttempt(systemAddress(), d->deadline, false);
}

DesktopBus::~DesktopBus() = default;

void DesktopBus::settle()
{
    if (d->settled)
        return;
    for (Bus *bus : {&d->session, &d->system})
        bus->answered = waitFor(*bus->attempt, d->deadline);
    makeConnections({&d->session, &d->system});
    d->settled = true;
}

bool DesktopBus::sessionAnswered() const
{
    return d->session.answered;
}

bool DesktopBus::systemAnswered() const
{
    return d->system.answered;
}

QDBusConnection DesktopBus::session() const
{
    // Before settle() nothing may reach the bus: a connection that is not one.
    return d->settled ? QDBusConnection::sessionBus()
                      : QDBusConnection(QStringLiteral("kestrin-unsettled"));
}

QDBusConnection DesktopBus::system() const
{
    return d->settled ? QDBusConnection::systemBus()
                      : QDBusConnection(QStringLiteral("kestrin-unsettled"));
}

namespace {

// Sends call (taking it) and waits for its reply, an error too, in short turns until deadline:
// libdbus's own waits have no limit while the bus has not greeted the connection, and these keep
// to the time given whatever the bus or a service does. The reply, or null.
DBusMessage *replyTo(DBusConnection *connection, DBusMessage *call,
                     SteadyClock::time_point deadline)
{
    if (!call)
        return nullptr;
    const auto msLeft = [&] {
        return int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
                .count());
    };
    DBusMessage *reply = nullptr;
    dbus_uint32_t serial = 0;
    if (dbus_connection_send(connection, call, &serial)) {
        while (!reply && msLeft() > 0 &&
               dbus_connection_read_write(connection, std::min(msLeft(), 50))) {
            while (DBusMessage *message = dbus_connection_pop_message(connection)) {
                if (!reply && dbus_message_get_reply_serial(message) == serial)
                    reply = message;
                else
                    dbus_message_unref(message);
            }
        }
    }
    dbus_message_unref(call);
    return reply;
}

DBusMessage *busCall(const char *method)
{
    return dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", method);
}

// Whether the tray's watcher holds no name on the bus, or answers what Qt asks it first (its
// description, then whether a host is registered).
bool trayWatcherAnswers(DBusConnection *connection, SteadyClock::time_point deadline)
{
    const char *watcher = "org.kde.StatusNotifierWatcher";
    DBusMessage *ask = busCall("NameHasOwner");
    if (ask)
        dbus_message_append_args(ask, DBUS_TYPE_STRING, &watcher, DBUS_TYPE_INVALID);
    DBusMessage *owned = replyTo(connection, ask, deadline);
    if (!owned)
        return false;
    dbus_bool_t has = FALSE;
    DBusError error;
    dbus_error_init(&error);
    const bool read =
        dbus_message_get_args(owned, &error, DBUS_TYPE_BOOLEAN, &has, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    dbus_message_unref(owned);
    if (!read)
        return false;
    if (!has)
        return true;
    DBusMessage *describe = dbus_message_new_method_call(
        watcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Introspectable", "Introspect");
    DBusMessage *described = replyTo(connection, describe, deadline);
    if (!described)
        return false;
    dbus_message_unref(described);
    DBusMessage *get = dbus_message_new_method_call(watcher, "/StatusNotifierWatcher",
                                                    "org.freedesktop.DBus.Properties", "Get");
    const char *property = "IsStatusNotifierHostRegistered";
    if (get)
        dbus_message_append_args(get, DBUS_TYPE_STRING, &watcher, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
    DBusMessage *hosted = replyTo(connection, get, deadline);
    if (!hosted)
        return false;
    dbus_message_unref(hosted);
    return true;
}

bool answers(const QByteArray &address, std::chrono::milliseconds within, bool askTrayWatcher)
{
    const SteadyClock::time_point deadline = SteadyClock::now() + within;
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    // A private connection: a shared one would be handed to whoever in the process asks next.
    DBusConnection *connection = dbus_connection_open_private(address.constData(), &error);
    dbus_error_free(&error);
    if (!connection)
        return false;
    dbus_connection_set_exit_on_disconnect(connection, FALSE);

    bool answered = false;
    if (DBusMessage *hello = replyTo(connection, busCall("Hello"), deadline)) {
        dbus_message_unref(hello);
        answered = !askTrayWatcher || trayWatcherAnswers(connection, deadline);
    }
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return answered;
}

} // namespace

bool busAnswers(const QByteArray &address, std::chrono::milliseconds within)
{
    return answers(address, within, false);
}

bool sessionBusAnswers(const QByteArray &address, std::chrono::milliseconds within)
{
    return answers(address, within, true);
}

} // namespace kestrin
