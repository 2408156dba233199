// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine.h"

#include "davserver.h"

#include <QSignalSpy>
#include <QTest>

namespace kestrin::sync::test {

Machine::Machine(const ItemCodec &codec, const QUrl &calendar)
    : m_codec(codec), m_calendar(calendar)
{
    ClientOptions o;
    o.retryDelaysMs = {20, 50, 100};
    o.timeoutMs = 5000;
    m_client.setOptions(o);
    reload();
}

void Machine::reload()
{
    m_engine.reset();
    m_store = std::make_unique<SyncStore>(SyncStore::folderBeside(m_dir.path()));
    m_store->load();
    m_engine = std::make_unique<SyncEngine>(*m_store, m_codec, m_client, m_clock);
    m_engine->setCollection(m_calendar);
}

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
    record(JournalEntry::Op::Remove, uid);
    m_list.removeIf([&](const LocalItem &l) { return l.uid == uid; });
}

void Machine::acknowledge(const QString &uid, const QDateTime &at)
{
    JournalEntry e;
    e.op = JournalEntry::Op::Acknowledge;
    e.uid = uid;
    e.at = at;
    QString why;
    QVERIFY2(m_store->record(e, why), qPrintable(why));
}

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
        switch (c.kind) {
        case LocalChange::Kind::Add:
            m_list << LocalItem{c.uid, c.fields};
            break;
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
    QString why;
    if (!m_engine->commit({}, why))
        qWarning("commit failed: %s", qPrintable(why));
    return *outcome;
}

} // namespace kestrin::sync::test
