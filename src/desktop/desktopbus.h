// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <chrono>
#include <memory>

class QDBusConnection;

namespace kestrin {

// The desktop's message buses (D-Bus: the session bus and the system bus), reached without ever
// making the interface thread wait for them.
//
// Why: a bus that accepts the connection and then never answers holds QtDBus for good, since
// QDBusConnection::sessionBus() and systemBus() wait in the bus's greeting without a time limit,
// and Qt asks for the session bus by itself on the interface thread (the tray icon,
// accessibility). So each bus is first tried here, on a worker thread and against a time limit.
// A bus that has not answered by then is given up for the rest of the run, for Qt's own uses as
// well: the program runs without what that bus brings (the desktop's notifications, the word
// that the machine woke up, a tray over D-Bus), and says nothing about it. So is a session bus
// on which the tray's StatusNotifierItem watcher holds its name and does not answer: Qt's own
// tray code asks the watcher on the interface thread and would wait 25 seconds for it, twice.
//
// How to use it:
//  - Make one at the very start of the program, before the application object, so that both
//    buses are tried while the program starts.
//  - Call settle() once the application object exists and before anything may reach a bus (a
//    window, the tray icon, a QDBusConnection of one's own). It returns as soon as both buses have
//    answered, at the latest when the time limit given to the constructor is up.
//  - Take the connections from session() and system(), never from QDBusConnection::sessionBus()
//    directly, and check isConnected(): a bus given up gives a connection that is not.
//  - Send only asynchronous calls on them: asyncCall() with a timeout and a
//    QDBusPendingCallWatcher, or callWithCallback(). A bus that answers may still carry services
//    that do not, and call(), QDBusInterface, QDBusConnectionInterface and registerService()
//    wait for their answers on the calling thread (up to 25 seconds each).
//  - A service of one's own: registerObject() (with its adaptor) only records the object in this
//    process and may be called at any time; the name is asked for with an asyncCall of
//    org.freedesktop.DBus.RequestName (and given back with ReleaseName), whose answer tells
//    whether it was had.
//  - Subscribing to a named service's signals (QDBusConnection::connect) asks the bus for the
//    name's owner and waits; that answer comes from the bus itself, which has just answered here.
class DesktopBus
{
public:
    static constexpr std::chrono::milliseconds Patience{2000};

    // Starts trying both buses, each at the address libdbus would use for it.
    explicit DesktopBus(std::chrono::milliseconds patience = Patience);
    ~DesktopBus();
    DesktopBus(const DesktopBus &) = delete;
    DesktopBus &operator=(const DesktopBus &) = delete;

    // Waits for the answers (see above). Later calls return at once.
    void settle();
    // Whether the bus answered in time; false before settle().
    bool sessionAnswered() const;
    bool systemAnswered() const;

    // The connections, once settled; where the bus was given up (or there is no D-Bus) one that
    // is not connected. Defined only where the program speaks D-Bus: the code that calls them
    // includes <QDBusConnection>.
    QDBusConnection session() const;
    QDBusConnection system() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Whether a D-Bus bus at address greets a new connection and answers its Hello within the time
// given; waits at most that long, without any thread of Qt's. D-Bus systems only.
bool busAnswers(const QByteArray &address, std::chrono::milliseconds within);
// The same for a session bus, and where the tray's watcher (org.kde.StatusNotifierWatcher) holds
// its name on it, whether the watcher answers too, within the same time.
bool sessionBusAnswers(const QByteArray &address, std::chrono::milliseconds within);

} // namespace kestrin
