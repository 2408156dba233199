// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"
#include "sync/caldavclient.h"
#include "sync/modelcodec.h"
#include "sync/syncengine.h"
#include "sync/syncstore.h"

#include <QTemporaryDir>
#include <memory>

namespace kestrin::sync::test {

// A daily reminder's fields as the calendar model gives them, with this description.
Fields reminderFields(const QString &description);

class SetClock final : public Clock
{
public:
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }
    void advanceSecs(qint64 s) { m_now = m_now.addSecs(s); }

private:
    QDateTime m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
};

// One Kestrin as sync sees it: a list of reminders, the sync folder beside it, and the engine on
// the calendar model. Changes made through it are journaled as the program journals them; a
// sync applies its outcome to the list and commits, as the program does after its save, and
// checks that each change read with the model is the reminder the outcome says.
class Machine
{
public:
    explicit Machine(const QUrl &calendar);

    SyncStore &store() { return *m_store; }
    SyncEngine &engine() { return *m_engine; }
    CalDavClient &client() { return m_client; }
    SetClock &clock() { return m_clock; }
    QList<LocalItem> &list() { return m_list; }

    void add(const QString &uid, const Fields &fields);
    void edit(const QString &uid, const QString &field, const QString &value);
    void remove(const QString &uid);
    void acknowledge(const QString &uid, const QDateTime &at);

    const LocalItem *find(const QString &uid) const;
    const LocalItem *named(const QString &description) const;
    QStringList descriptions() const;

    // Syncs and waits; the outcome is applied and committed when it succeeded and apply holds.
    SyncOutcome sync(bool apply = true);
    // The sync folder read again from the disk, as at the next start.
    void reload();

private:
    void record(JournalEntry::Op op, const QString &uid, const QStringList &fields = {});

    ModelCodec m_codec;
    QUrl m_calendar;
    QTemporaryDir m_dir;
    SetClock m_clock;
    CalDavClient m_client;
    std::unique_ptr<SyncStore> m_store;
    std::unique_ptr<SyncEngine> m_engine;
    QList<LocalItem> m_list;
};

} // namespace kestrin::sync::test
