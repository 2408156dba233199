// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine.h"

#include "calendar/schedule.h"
#include "davserver.h"
#include "store/alarminfo.h"
#include "sync/syncmerge.h"

#include <QSignalSpy>
#include <QTest>

namespace kestrin::sync::test {

// Plays one installation for the sync tests: reminders in memory, a store on disk, and an engine
// between them and a calendar. Adding, editing and removing change the list and journal the change
// in the store; sync() hands the list to the engine, waits, writes the outcome's changes back into
// the list and commits. The list is not saved, so reload() rebuilds store and engine but leaves it
// alone. A reminder's fields start with every name from fieldNames() set to an empty text, so none
// is absent when fields are compared.
Fields reminderFields(const QString &description)
{
    Fields f;
    for (const QString &name : fieldNames())
        f.insert(name, QString());
    f.insert(QStringLiteral("Description"), description);
    f.insert(QStringLiteral("AlarmTime"), QStringLiteral("09:00:00"));
    f.insert(QStringLiteral("StartDate"), QStringLiteral("2026-03-02"));
    f.insert(QStringLiteral("Frequency"), QStringLiteral("1"));
    f.insert(QStringLiteral("Forever"), QStringLiteral("1"));
    f.insert(QStringLiteral("UntilDate"), QStringLiteral("2026-03-02"));
    f.insert(QStringLiteral("PopupText"), QStringLiteral("Text of ") + description);
    f.insert(QStringLiteral("DeleteAfterLast"), QStringLiteral("0"));
    f.insert(QStringLiteral("LoopSound"), QStringLiteral("0"));
    f.insert(QStringLiteral("Enabled"), QStringLiteral("1"));
    return f;
}

Machine::Machine(const QUrl &calendar) : m_calendar(calendar)
{
    ClientOptions o;
    // Short delays, 170 ms together, keep tests with failing requests quick; the request timeout
    // lies well below the 60 s that sync() waits.
    o.retryDelaysMs = {20, 50, 100};
    o.timeoutMs = 5000;
    m_client.setOptions(o);
    reload();
}

void Machine::reload()
{
    // The engine was built on *m_store, so it has to go before the store is replaced.
    m_engine.reset();
    m_store = std::make_unique<SyncStore>(SyncStore::folderBeside(m_dir.path()));
    m_store->load();
    m_engine = std::make_unique<SyncEngine>(*m_store, m_codec, m_client, m_clock);
    m_engine->setCollection(m_calendar);
}

// The description comes from the list, so the reminder must be in it at this moment; an unknown
// uid leaves it empty. QVERIFY2 fails the test but returns from this function only, and the caller
// goes on.
void Machine::record(JournalEntry::Op op, const QString &uid, const QStringList &fields)
{
    JournalEntry e;
    e.op = op;
    e.uid = uid;
    e.fields = fields;
    e.at = m_clock.now();
    if (const LocalItem *l = find(uid))
        e.description = descriptionOf(l->fields);
    QString why;
    QVERIFY2(m_store->record(e, why), qPrintable(why));
}

void Machine::add(const QString &uid, const Fields &fields)
{
    m_list << LocalItem{uid, fields};
    record(JournalEntry::Op::Add, uid);
}

void Machine::edit(const QString &uid, const QString &field, const QString &value)
{
    for (LocalItem &l : m_list)
        if (l.uid == uid)
            l.fields.insert(field, value);
    record(JournalEntry::Op::Edit, uid, {field});
}

void Machine::remove(const QString &uid)
{
    // Journaled first, while find() can still supply the description.
    record(JournalEntry::Op::Remove, uid);
    m_list.removeIf([&](const LocalItem &l) { return l.uid == uid; });
}

// Takes the time from the caller instead of the clock, and leaves the list as it is.
void Machine::acknowledge(const QString &uid, const QDateTime &at)
{
    JournalEntry e;
    e.op = JournalEntry::Op::Acknowledge;
    e.uid = uid;
    e.at = at;
    QString why;
    QVERIFY2(m_store->record(e, why), qPrintable(why));
}

// The pointer leads into m_list and is good only until the list next changes; null when no
// reminder has this uid.
const LocalItem *Machine::find(const QString &uid) const
{
    for (const LocalItem &l : m_list)
        if (l.uid == uid)
            return &l;
    return nullptr;
}

const LocalItem *Machine::named(const QString &description) const
{
    for (const LocalItem &l : m_list)
        if (descriptionOf(l.fields) == description)
            return &l;
    return nullptr;
}

QStringList Machine::descriptions() const
{
    QStringList out;
    for (const LocalItem &l : m_list)
        out << descriptionOf(l.fields);
    out.sort();
    return out;
}

// A default SyncOutcome comes back when the engine does not start or gives no outcome within 60 s.
// With apply false neither the list nor the store's commit is touched.
SyncOutcome Machine::sync(bool apply)
{
    std::optional<SyncOutcome> outcome;
    QObject::connect(m_engine.get(), &SyncEngine::finished, m_engine.get(),
                     [&outcome](const SyncOutcome &o) { outcome = o; });
    if (!m_engine->start(m_list))
        return {};
    waitUntil([&] { return outcome.has_value(); }, 60000);
    QObject::disconnect(m_engine.get(), &SyncEngine::finished, nullptr, nullptr);
    if (!outcome)
        return {};
    if (!outcome->ok || !apply)
        return *outcome;
    for (const LocalChange &c : outcome->changes) {
        if (c.kind != LocalChange::Kind::Remove) {
            const std::unique_ptr<TAlarmInfo> alarm = m_codec.reminderOf(c);
            if (!alarm || ModelCodec::fieldsOf(*alarm) != c.fields || !alarm->schedule ||
                alarm->schedule->uid() != c.uid)
                qWarning("the change of %s does not read back as the outcome says",
                         qPrintable(c.uid));
        }
        switch (c.kind) {
        case LocalChange::Kind::Add:
            m_list << LocalItem{c.uid, c.fields};
            break;
        // Found by localUid, since a change can also give the reminder another uid: with localUid
        // "a" and uid "b", item "a" becomes "b" with the new fields.
        case LocalChange::Kind::Change:
            for (LocalItem &l : m_list)
                if (l.uid == c.localUid) {
                    l.uid = c.uid;
                    l.fields = c.fields;
                }
            break;
        case LocalChange::Kind::Remove:
            m_list.removeIf([&](const LocalItem &l) { return l.uid == c.localUid; });
            break;
        }
    }
    // Committed only after the list holds the changes. A failure is just a warning, and the
    // outcome still says ok.
    QString why;
    if (!m_engine->commit({}, why))
        qWarning("commit failed: %s", qPrintable(why));
    return *outcome;
}

} // namespace kestrin::sync::test
