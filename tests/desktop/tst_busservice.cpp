// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/remindercommands.h"
#include "desktop/busservice_dbus.h"
#include "notificationstandin.h"
#include "reminders.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSignalSpy>
#include <QTest>

using namespace kestrin;
using test::PrivateBus;

namespace {

// Takes requests and answers them as the test says.
class RecordingSink final : public CommandSink
{
public:
    // Kept in order of arrival, so tests can tell by index which call led to which request.
    QList<CommandRequest> requests;
    CommandReply answer;
    // Replies before it returns, with whatever answer holds at that moment. The request itself has
    // no influence on the reply, and the third argument is ignored.
    void submit(const CommandRequest &request, Reply reply, std::function<bool()>) override
    {
        requests << request;
        reply(answer);
    }
};

} // namespace

// QtTest runs every test on one object of this class, so init() has to renew what a test may
// change. Service and client talk over a real bus but share this thread, so either makes progress
// only while an event loop runs.
class TestBusService : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<DBusBusService> m_service;
    RecordingSink m_sink;
    // QDBusConnection has no default constructor, so it starts out with a name; init() assigns the
    // connection the tests use.
    QDBusConnection m_client{QString()};
    // Not reset between tests: QtDBus keeps connections by name for the whole process, so each one
    // needs a fresh name. The first test takes c1 for the service and c2 for the client, the next
    // starts at c3.
    int m_connections = 0;
    QStringList m_heard;

    QDBusConnection connection()
    {
        return m_bus->connect(QStringLiteral("c%1").arg(++m_connections));
    }
    // The C++ types in args decide the D-Bus signature: a QString goes out as s, a QVariantMap as
    // a{sv}. Failures, a timeout after 5 seconds included, come back as a message of type
    // ErrorMessage.
    QDBusMessage call(const QString &interface, const QString &member, const QVariantList &args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QLatin1String(DBusBusService::ServiceName), QLatin1String(DBusBusService::ObjectPath),
            interface, member);
        message.setArguments(args);
        // The service answers on this thread: the call waits in an event loop.
        return m_client.call(message, QDBus::BlockWithGui, 5000);
    }
    // The service, serving the programs of user.
    void startService(quint32 user)
    {
        m_service = std::make_unique<DBusBusService>(m_sink, connection(), user);
        QSignalSpy registered(m_service.get(), &DBusBusService::registered);
        // The name may already be held when the constructor returns. The spy would then have
        // missed the signal, so the state is asked first and the wait is only the fallback.
        QVERIFY(m_service->isRegistered() || registered.wait(5000));
    }
    QDBusMessage kestrin(const QString &member, const QVariantList &args = {})
    {
        return call(QLatin1String(DBusBusService::InterfaceName), member, args);
    }

public slots:
    // Connected through SLOT() as text, so a changed name or parameter shows only at run time.
    void heardDue(const QString &description) { m_heard << description; }

private slots:
    void init()
    {
        m_bus = std::make_unique<PrivateBus>();
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not installed or does not start");
        // Drops the requests and the answer of the test before; a failure set by
        // refusalsAreBusErrors() would otherwise leak into later tests.
        m_sink = RecordingSink();
        m_heard.clear();
        startService(DBusBusService::ownUser());
        m_client = connection();
    }
    void cleanup()
    {
        // The service goes first, while its bus still runs and the sink it was given still exists.
        m_service.reset();
        m_bus.reset();
    }

    void callsBecomeRequests();
    void refusalsAreBusErrors_data();
    void refusalsAreBusErrors();
    void malformedCallsNeverReachTheList();
    void theListAsTheBusCarriesIt();
    void reminderDueIsSignalled();
    void aSecondKestrinLeavesTheNameAlone();
    void anotherUsersCallsAreRefused();
};

void TestBusService::callsBecomeRequests()
{
    const QVariantMap reminder{{"description", "Tea"}, {"time", "16:30"}, {"loop", true}};
    QCOMPARE(kestrin("Add", {reminder}).type(), QDBusMessage::ReplyMessage);
    // Edit names the reminder by its current description; the map holds only the fields to change,
    // here a new description and an emptied end date.
    QCOMPARE(kestrin("Edit", {"Tea", QVariantMap{{"description", "Coffee"}, {"until", ""}}}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(kestrin("Remove", {"Coffee"}).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(kestrin("Show").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(
        call(QStringLiteral("org.freedesktop.Application"), "Activate", {QVariantMap()}).type(),
        QDBusMessage::ReplyMessage);

    // Checked before the indexing below: QCOMPARE leaves the function on a mismatch, so no index
    // can run past the end.
    QCOMPARE(m_sink.requests.size(), 5);
    const CommandRequest &add = m_sink.requests[0];
    QCOMPARE(add.kind, CommandKind::Add);
    QCOMPARE(add.fields.description, QStringLiteral("Tea"));
    QCOMPARE(add.fields.time, QTime(16, 30));
    QCOMPARE(add.fields.loop, true);
    const CommandRequest &edit = m_sink.requests[1];
    QCOMPARE(edit.kind, CommandKind::Edit);
    QCOMPARE(edit.description, QStringLiteral("Tea"));
    QCOMPARE(edit.fields.description, QStringLiteral("Coffee"));
    // The outer optional is set and the inner one is empty: "until" was given, and it means no end
    // date. An unset outer optional would not compare equal.
    QCOMPARE(edit.fields.until, std::optional<std::optional<QDate>>(std::optional<QDate>()));
    QCOMPARE(m_sink.requests[2].kind, CommandKind::Remove);
    QCOMPARE(m_sink.requests[2].description, QStringLiteral("Coffee"));
    QCOMPARE(m_sink.requests[3].kind, CommandKind::Show);
    // This one came from Activate on the freedesktop interface, which ends in the same request as
    // Show.
    QCOMPARE(m_sink.requests[4].kind, CommandKind::Show);
}

void TestBusService::refusalsAreBusErrors_data()
{
    QTest::addColumn<CommandStatus>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("taken") << CommandStatus::DescriptionTaken
                           << "org.orvane.Kestrin1.Error.DescriptionTaken";
    QTest::newRow("missing") << CommandStatus::NotFound << "org.orvane.Kestrin1.Error.NotFound";
    QTest::newRow("a check") << CommandStatus::InvalidArgument
                             << "org.orvane.Kestrin1.Error.InvalidArgument";
    QTest::newRow("not saved") << CommandStatus::Failed << "org.orvane.Kestrin1.Error.Failed";
}

void TestBusService::refusalsAreBusErrors()
{
    QFETCH(CommandStatus, status);
    QFETCH(QString, error);
    // Remove serves for every row, since the sink gives this answer to any request.
    m_sink.answer = CommandReply::failed(status, QStringLiteral("Why, in one line."));
    const QDBusMessage reply = kestrin("Remove", {"Tea"});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), error);
    QCOMPARE(reply.errorMessage(), QStringLiteral("Why, in one line."));
}

void TestBusService::malformedCallsNeverReachTheList()
{
    const QDBusMessage bad = kestrin("Add", {QVariantMap{{"time", "25:00"}}});
    QCOMPARE(bad.errorName(), QStringLiteral("org.orvane.Kestrin1.Error.InvalidArgument"));
    QCOMPARE(bad.errorMessage(), QStringLiteral("\"time\" must be a time of day as HH:MM."));
    // Wrong argument types and missing arguments get the standard D-Bus error, while a bad value
    // inside a well-formed map, as above, gets Kestrin's own.
    QCOMPARE(kestrin("Add", {"Tea"}).errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    QCOMPARE(kestrin("Remove", {}).errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    QCOMPARE(kestrin("Format").errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    QCOMPARE(call(QStringLiteral("org.freedesktop.Application"), "Open",
                  {QStringList{"file:///etc/passwd"}, QVariantMap()})
                 .errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
    QVERIFY(m_sink.requests.isEmpty());

    // What tools ask before they call: both interfaces described.
    const QDBusMessage introspection =
        call(QStringLiteral("org.freedesktop.DBus.Introspectable"), "Introspect", {});
    // value(0) gives an invalid QVariant if the call failed, so the text is then empty and the
    // check below fails in an orderly way.
    const QString xml = introspection.arguments().value(0).toString();
    QVERIFY2(xml.contains(QStringLiteral("<interface name=\"org.orvane.Kestrin1\">")),
             qPrintable(xml));
    QVERIFY(xml.contains(
        QStringLiteral("<arg name=\"reminders\" type=\"aa{sv}\" direction=\"out\"/>")));
    QVERIFY(xml.contains(QStringLiteral("<interface name=\"org.freedesktop.Application\">")));
}

void TestBusService::theListAsTheBusCarriesIt()
{
    TAlarmInfo tea = test::makeReminder({.description = "Tea",
                                         .at = QTime(16, 30),
                                         .start = QDate(2027, 1, 4),
                                         .frequency = FreqWeekly,
                                         .noEndDate = false,
                                         .until = QDate(2027, 6, 28)});
    TAlarmInfo once = test::makeReminder(
        {.description = "Dentist", .at = QTime(9, 0), .start = QDate(2027, 2, 1)});
    // The order is the sink's: Dentist is expected at index 0 and Tea at index 1.
    m_sink.answer.reminders = {once, tea};
    const QDBusMessage reply = kestrin("List");
    QCOMPARE(reply.signature(), QStringLiteral("aa{sv}"));
    QList<QVariantMap> list;
    // QtDBus does not unpack an array of maps by itself; it arrives as a QDBusArgument that has to
    // be streamed into the list.
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    arg >> list;
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].value("description").toString(), QStringLiteral("Dentist"));
    QCOMPARE(list[0].value("until").toString(), QString()); // no end: "" on the bus
    QCOMPARE(list[1].value("repeat").toString(), QStringLiteral("weekly"));
    QCOMPARE(list[1].value("until").toString(), QStringLiteral("2027-06-28"));
    // UNTIL joins the end date with the reminder's time: 2027-06-28 and 16:30 give
    // 20270628T163000.
    QCOMPARE(list[1].value("rule").toString(), QStringLiteral("FREQ=WEEKLY;UNTIL=20270628T163000"));
    // The type is compared because a "true" sent as text would also convert to a bool.
    QCOMPARE(list[1].value("enabled").typeId(), int(QMetaType::Bool));
    QVERIFY(list[1].contains(QStringLiteral("warnings")));
    // Pins the exact set size: a key added to or dropped from the map on the bus must be matched
    // here.
    QCOMPARE(list[1].keys().size(), 13);

    // With no element to take a type from, the reply must still declare its full signature.
    m_sink.answer.reminders.clear();
    QCOMPARE(kestrin("List").signature(), QStringLiteral("aa{sv}")); // also when empty
}

void TestBusService::reminderDueIsSignalled()
{
    // QtDBus connects a bus signal to a slot by its name only.
    QVERIFY(m_client.connect(QLatin1String(DBusBusService::ServiceName),
                             QLatin1String(DBusBusService::ObjectPath),
                             QLatin1String(DBusBusService::InterfaceName),
                             QStringLiteral("ReminderDue"), this, SLOT(heardDue(QString))));
    m_service->reminderDue(QStringLiteral("Tea"));
    // The signal travels over the bus and arrives later, so the comparison is retried while events
    // are processed.
    QTRY_COMPARE(m_heard, QStringList{"Tea"});
}

void TestBusService::aSecondKestrinLeavesTheNameAlone()
{
    RecordingSink other;
    // It needs a connection of its own: the bus gives names to connections, and the first
    // service's connection already owns this one.
    DBusBusService second(other, connection(), DBusBusService::ownUser());
    // Staying unregistered sends no signal to wait for, so the bus gets a fixed time to answer.
    QTest::qWait(300);
    QVERIFY(!second.isRegistered());
    QCOMPARE(kestrin("Show").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(m_sink.requests.size(), 1);
    QVERIFY(other.requests.isEmpty());
}

// Only the user Kestrin runs for is served: here it serves another one than the caller.
void TestBusService::anotherUsersCallsAreRefused()
{
    // Must come before startService(): make_unique builds the new service before the assignment
    // destroys the old one, which would still hold the name.
    m_service.reset();
    // Any id other than the caller's will do. The client from init() stays connected and keeps its
    // real user.
    startService(DBusBusService::ownUser() + 1);
    for (const char *member : {"Show", "List"})
        QCOMPARE(kestrin(QLatin1String(member)).errorName(),
                 QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    // The arguments are well formed, so the refusal comes from the caller's identity and not from
    // a check of the fields.
    QCOMPARE(
        kestrin("Add", {QVariantMap{{"description", "x"}, {"open", "/usr/bin/xterm"}}}).errorName(),
        QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    QVERIFY(m_sink.requests.isEmpty());
}

// Needs no display, yet still creates the QCoreApplication whose event loop the bus calls depend
// on.
QTEST_GUILESS_MAIN(TestBusService)
#include "tst_busservice.moc"
