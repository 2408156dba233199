// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sync/syncitem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kestrin::sync {

// The last-synced copy of one calendar item.
struct StoredItem
{
    QString uid;
    QString href; // as the server writes it
    QString etag;
    QByteArray data; // the item's text as last synced
    Fields fields;   // what Kestrin read of it
    // The UID <-> description link: what the reminder is called on this machine.
    QString description;
    QDateTime arrived; // when it last came from the server (UTC); invalid when it went from here
    bool foreign = false;
    QString problem; // not held as a reminder, and why: it stays on the server untouched
    QDateTime acknowledged;
};

// A field that both sides changed: the later change was kept, this is the other one.
struct SyncConflict
{
    enum class Side
    {
        Here,
        Server,
    };
    QString uid;
    QString description;
    QString field; // a field name, or empty for the item as a whole (an edit against a delete)
    QString keptValue;
    QString otherValue;
    Side kept = Side::Server; // where the kept value came from
    QDateTime found;          // UTC
    friend bool operator==(const SyncConflict &, const SyncConflict &) = default;
};

// A change of the local list not yet sent, in the order they were made.
struct JournalEntry
{
    enum class Op
    {
        Add,
        Edit,
        Remove,
        Acknowledge, // a popup closed: the occurrences up to at are done
    };
    qint64 seq = 0; // given by the store, rising
    Op op = Op::Edit;
    QString uid;
    QString description;
    QStringList fields; // the fields an edit changed; empty when unknown
    QDateTime at;       // UTC
};

// What belongs to one calendar: its address, its sync token and tag, the items as last
// synced, and the conflicts found.
struct SyncState
{
    QString collection;
    QString syncToken;
    QString ctag;
    bool supportsSync = false;
    bool described = false;           // the collection's abilities were asked once
    QHash<QString, StoredItem> items; // by hrefKey
    QList<SyncConflict> conflicts;

    // The key of the item with uid, or empty.
    QString keyOfUid(const QString &uid) const;
};

struct SyncStatus
{
    QDateTime lastSuccess; // UTC
    QString lastError;     // empty after a success
    QDateTime failingSince;
};

// The sync folder beside the data file (kestrin.sync/): the state (state.json), the journal of
// local changes (journal.json) and the status (status.json), each written whole with the
// project's atomic write, so a kill at any moment leaves each file either old or new. The
// engine writes the state before it shortens the journal, so an entry outlives the change it
// stands for. A file that cannot be read is kept aside (name.damaged-<date>-<time>) and taken
// as empty: that costs a full resync, never a reminder.
class SyncStore
{
public:
    explicit SyncStore(QString folder);
    static QString folderBeside(const QString &dataDirectory);

    const QString &folder() const { return m_folder; }
    // Reads the three files. Empty when each was read or missing; else what was kept aside.
    QString load();

    SyncState &state() { return m_state; }
    const SyncState &state() const { return m_state; }
    bool saveState(QString &why);

    const QList<JournalEntry> &journal() const { return m_journal; }
    // Appends entry (its seq given here) and writes the journal.
    bool record(JournalEntry entry, QString &why);
    // Drops the entries up to and including seq, which a sync has sent, but for the UIDs in
    // keep, whose changes the server did not take.
    bool dropJournalThrough(qint64 seq, QString &why, const QSet<QString> &keep = {});
    qint64 lastSeq() const { return m_nextSeq - 1; }

    // When the reminder with uid last came from the server (UTC), or invalid: its times before
    // then are no missed reminders.
    QDateTime arrivedAt(const QString &uid) const;

    const SyncStatus &status() const { return m_status; }
    bool saveStatus(const SyncStatus &status, QString &why);

    // The state begins anew for another calendar; the journal stays.
    void resetFor(const QString &collection);

private:
    QString path(const char *name) const;
    bool write(const char *name, const QByteArray &bytes, QString &why);
    QString keepAside(const char *name);

    QString m_folder;
    SyncState m_state;
    QList<JournalEntry> m_journal;
    qint64 m_nextSeq = 1;
    SyncStatus m_status;
};

// The journal's and the state's JSON, for the store and its tests.
QByteArray stateToJson(const SyncState &state);
bool stateFromJson(const QByteArray &json, SyncState &state, QString &why);

} // namespace kestrin::sync
