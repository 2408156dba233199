// SPDX-License-Identifier: GPL-3.0-or-later
// Sync against a real server on loopback (Radicale or Xandikos, as KESTRIN_SYNC_SERVER says),
// started here and stopped at the end. Each case has a calendar of its own on the one server;
// what arrived is checked on the server itself and through another client (python3-caldav).
#include "davserver.h"
#include "machine.h"
#include "sync/serveraddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <cstdio>

using namespace kestrin::sync;
using namespace kestrin::sync::test;

namespace {

// Keys of Fields are QStrings, and the cases name them by plain ASCII literals such as
// "AlarmTime". Each byte becomes one character, so a name outside Latin-1 would come out garbled
// and match no key.
QString field(const char *name)
{
    return QString::fromLatin1(name);
}

// The events of a calendar as the server holds them: summary by UID.
QMap<QString, QString> onServer(CalDavClient &client, const QUrl &calendar,
                                QMap<QString, QByteArray> *texts = nullptr)
{
    QList<Member> members;
    const DavError e = listAll(client, calendar, members);
    // A failed listing only warns. The map then holds whatever members did arrive, so the failure
    // shows in the caller's checks of size or value, not here.
    if (!e.ok())
        qWarning("listing failed: %s", qPrintable(e.message));
    QMap<QString, QString> out;
    const ModelCodec codec;
    for (const Member &m : members) {
        // An item is entered whatever the codec makes of it, so an event that no reminder can hold
        // still counts: the case with the BYSETPOS rule expects its "odd" in the size.
        const ReadItem r = codec.read(m.data);
        // Two members with one UID share an entry, so the size counts distinct UIDs and cannot
        // show a duplicate by itself. Two members with UID f-2 labelled "Fault 2" give one entry,
        // "Fault 2 (twice)", which is why the cases that retry writes also look for that ending.
        if (out.contains(r.uid))
            out[r.uid] += QStringLiteral(" (twice)");
        else
            out.insert(r.uid, r.label);
        // Under a doubled UID the text listed last replaces the earlier one.
        if (texts)
            texts->insert(r.uid, m.data);
    }
    return out;
}

// An event as another calendar program writes it: the lines given, inside UID, DTSTAMP and
// SUMMARY.
QByteArray phoneEvent(const char *uid, const char *summary, const QByteArray &lines)
{
    // The lines must be empty or end in CRLF, because END:VEVENT follows them directly. UID,
    // summary and lines go in unescaped, so text with a comma or semicolon that iCalendar wants
    // escaped has to be passed that way.
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//Calendar//EN\r\n"
                      "BEGIN:VEVENT\r\nUID:") +
           uid + "\r\nDTSTAMP:20260301T080000Z\r\nSUMMARY:" + summary + "\r\n" + lines +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

} // namespace

// Qt Test runs initTestCase first and then the other private slots in the order they are declared,
// all against one m_server. A case must therefore leave that server running for the next one,
// while its own calendar keeps the counts of other cases out of its checks. QVERIFY and QCOMPARE
// return from the function they stand in; inside a callback that ends only the callback, so the
// case itself goes on.
class TestSyncServers : public QObject
{
    Q_OBJECT

public:
    // Only the kind of server is settled here. Starting it waits for initTestCase, where a failure
    // can be reported with its reason.
    TestSyncServers() : m_server(DavServer::fromEnvironment()) {}

private:
    // A calendar of its own for one case.
    QUrl newCalendar(const QString &name)
    {
        QUrl made;
        const DavError e = makeCalendar(m_admin, m_server.home(), name, made);
        // QVERIFY expands to a bare return and cannot stand in a function that returns a value. A
        // missing calendar would make every later check of the case meaningless, so the whole run
        // is aborted.
        if (!e.ok())
            qFatal("MKCALENDAR failed: %s", qPrintable(e.message));
        return made;
    }
    std::unique_ptr<Machine> machine(const QUrl &calendar)
    {
        // The URL may be the server's own or one that leads through a FaultProxy; the credentials
        // are those of m_server either way. Two machines on one URL play two installations, each
        // with its own list, store and clock.
        auto m = std::make_unique<Machine>(calendar);
        m_server.signIn(m->client());
        return m;
    }
    bool third(const QUrl &calendar, const QStringList &args, QByteArray *out = nullptr,
               const QByteArray &input = {})
    {
        // The callers pass the server's direct calendar URL even when their machine goes through a
        // proxy, so these requests meet no fault and are not counted there. The result has to be
        // checked by the caller, as a failed command otherwise passes unnoticed.
        return thirdClient(m_server, calendar, args, out, input);
    }

    // Declared before m_admin, so it is destroyed after it: the client goes first, then the server
    // it talks to.
    DavServer m_server;
    CalDavClient m_admin;

private slots:
    void initTestCase()
    {
        QString why;
        // When this fails, Qt Test runs none of the cases, so they can rely on a started server
        // without asking.
        QVERIFY2(m_server.start(&why), qPrintable(why));
        m_server.signIn(m_admin);
    }

    void discovery()
    {
        const QUrl cal = newCalendar(QStringLiteral("Reminders at home"));
        // Empty means not answered yet. If the callback's check fails it returns before setting
        // this, and the wait below then runs out and fails the case as well.
        std::optional<Discovery> found;
        m_admin.discover(m_server.root(), [&](const DavError &e, const Discovery &d) {
            QVERIFY2(e.ok(), qPrintable(e.message));
            found = d;
        });
        QVERIFY(waitUntil([&] { return found.has_value(); }));
        QCOMPARE(found->home, m_server.home());
        // QUrl compares paths exactly, trailing slash included, so discovery has to give the
        // calendar in the same form as makeCalendar did.
        const auto it = std::find_if(found->calendars.cbegin(), found->calendars.cend(),
                                     [&](const CollectionInfo &i) { return i.url == cal; });
        QVERIFY(it != found->calendars.cend());
        QCOMPARE(it->displayName, QStringLiteral("Reminders at home"));
        QVERIFY(it->supportsSync);
    }

    void firstSyncUpThenIdle()
    {
        const QUrl cal = newCalendar(QStringLiteral("first"));
        auto a = machine(cal);
        for (int i = 0; i < 5; ++i)
            a->add(QStringLiteral("first-%1").arg(i),
                   reminderFields(QStringLiteral("Reminder %1").arg(i)));
        const SyncOutcome up = a->sync();
        QVERIFY2(up.ok, qPrintable(up.error.message));
        // The outcome's changes are those the sync brings in for the local list. A pure upload has
        // none, and the empty journal shows that no local edit is still waiting to be sent.
        QVERIFY(up.changes.isEmpty());
        QVERIFY(a->store().journal().isEmpty());
        const auto server = onServer(m_admin, cal);
        QCOMPARE(server.size(), 5);
        QCOMPARE(server.value(QStringLiteral("first-3")), QStringLiteral("Reminder 3"));
        // The other client sees them too.
        QByteArray listed;
        QVERIFY(third(cal, {QStringLiteral("list")}, &listed));
        // The listing has one line for each event, so counting line ends counts events.
        QCOMPARE(listed.count('\n'), 5);
        // Nothing changed: one request, and the sync folder is not written.
        a->sync();
        // The time is read after one more sync, so a write of the state that still belongs to
        // settling the upload is not held against the idle sync measured next.
        const qint64 stateAge = QFileInfo(a->store().folder() + QStringLiteral("/state.json"))
                                    .lastModified()
                                    .toMSecsSinceEpoch();
        const SyncOutcome idle = a->sync();
        QVERIFY(idle.ok && idle.changes.isEmpty());
        QCOMPARE(idle.requests, 1);
        QCOMPARE(QFileInfo(a->store().folder() + QStringLiteral("/state.json"))
                     .lastModified()
                     .toMSecsSinceEpoch(),
                 stateAge);
    }

    void pullFromAnotherClient()
    {
        const QUrl cal = newCalendar(QStringLiteral("pull"));
        auto a = machine(cal);
        a->add(QStringLiteral("keep"), reminderFields(QStringLiteral("Kept")));
        a->add(QStringLiteral("gone"), reminderFields(QStringLiteral("Removed elsewhere")));
        // Both sides must agree on "keep" and "gone" before the other client touches them. Only
        // then is the missing "gone" a removal made elsewhere, and not a new reminder still to be
        // uploaded.
        QVERIFY(a->sync().ok);

        QVERIFY(third(cal, {QStringLiteral("put")}, nullptr,
                      phoneEvent("phone-1", "From the phone", "DTSTART:20260305T080000\r\n")));
        // The start is 18:30 and the trigger lies 15 minutes before it, so the reminder is due at
        // 18:15:00, the AlarmTime expected below.
        QVERIFY(third(cal, {QStringLiteral("put")}, nullptr,
                      phoneEvent("phone-2", "Gym",
                                 "DTSTART:20260302T183000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\n"
                                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Gym\r\n"
                                 "TRIGGER:-PT15M\r\nEND:VALARM\r\n")));
        // Its own zone and an end, which a reminder lacks; a place and a guest, which it keeps.
        QVERIFY(third(cal, {QStringLiteral("put")}, nullptr,
                      phoneEvent("phone-3", "Meeting",
                                 "DTSTART;TZID=Europe/Berlin:20260310T140000\r\n"
                                 "DTEND;TZID=Europe/Berlin:20260310T150000\r\n"
                                 "LOCATION:Room 4\r\nATTENDEE:mailto:bo@example.org\r\n")));
        QVERIFY(third(cal, {QStringLiteral("set"), QStringLiteral("keep"),
                            QStringLiteral("SUMMARY"), QStringLiteral("Kept, renamed")}));
        QVERIFY(third(cal, {QStringLiteral("delete"), QStringLiteral("gone")}));

        // One sync takes in all five steps: three new events, one rename and one removal. The
        // removal shows only by its absence from the descriptions.
        const SyncOutcome pulled = a->sync();
        QVERIFY2(pulled.ok, qPrintable(pulled.error.message));
        QCOMPARE(a->descriptions(),
                 (QStringList{QStringLiteral("From the phone"), QStringLiteral("Gym"),
                              QStringLiteral("Kept, renamed"), QStringLiteral("Meeting")}));
        const Fields gym = a->find(QStringLiteral("phone-2"))->fields;
        QCOMPARE(gym.value(field("Rule")), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE,FR"));
        QCOMPARE(gym.value(field("AlarmTime")), QStringLiteral("18:15:00")); // the alarm's time
        QCOMPARE(a->find(QStringLiteral("phone-3"))->fields.value(field("AlarmTime")),
                 QStringLiteral("14:00:00"));
        int adds = 0;
        for (const LocalChange &c : pulled.changes) {
            if (c.kind == LocalChange::Kind::Add) {
                ++adds;
                // An added reminder must carry the time it arrived.
                QVERIFY(c.arrived.isValid());
                // Kestrin would move the Gym's start to its alarm, and drop the Meeting's zone
                // and end: both written back field by field.
                QCOMPARE(c.foreign, c.uid != QLatin1String("phone-1"));
            }
            // The other client set SUMMARY alone, so Description must be the only field named as
            // changed. Any further name would mean that reading the event back altered something
            // nobody edited.
            if (c.kind == LocalChange::Kind::Change)
                QCOMPARE(c.changed, QStringList{field("Description")});
        }
        // Without this count the checks inside the loop would pass on an empty list of changes.
        QCOMPARE(adds, 3);

        // Edited here, the foreign one keeps on the server what a reminder lacks.
        a->edit(QStringLiteral("phone-3"), field("PopupText"), QStringLiteral("Bring the plans"));
        // The upload must put the one edited field into the event the server already holds.
        // Writing the event anew from the reminder's fields would lose the place, the guest, the
        // zone and the end checked below.
        QVERIFY(a->sync().ok);
        QByteArray text;
        QVERIFY(third(cal, {QStringLiteral("get"), QStringLiteral("phone-3")}, &text));
        QVERIFY(text.contains("LOCATION:Room 4"));
        QVERIFY(text.contains("ATTENDEE:mailto:bo@example.org"));
        QVERIFY(text.contains("DTSTART;TZID=Europe/Berlin:20260310T140000"));
        QVERIFY(text.contains("DTEND;TZID=Europe/Berlin:20260310T150000"));
        // The names cross over: a reminder's PopupText travels as the iCalendar DESCRIPTION, while
        // its Description travels as SUMMARY.
        QVERIFY(text.contains("DESCRIPTION:Bring the plans"));
        // The other client reads the rule-bearing one as it wrote it.
        QVERIFY(third(cal, {QStringLiteral("get"), QStringLiteral("phone-2")}, &text));
        QVERIFY(text.contains("RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR"));
    }

    // Servers without sync tokens: the collection's tag, then an ETag listing.
    void withoutSyncTokens()
    {
        const QUrl cal = newCalendar(QStringLiteral("no tokens"));
        auto a = machine(cal);
        a->add(QStringLiteral("k1"), reminderFields(QStringLiteral("One")));
        a->add(QStringLiteral("k2"), reminderFields(QStringLiteral("Two")));
        // Switched off before the first sync, so no token is ever stored and the next sync cannot
        // fall back on one.
        a->engine().setUseSyncTokens(false);
        QVERIFY(a->sync().ok);
        QVERIFY(a->store().state().syncToken.isEmpty());
        QVERIFY(third(cal, {QStringLiteral("delete"), QStringLiteral("k1")}));
        QVERIFY(third(cal, {QStringLiteral("put")}, nullptr,
                      phoneEvent("k3", "Three", "DTSTART:20260305T080000\r\n")));
        // A listing names only what exists. The deletion of k1 has to be concluded from its
        // absence there, and k3 is new because its address was not known before.
        const SyncOutcome o = a->sync();
        QVERIFY2(o.ok, qPrintable(o.error.message));
        QCOMPARE(a->descriptions(), (QStringList{QStringLiteral("Three"), QStringLiteral("Two")}));
        // Nothing changed: the tag alone is asked for.
        const SyncOutcome idle = a->sync();
        QVERIFY(idle.ok && idle.changes.isEmpty());
        QCOMPARE(idle.requests, 1);
    }

    void itemsNoReminderCanHoldStayOnTheServer()
    {
        const QUrl cal = newCalendar(QStringLiteral("unheld"));
        auto a = machine(cal);
        a->add(QStringLiteral("mine"), reminderFields(QStringLiteral("Mine")));
        // The last Monday of each month, said with a rule part a reminder has no place for.
        QVERIFY(third(cal, {QStringLiteral("put")}, nullptr,
                      phoneEvent("odd", "Report",
                                 "DTSTART:20260330T090000\r\n"
                                 "RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=-1\r\n")));
        // An event that cannot be held is reported by its UID and does not fail the sync, and the
        // machine's own reminder goes up in the same run.
        const SyncOutcome first = a->sync();
        QVERIFY(first.ok);
        QCOMPARE(first.notHeld.size(), 1);
        QCOMPARE(first.notHeld.first().uid, QStringLiteral("odd"));
        QCOMPARE(a->descriptions(), QStringList{QStringLiteral("Mine")});
        // Said once; left alone.
        QVERIFY(a->sync().notHeld.isEmpty());
        QByteArray text;
        QVERIFY(third(cal, {QStringLiteral("get"), QStringLiteral("odd")}, &text));
        // The rule must still be there word for word: the machine may neither rewrite nor delete
        // an event it could not take in.
        QVERIFY(text.contains("BYSETPOS=-1"));
        QCOMPARE(onServer(m_admin, cal).size(), 2);
    }

    void twoMachinesMergeFieldByField()
    {
        const QUrl cal = newCalendar(QStringLiteral("two machines"));
        // Each machine remembers its own last synced state. That shared starting point is what
        // lets a merge tell which side changed which field.
        auto a = machine(cal), b = machine(cal);
        a->add(QStringLiteral("r"), reminderFields(QStringLiteral("Water the plants")));
        QVERIFY(a->sync().ok);
        QVERIFY(b->sync().ok);
        QCOMPARE(b->descriptions(), QStringList{QStringLiteral("Water the plants")});

        // Offline, different fields: both survive.
        a->clock().advanceSecs(60);
        a->edit(QStringLiteral("r"), field("PopupText"), QStringLiteral("The ones on the left"));
        // Each clock is moved before its edit so that the two edits carry different times. Here
        // the times decide nothing, because the fields differ.
        b->clock().advanceSecs(120);
        b->edit(QStringLiteral("r"), field("Enabled"), QStringLiteral("0"));
        // The order matters: a uploads its edit, b finds the server changed, merges and uploads,
        // and a's second sync fetches the result. Without that last sync a would still lack b's
        // Enabled value.
        QVERIFY(a->sync().ok);
        const SyncOutcome merged = b->sync();
        QVERIFY(merged.ok);
        QVERIFY(merged.conflicts.isEmpty());
        QVERIFY(a->sync().ok);
        for (Machine *m : {a.get(), b.get()}) {
            QCOMPARE(m->find(QStringLiteral("r"))->fields.value(field("PopupText")),
                     QStringLiteral("The ones on the left"));
            QCOMPARE(m->find(QStringLiteral("r"))->fields.value(field("Enabled")),
                     QStringLiteral("0"));
        }

        // The same field: the later change wins everywhere, the other is one conflict.
        a->clock().advanceSecs(600);
        a->edit(QStringLiteral("r"), field("SoundFile"), QStringLiteral("/sounds/a.wav"));
        // Over the whole case a's clock has been moved 660 seconds and b's 1020, so b's edit is
        // the later one and /sounds/b.wav is the value to be kept.
        b->clock().advanceSecs(900);
        b->edit(QStringLiteral("r"), field("SoundFile"), QStringLiteral("/sounds/b.wav"));
        QVERIFY(a->sync().ok);
        const SyncOutcome atB = b->sync();
        // The conflict arises at b because a wrote first and b is the one that finds a foreign
        // value in a field it changed itself. Here in the kept side therefore means b's own value.
        QCOMPARE(atB.conflicts.size(), 1);
        QCOMPARE(atB.conflicts.first().field, field("SoundFile"));
        QCOMPARE(atB.conflicts.first().keptValue, QStringLiteral("/sounds/b.wav"));
        QCOMPARE(atB.conflicts.first().otherValue, QStringLiteral("/sounds/a.wav"));
        QCOMPARE(atB.conflicts.first().kept, SyncConflict::Side::Here);
        // The conflict is also kept in the stored state, so it outlives the outcome object that
        // reported it.
        QCOMPARE(b->store().state().conflicts.size(), 1);
        // For a the result is an ordinary incoming change. It has no unsent edit of its own left,
        // so the same clash is not reported a second time.
        QVERIFY(a->sync().conflicts.isEmpty());
        QCOMPARE(a->find(QStringLiteral("r"))->fields.value(field("SoundFile")),
                 QStringLiteral("/sounds/b.wav"));
        // Comparing all fields also catches a difference in one that the case never touched.
        QCOMPARE(a->find(QStringLiteral("r"))->fields, b->find(QStringLiteral("r"))->fields);
    }

    void writeRefusedAsChangedIsMerged()
    {
        const QUrl cal = newCalendar(QStringLiteral("412"));
        FaultProxy proxy;
        QString why;
        QVERIFY2(proxy.start(m_server.port(), &why), qPrintable(why));
        // Only the machine goes through the proxy. The other client keeps using the direct
        // address, and so it can write while the machine's own write is being held.
        auto a = machine(proxy.through(cal));
        a->add(QStringLiteral("r"), reminderFields(QStringLiteral("Call the bank")));
        QVERIFY(a->sync().ok);
        a->clock().advanceSecs(60);
        a->edit(QStringLiteral("r"), field("PopupText"), QStringLiteral("About the loan"));
        // The write waits at the proxy while another client changes the item on the server.
        proxy.clear();
        // The first upload already sent a PUT through the proxy. The counts have to start from
        // zero again, or the wait for exactly one PUT below would not mean the held one.
        proxy.fault(QStringLiteral("PUT"), QStringLiteral("hold"));
        std::optional<SyncOutcome> outcome;
        // The engine is driven directly because Machine::sync() hands back a finished outcome, and
        // this case has to act in the middle of a run. The connection is made before start() so
        // that the signal cannot be missed.
        QObject::connect(&a->engine(), &SyncEngine::finished, &a->engine(),
                         [&](const SyncOutcome &o) { outcome = o; });
        QVERIFY(a->engine().start(a->list()));
        QVERIFY(waitUntil([&] { return proxy.count(QStringLiteral("PUT")) == 1; }));
        // By now the held PUT has been built from the version before this change. When it is
        // released, the condition it carries no longer matches the item on the server, and the
        // write is refused.
        QVERIFY(third(cal, {QStringLiteral("set"), QStringLiteral("r"), QStringLiteral("SUMMARY"),
                            QStringLiteral("Call the bank at nine")}));
        proxy.release();
        QVERIFY(waitUntil([&] { return outcome.has_value(); }));
        QVERIFY2(outcome->ok, qPrintable(outcome->error.message));
        QVERIFY(outcome->conflicts.isEmpty());
        // The server refused the first write; the merged one went.
        QCOMPARE(proxy.count(QStringLiteral("PUT")), 2);
        QByteArray text;
        QVERIFY(third(cal, {QStringLiteral("get"), QStringLiteral("r")}, &text));
        QVERIFY(text.contains("SUMMARY:Call the bank at nine"));
        QVERIFY(text.contains("DESCRIPTION:About the loan"));
        // Only the new summary came from outside. The PopupText edit was already in the local list
        // and so is not among the changes.
        QCOMPARE(outcome->changes.size(), 1);
        QCOMPARE(outcome->changes.first().fields.value(field("Description")),
                 QStringLiteral("Call the bank at nine"));
    }

    void editBeatsDelete()
    {
        const QUrl cal = newCalendar(QStringLiteral("edit and delete"));
        auto a = machine(cal), b = machine(cal);
        a->add(QStringLiteral("x"), reminderFields(QStringLiteral("Deleted here, edited there")));
        a->add(QStringLiteral("y"), reminderFields(QStringLiteral("Edited here, deleted there")));
        QVERIFY(a->sync().ok);
        QVERIFY(b->sync().ok);
        a->remove(QStringLiteral("x"));
        b->edit(QStringLiteral("x"), field("PopupText"), QStringLiteral("Still wanted"));
        a->edit(QStringLiteral("y"), field("PopupText"), QStringLiteral("Still wanted too"));
        b->remove(QStringLiteral("y"));
        // With b first, the server holds b's edit of x and no longer has y. Then a meets both
        // clashes in one sync: its own removal against a newer edit, and its own edit against a
        // removal. The last sync of b brings y back there.
        QVERIFY(b->sync().ok);
        const SyncOutcome atA = a->sync();
        QVERIFY(atA.ok);
        QVERIFY(b->sync().ok);
        for (Machine *m : {a.get(), b.get()}) {
            QCOMPARE(m->descriptions(),
                     (QStringList{QStringLiteral("Deleted here, edited there"),
                                  QStringLiteral("Edited here, deleted there")}));
            QCOMPARE(m->find(QStringLiteral("x"))->fields.value(field("PopupText")),
                     QStringLiteral("Still wanted"));
            QCOMPARE(m->find(QStringLiteral("y"))->fields.value(field("PopupText")),
                     QStringLiteral("Still wanted too"));
        }
        QCOMPARE(atA.conflicts.size(), 2); // each said as a conflict of the whole item
        QCOMPARE(onServer(m_admin, cal).size(), 2);
    }

    void newOnBothSidesUnderOneDescription()
    {
        const QUrl cal = newCalendar(QStringLiteral("same description"));
        auto a = machine(cal), b = machine(cal);
        a->add(QStringLiteral("a-1"), reminderFields(QStringLiteral("Dentist")));
        Fields other = reminderFields(QStringLiteral("dentist"));
        // The two descriptions differ only in case and so clash as names. The different alarm time
        // is what makes them two reminders, to be kept side by side, unlike the two Gyms below.
        other.insert(field("AlarmTime"), QStringLiteral("15:30:00"));
        b->add(QStringLiteral("b-1"), other);
        // The same reminder made on both, alike in every field: one item, not two.
        a->add(QStringLiteral("a-2"), reminderFields(QStringLiteral("Gym")));
        b->add(QStringLiteral("b-2"), reminderFields(QStringLiteral("Gym")));
        QVERIFY(a->sync().ok);
        // When b syncs, a's reminders arrive where the names are already taken. The arriving
        // "Dentist" gets the "(2)", and b's own "dentist" keeps its name.
        const SyncOutcome atB = b->sync();
        QVERIFY(atB.ok);
        QVERIFY(a->sync().ok);
        // In sorted order with capitals before small letters, which is why "dentist" stands last.
        const QStringList both = {QStringLiteral("Dentist (2)"), QStringLiteral("Gym"),
                                  QStringLiteral("dentist")};
        QCOMPARE(a->descriptions(), both);
        QCOMPARE(b->descriptions(), both);
        // Since the two Gyms are alike, b gives up its own UID and takes the one already on the
        // server; b-2 is never left there as a copy. That makes three events in all: a-1, a-2 and
        // b-1.
        QCOMPARE(b->named(QStringLiteral("Gym"))->uid, QStringLiteral("a-2"));
        QCOMPARE(b->named(QStringLiteral("Dentist (2)"))->uid, QStringLiteral("a-1"));
        const auto server = onServer(m_admin, cal);
        QCOMPARE(server.size(), 3);
        // The new name has to reach the server too, otherwise a would go on showing "Dentist"
        // while b shows "Dentist (2)".
        QCOMPARE(server.value(QStringLiteral("a-1")), QStringLiteral("Dentist (2)"));
    }

    void lostUidsAreFoundByDescription()
    {
        const QUrl cal = newCalendar(QStringLiteral("lost uids"));
        auto a = machine(cal);
        for (const char *d : {"One", "Two", "Three"})
            a->add(QStringLiteral("old-") + QLatin1String(d), reminderFields(QLatin1String(d)));
        QVERIFY(a->sync().ok);
        // The side file was lost: the reminders came back under new UIDs, with nothing journaled.
        for (LocalItem &l : a->list())
            l.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const SyncOutcome o = a->sync();
        QVERIFY(o.ok);
        // Each reminder gets its old UID back, and the change says so by naming UID as a field.
        // Had the descriptions not been matched, the server would end up with more than three
        // events.
        QCOMPARE(o.changes.size(), 3);
        QVERIFY(o.changes.first().changed.contains(QStringLiteral("UID")));
        QVERIFY(a->find(QStringLiteral("old-Two")));
        QCOMPARE(onServer(m_admin, cal).size(), 3);
    }

    void refusedTokenMeansOneFullResync()
    {
        const QUrl cal = newCalendar(QStringLiteral("token"));
        auto a = machine(cal);
        a->add(QStringLiteral("t1"), reminderFields(QStringLiteral("One")));
        a->add(QStringLiteral("t2"), reminderFields(QStringLiteral("Two")));
        QVERIFY(a->sync().ok);
        QVERIFY(third(cal, {QStringLiteral("set"), QStringLiteral("t2"), QStringLiteral("SUMMARY"),
                            QStringLiteral("Two, changed")}));
        // The token is replaced by one that stands for no state of this calendar, written
        // differently for each kind of server. The change to t2 just before must not be lost when
        // the token is refused.
        a->store().state().syncToken =
            m_server.kind() == DavServer::Kind::Radicale
                ? QStringLiteral("http://radicale.org/ns/sync/0000")
                : QStringLiteral("0123456789012345678901234567890123456789");
        const SyncOutcome o = a->sync();
        QVERIFY2(o.ok, qPrintable(o.error.message));
        QVERIFY(o.fullResync);
        // A full resync looks at every item but reports only real differences: t1 is unchanged, so
        // t2 is the single change.
        QCOMPARE(o.changes.size(), 1);
        QCOMPARE(a->descriptions(),
                 (QStringList{QStringLiteral("One"), QStringLiteral("Two, changed")}));
        QCOMPARE(onServer(m_admin, cal).size(), 2);
        const SyncOutcome after = a->sync();
        QVERIFY(!after.fullResync);
        // The resync must have stored a usable token, so the next sync is again a single request.
        QCOMPARE(after.requests, 1);
    }

    void damagedSyncFolderCostsAResyncOnly()
    {
        const QUrl cal = newCalendar(QStringLiteral("damaged"));
        auto a = machine(cal);
        a->add(QStringLiteral("d1"), reminderFields(QStringLiteral("One")));
        a->add(QStringLiteral("d2"), reminderFields(QStringLiteral("Two")));
        QVERIFY(a->sync().ok);
        a->clock().advanceSecs(60);
        a->edit(QStringLiteral("d1"), field("PopupText"),
                QStringLiteral("Edited before the damage"));
        QFile state(a->store().folder() + QStringLiteral("/state.json"));
        QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // JSON that breaks off in the middle of an item, as an interrupted write would leave it.
        state.write("{\"version\":1,\"items\":[{\"key\"");
        state.close();
        // The store has to read the folder again to notice the damage. It then starts with no
        // remembered items and sets the broken file aside under a new name instead of overwriting
        // it.
        a->reload();
        QVERIFY(a->store().state().items.isEmpty());
        QVERIFY(!QDir(a->store().folder())
                     .entryList({QStringLiteral("state.json.damaged-*")})
                     .isEmpty());
        // With no remembered state, both sides hold d1 and d2 and nothing tells which is newer
        // except the edit made before the damage. That edit must go up and not be overwritten by
        // the server's older text, and neither item may be doubled.
        const SyncOutcome o = a->sync();
        QVERIFY2(o.ok, qPrintable(o.error.message));
        QCOMPARE(a->descriptions(), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
        QCOMPARE(onServer(m_admin, cal).size(), 2);
        QByteArray text;
        QVERIFY(third(cal, {QStringLiteral("get"), QStringLiteral("d1")}, &text));
        QVERIFY(text.contains("Edited before the damage"));
    }

    void serverStoppedMidSyncLosesNothing()
    {
        const QUrl cal = newCalendar(QStringLiteral("restart"));
        auto a = machine(cal);
        for (int i = 0; i < 40; ++i)
            a->add(QStringLiteral("n-%1").arg(i), reminderFields(QStringLiteral("Note %1").arg(i)));
        bool stopped = false;
        QObject::connect(&a->engine(), &SyncEngine::pushed, &a->engine(), [&](int done, int) {
            // The server is stopped from inside the signal, after the eighth of 40 uploads is
            // confirmed, so the run is cut with writes still outstanding. The flag keeps a
            // repeated signal from stopping it twice and proves afterwards that the cut took
            // place.
            if (done == 8 && !stopped) {
                stopped = true;
                m_server.stop();
            }
        });
        const SyncOutcome cut = a->sync();
        QVERIFY(stopped);
        QVERIFY(!cut.ok);
        QCOMPARE(cut.error.kind, ErrorKind::Unreachable);
        QVERIFY(cut.sayError);
        QString why;
        // The same server comes back with the calendar it had, and the later cases need it running
        // again.
        QVERIFY2(m_server.restart(&why), qPrintable(why));
        const SyncOutcome done = a->sync();
        QVERIFY2(done.ok, qPrintable(done.error.message));
        // A write may have reached the server without its answer being heard. The second sync has
        // to recognise such an item as its own and not report it as something new from elsewhere.
        QVERIFY(done.changes.isEmpty());
        const auto server = onServer(m_admin, cal);
        QCOMPARE(server.size(), 40);
        for (const QString &label : server)
            QVERIFY2(!label.endsWith(QLatin1String("(twice)")), qPrintable(label));
        QCOMPARE(a->list().size(), 40);
    }

    void faultsOnTheWay()
    {
        const QUrl cal = newCalendar(QStringLiteral("faults"));
        FaultProxy proxy;
        QString why;
        QVERIFY2(proxy.start(m_server.port(), &why), qPrintable(why));
        auto a = machine(proxy.through(cal));
        ClientOptions o = a->client().options();
        // Kept short because the REPORT fault below is a request that gets no answer, and the case
        // has to wait this long for it.
        o.timeoutMs = 600;
        a->client().setOptions(o);
        // With one write at a time the PUT faults are met in the order they are queued. Parallel
        // writes would spread them over the reminders differently from run to run.
        a->engine().setParallelWrites(1);
        for (int i = 0; i < 6; ++i)
            a->add(QStringLiteral("f-%1").arg(i),
                   reminderFields(QStringLiteral("Fault %1").arg(i)));
        proxy.fault(QStringLiteral("REPORT"), QStringLiteral("timeout"));
        proxy.fault(QStringLiteral("PUT"), QStringLiteral("status:500"));
        proxy.fault(QStringLiteral("PUT"), QStringLiteral("cut-after"));  // done, but not heard
        proxy.fault(QStringLiteral("PUT"), QStringLiteral("status:412")); // said, but not so
        proxy.fault(QStringLiteral("PUT"), QStringLiteral("cut-before"));
        proxy.fault(QStringLiteral("PUT"), QStringLiteral("after:503")); // done, and a 503 said
        // All of these faults have to be overcome within this one sync. After a write that was
        // stored but not confirmed, the retry must find the stored item and not add a second one.
        const SyncOutcome first = a->sync();
        QVERIFY2(first.ok, qPrintable(first.error.message));
        auto server = onServer(m_admin, cal);
        QCOMPARE(server.size(), 6);
        for (const QString &label : server)
            QVERIFY2(!label.endsWith(QLatin1String("(twice)")), qPrintable(label));

        // A server failing on and on: the sync fails, said once, and nothing is lost.
        a->edit(QStringLiteral("f-2"), field("PopupText"), QStringLiteral("Written at last"));
        // The star stands for every method, and 100 repeats outlast the retries of both syncs that
        // follow, so the sync has to give up.
        proxy.fault(QStringLiteral("*"), QStringLiteral("status:503"), 100);
        const SyncOutcome failing = a->sync();
        QVERIFY(!failing.ok);
        QCOMPARE(failing.error.kind, ErrorKind::Server);
        QVERIFY(failing.sayError);
        // A failure that goes on is announced by the first sync only. A machine that syncs
        // regularly would otherwise repeat the same message each time.
        QVERIFY(!a->sync().sayError);
        // Drops what is left of the 100 faults so that the next sync reaches the server.
        proxy.clear();
        const SyncOutcome back = a->sync();
        QVERIFY2(back.ok, qPrintable(back.error.message));
        QMap<QString, QByteArray> texts;
        server = onServer(m_admin, cal, &texts);
        QCOMPARE(server.size(), 6);
        QVERIFY(texts.value(QStringLiteral("f-2")).contains("Written at last"));
        QVERIFY(a->store().journal().isEmpty());
        QVERIFY(a->store().status().lastError.isEmpty());

        // A removal the server refuses stays in the journal, and the reminder stays removed.
        a->remove(QStringLiteral("f-5"));
        proxy.fault(QStringLiteral("DELETE"), QStringLiteral("status:400"));
        const SyncOutcome refused = a->sync();
        // A single refused item does not fail the sync; it is listed by its UID under refused
        // instead.
        QVERIFY(refused.ok);
        QCOMPARE(refused.refused.size(), 1);
        QCOMPARE(refused.refused.first().uid, QStringLiteral("f-5"));
        QVERIFY(!a->find(QStringLiteral("f-5")));
        // The entry left in the journal is what makes the next sync try the deletion again.
        // Without it the event still on the server would come back as a new reminder.
        QCOMPARE(a->store().journal().size(), 1);
        QVERIFY(a->sync().refused.isEmpty());
        QVERIFY(!onServer(m_admin, cal).contains(QStringLiteral("f-5")));
        QVERIFY(!a->find(QStringLiteral("f-5")));
        QVERIFY(a->store().journal().isEmpty());
    }

    void dismissalTravels()
    {
        const QUrl cal = newCalendar(QStringLiteral("dismissal"));
        auto a = machine(cal), b = machine(cal);
        a->add(QStringLiteral("pill"), reminderFields(QStringLiteral("Take the pill")));
        QVERIFY(a->sync().ok);
        QVERIFY(b->sync().ok);
        const QDateTime closed(QDate(2026, 3, 2), QTime(9, 1, 30), Qt::UTC);
        a->acknowledge(QStringLiteral("pill"), closed);
        QVERIFY(a->sync().ok);
        QByteArray text;
        QVERIFY(third(cal, {QStringLiteral("get"), QStringLiteral("pill")}, &text));
        // The moment is written in UTC to the second: 9:01:30 on 2 March 2026 becomes
        // 20260302T090130Z. The same instant must come back out at b.
        QVERIFY2(text.contains("ACKNOWLEDGED:20260302T090130Z"), text.constData());
        const SyncOutcome atB = b->sync();
        QCOMPARE(atB.acknowledged.size(), 1);
        QCOMPARE(atB.acknowledged.first().uid, QStringLiteral("pill"));
        QCOMPARE(atB.acknowledged.first().at, closed);
        QVERIFY(atB.changes.isEmpty()); // a dismissal is no edit
        // Once passed on, a dismissal is not reported again.
        QVERIFY(b->sync().acknowledged.isEmpty());
    }

    void calendarGone()
    {
        const QUrl cal = newCalendar(QStringLiteral("gone"));
        auto a = machine(cal);
        a->add(QStringLiteral("g"), reminderFields(QStringLiteral("Gone with it")));
        QVERIFY(a->sync().ok);
        std::optional<DavError> removed;
        m_admin.remove(cal, QString(), [&](const DavError &e) { removed = e; });
        QVERIFY(waitUntil([&] { return removed.has_value(); }));
        QVERIFY(removed->ok());
        const SyncOutcome o = a->sync();
        QVERIFY(!o.ok);
        // A missing calendar must be told apart from an empty one. Taken as empty, it would look
        // as if every reminder had been deleted elsewhere, and the local list would be cleared.
        QCOMPARE(o.error.kind, ErrorKind::NotFound);
        QVERIFY2(o.error.message.contains(QLatin1String("gone")), qPrintable(o.error.message));
        QCOMPARE(a->descriptions(), QStringList{QStringLiteral("Gone with it")});
    }

    void passwords()
    {
        if (m_server.kind() != DavServer::Kind::Radicale)
            QSKIP("Xandikos asks for no password");
        // A second server that asks for a password, local to this case, so the shared one and its
        // clients are not affected.
        DavServer guarded(DavServer::Kind::Radicale, DavServer::Access::Password);
        QString why;
        QVERIFY2(guarded.start(&why), qPrintable(why));
        CalDavClient admin;
        guarded.signIn(admin);
        QUrl cal;
        QVERIFY(makeCalendar(admin, guarded.home(), QStringLiteral("guarded"), cal).ok());
        // Built directly, because machine() would sign it in with the credentials of the shared
        // server.
        Machine a(cal);
        a.add(QStringLiteral("p"), reminderFields(QStringLiteral("Private")));
        a.client().setCredentials(QString(), QString());
        QCOMPARE(a.sync().error.kind, ErrorKind::PasswordNeeded);
        // Made from the real password with a prefix, so it is certain to differ from it whatever
        // that happens to be.
        const QString wrong = QStringLiteral("not-") + guarded.password();
        a.client().setCredentials(guarded.user(), wrong);
        const SyncOutcome refused = a.sync();
        QCOMPARE(refused.error.kind, ErrorKind::PasswordRefused);
        // The error message is meant to be shown, so the password that was tried must not appear
        // in it.
        QVERIFY(!refused.error.message.contains(wrong));
        guarded.signIn(a.client());
        QVERIFY(a.sync().ok);
        QCOMPARE(onServer(admin, cal).size(), 1);
        // The password is in no file of the sync folder.
        for (const QString &name : QDir(a.store().folder()).entryList(QDir::Files)) {
            // By now the machine has synced with no credentials, with wrong ones and with the
            // right ones, so what the store writes after failures and after a success is in the
            // folder to be searched.
            QFile f(a.store().folder() + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!f.readAll().contains(guarded.password().toUtf8()));
        }
    }
};

int main(int argc, char **argv)
{
    // The network clients and every waitUntil() need an event loop, so the application object
    // comes first and outlives the test object.
    QCoreApplication app(argc, argv);
    const DavServer::Kind kind = DavServer::fromEnvironment();
    // Names what is not installed for the chosen server, or is empty when everything is there.
    const QString missing = DavServer::missing(kind);
    if (!missing.isEmpty()) {
        std::printf("SKIP: %s\n", qPrintable(missing));
        // By common convention a test runner takes exit code 77 as skipped, provided it is set up
        // for it, so a machine without the server does not count as a failure.
        return 77;
    }
    TestSyncServers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_syncservers.moc"
