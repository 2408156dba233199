// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopbus.h"
#include "desktop/trayhost.h"
#include "notificationstandin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace kestrin;
using namespace std::chrono_literals;
using test::PrivateBus;

namespace {

const QString WatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

// A StatusNotifierItem watcher: tells whether a host is registered, or keeps every caller waiting.
class Watcher final : public QDBusVirtualObject
{
public:
    enum class Behaviour
    {
        NoHost,
        Host,
        Silent,
    };
    explicit Watcher(Behaviour behaviour) : m_behaviour(behaviour) {}

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Counted before the silent case returns, so a test can see that a question arrived even
        // when no answer will follow.
        ++asked;
        // Returning true tells QtDBus that the message is dealt with. With false it would send an
        // error reply, and the caller would have its answer.
        if (m_behaviour == Behaviour::Silent)
            return true; // taken, and never answered
        // The same answer goes to whatever member is called. The bool travels inside a D-Bus
        // variant, the form in which a property read returns its value.
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(m_behaviour == Behaviour::Host))));
        return true;
    }
    int asked = 0;

private:
    Behaviour m_behaviour;
};

} // namespace

// QtTest keeps table columns as meta types, so these types must be declared before addColumn and
// QFETCH can use them.
Q_DECLARE_METATYPE(std::optional<Watcher::Behaviour>)
Q_DECLARE_METATYPE(std::optional<bool>)

// The buses of one test run: the session bus a private one that answers, the system bus a socket
// that takes the connection and never answers. Qt keeps its standard connections for the whole
// process, so they are settled once, for every test here.
class TestDesktopBus : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PrivateBus> m_bus;
    // Listening is enough for a client's connect to succeed, as the system queues the connection.
    // Nothing reads from it, so the D-Bus handshake after it stays unanswered.
    QLocalServer m_silent;
    QByteArray m_silentAddress;
    std::unique_ptr<DesktopBus> m_buses;
    // Measured in initTestCase, because settling happens only there, and checked later by the test
    // for the silent bus.
    qint64 m_settleMs = -1;

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        // A skip here, in initTestCase, skips the whole run, so the tests may rely on m_bus having
        // an address.
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not installed or does not start");
        QVERIFY(m_silent.listen(m_dir.filePath(QStringLiteral("silent"))));
        m_silentAddress = "unix:path=" + QFile::encodeName(m_silent.fullServerName());
        // Both addresses must be in the environment before settle runs: Qt reads them when it
        // first opens a standard connection and then keeps that connection.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toLocal8Bit());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_silentAddress);

        QElapsedTimer took;
        took.start();
        m_buses = std::make_unique<DesktopBus>(500ms);
        m_buses->settle();
        m_settleMs = took.elapsed();
    }
    void cleanupTestCase()
    {
        // The connections' owner goes first, while the bus they lead to still exists.
        m_buses.reset();
        m_bus.reset();
    }

    void silentBusIsGivenUpWithoutWaiting();
    void answeringBusIsUsed();
    void busAnswersKeepsToItsTime_data();
    void busAnswersKeepsToItsTime();
    void trayIsAskedWithoutWaiting_data();
    void trayIsAskedWithoutWaiting();
    void silentTrayWatcherGivesUpTheSessionBus_data();
    void silentTrayWatcherGivesUpTheSessionBus();
};

void TestDesktopBus::silentBusIsGivenUpWithoutWaiting()
{
    QVERIFY2(m_settleMs < 3000, qPrintable(QStringLiteral("settle took %1 ms").arg(m_settleMs)));
    // Shows that the socket really was tried. The zero wait picks up a connection that is queued
    // but not yet noticed by the event loop.
    QVERIFY(m_silent.hasPendingConnections() || m_silent.waitForNewConnection(0));
    QVERIFY(!m_buses->systemAnswered());
    QVERIFY(!m_buses->system().isConnected());
    // Qt's own uses of that bus get the same answer, at once.
    QElapsedTimer took;
    took.start();
    QVERIFY(!QDBusConnection::systemBus().isConnected());
    QVERIFY(took.elapsed() < 1000);
    // The programs this one starts still get the user's own address.
    QCOMPARE(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"), m_silentAddress);
}

void TestDesktopBus::answeringBusIsUsed()
{
    QVERIFY(m_buses->sessionAnswered());
    QDBusConnection session = m_buses->session();
    QVERIFY(session.isConnected());
    QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), m_bus->address().toLocal8Bit());
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QStringLiteral("org.freedesktop.DBus");
    // The bus daemon answers this itself, and its own name always has an owner, so a valid true
    // proves a full round trip.
    QDBusPendingReply<bool> owned = session.asyncCall(ask, 5000);
    owned.waitForFinished();
    QVERIFY2(owned.isValid() && owned.value(), qPrintable(owned.error().message()));
}

void TestDesktopBus::busAnswersKeepsToItsTime_data()
{
    QTest::addColumn<QString>("bus");
    QTest::addColumn<bool>("answers");
    QTest::newRow("a bus") << "bus" << true;
    QTest::newRow("a socket that never answers") << "silent" << false;
    QTest::newRow("no socket there") << "none" << false;
    QTest::newRow("a plain file there") << "file" << false;
    // Matches no branch in the test, so the address stays as constructed, with nothing in it.
    QTest::newRow("no address at all") << "empty" << false;
    QTest::newRow("an address of no known kind") << "nonsense" << false;
}

void TestDesktopBus::busAnswersKeepsToItsTime()
{
    QFETCH(QString, bus);
    QFETCH(bool, answers);
    QByteArray address;
    if (bus == QLatin1String("bus")) {
        address = m_bus->address().toLocal8Bit();
    } else if (bus == QLatin1String("silent")) {
        address = m_silentAddress;
    } else if (bus == QLatin1String("none")) {
        address = "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("none")));
    } else if (bus == QLatin1String("file")) {
        const QString path = m_dir.filePath(QStringLiteral("file"));
        QFile file(path);
        // Opening for writing creates the file, so the path exists but is no socket.
        QVERIFY(file.open(QIODevice::WriteOnly));
        address = "unix:path=" + QFile::encodeName(path);
    } else if (bus == QLatin1String("nonsense")) {
        address = "no-such-kind:x=1";
    }
    QElapsedTimer took;
    took.start();
    QCOMPARE(busAnswers(address, 400ms), answers);
    QVERIFY2(took.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(took.elapsed())));
}

// Qt's tray code asks the watcher on the interface thread and waits for it: a session bus whose
// watcher does not answer is given up as one that does not answer, within the same time.
void TestDesktopBus::silentTrayWatcherGivesUpTheSessionBus_data()
{
    QTest::addColumn<std::optional<Watcher::Behaviour>>("watcher");
    QTest::addColumn<bool>("answers");
    QTest::newRow("no watcher") << std::optional<Watcher::Behaviour>() << true;
    QTest::newRow("a watcher that answers") << std::optional(Watcher::Behaviour::Host) << true;
    QTest::newRow("a watcher that never answers")
        << std::optional(Watcher::Behaviour::Silent) << false;
}

void TestDesktopBus::silentTrayWatcherGivesUpTheSessionBus()
{
    QFETCH(std::optional<Watcher::Behaviour>, watcher);
    QFETCH(bool, answers);
    std::unique_ptr<Watcher> object;
    QDBusConnection service = m_bus->connect(QStringLiteral("tray%1").arg(QTest::currentDataTag()));
    if (watcher) {
        object = std::make_unique<Watcher>(*watcher);
        // The object is in place before the name is claimed, so whoever sees the name finds
        // something at the path.
        QVERIFY(
            service.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), object.get()));
        QVERIFY(service.registerService(WatcherName));
    }
    // The watcher is served from this thread's event loop: the question is asked on another.
    std::atomic<int> answered = -1;
    QElapsedTimer took;
    took.start();
    const QByteArray address = m_bus->address().toLocal8Bit();
    std::thread asking([&] { answered = sessionBusAnswers(address, 500ms) ? 1 : 0; });
    // The wait also runs the event loop, which lets the watcher reply. Joining straight away would
    // block it, and even the answering watcher would look silent.
    QTRY_VERIFY_WITH_TIMEOUT(answered >= 0, 3000);
    asking.join();
    QCOMPARE(answered == 1, answers);
    QVERIFY2(took.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(took.elapsed())));
    // Frees the well-known name, so that the next row can claim it or run without a watcher.
    if (watcher)
        service.unregisterService(WatcherName);
}

void TestDesktopBus::trayIsAskedWithoutWaiting_data()
{
    QTest::addColumn<std::optional<Watcher::Behaviour>>("watcher");
    // Three outcomes: true or false is the value the callback must get, and an empty optional
    // means it must not be called.
    QTest::addColumn<std::optional<bool>>("reportsDoubleClick");
    QTest::newRow("no watcher: XEmbed")
        << std::optional<Watcher::Behaviour>() << std::optional<bool>(true);
    QTest::newRow("a watcher without a host: XEmbed")
        << std::optional(Watcher::Behaviour::NoHost) << std::optional<bool>(true);
    QTest::newRow("a watcher with a host: StatusNotifierItem")
        << std::optional(Watcher::Behaviour::Host) << std::optional<bool>(false);
    QTest::newRow("a watcher that never answers: no answer")
        << std::optional(Watcher::Behaviour::Silent) << std::optional<bool>();
}

void TestDesktopBus::trayIsAskedWithoutWaiting()
{
    QFETCH(std::optional<Watcher::Behaviour>, watcher);
    QFETCH(std::optional<bool>, reportsDoubleClick);
    std::unique_ptr<Watcher> object;
    QDBusConnection service =
        m_bus->connect(QStringLiteral("watcher%1").arg(QTest::currentDataTag()));
    if (watcher) {
        object = std::make_unique<Watcher>(*watcher);
        QVERIFY(
            service.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), object.get()));
        QVERIFY(service.registerService(WatcherName));
    }

    QObject receiver;
    std::optional<bool> told;
    QElapsedTimer took;
    took.start();
    askTrayReportsDoubleClick(m_buses.get(), &receiver, [&](bool reports) { told = reports; });
    // The event loop has not run since the call, so this times the call alone.
    QVERIFY(took.elapsed() < 200); // nothing waits for the answer
    if (reportsDoubleClick) {
        QTRY_VERIFY(told.has_value());
        QCOMPARE(*told, *reportsDoubleClick);
    } else {
        // Only the silent row comes here, so object is set. Waiting for the question first makes
        // the 300 ms of quiet count from its arrival, not from before it was sent.
        QTRY_VERIFY(object->asked > 0);
        QTest::qWait(300);
        QVERIFY(!told.has_value());
    }
    // Without a bus there is nothing to ask.
    bool askedWithout = false;
    askTrayReportsDoubleClick(nullptr, &receiver, [&](bool) { askedWithout = true; });
    // Gives a wrongly queued callback the chance to run before the check.
    QTest::qWait(50);
    QVERIFY(!askedWithout);
    if (watcher)
        service.unregisterService(WatcherName);
}

QTEST_GUILESS_MAIN(TestDesktopBus)

#include "tst_desktopbus.moc"
