// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sync/caldavclient.h"
#include "sync/syncitem.h"
#include "sync/syncstore.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <optional>

namespace kestrin {
class Clock;
}

namespace kestrin::sync {

// A change the program makes to its list for a sync, through its command layer.
struct LocalChange
{
    enum class Kind
    {
        Add,
        Change,
        Remove,
    };
    Kind kind = Kind::Change;
    QString localUid;     // the reminder of the local list it applies to (Change, Remove)
    QString description;  // that reminder's description now (Change, Remove)
    QString uid;          // the reminder's UID afterwards
    QByteArray text;      // the reminder as it now is, as iCalendar text (Add, Change)
    Fields fields;        // the same as fields
    QStringList changed;  // the fields that change (Change); "UID" when the UID does
    bool foreign = false; // the server's item has parts a reminder lacks (marked in the list)
    // When the item came from the server (UTC): its times before then are no missed
    // reminders. Invalid for a change that went from here.
    QDateTime arrived;
    QString note; // why, where it is more than an edit elsewhere (came back, renamed)
};

// A dismissal read from the server: the item's occurrences up to at were closed elsewhere.
struct Acknowledgement
{
    QString uid;
    QString description;
    QDateTime at;
};

// An item the server has and Kestrin does not hold as a reminder, or one the server refused.
struct ItemProblem
{
    QString uid;
    QString label;
    QString problem;
};

struct SyncOutcome
{
    bool ok = false;
    DavError error;
    // A failure not said since the last success or the last other failure: say it now.
    bool sayError = false;
    QList<LocalChange> changes;    // to apply in one save, then commit()
    QList<SyncConflict> conflicts; // found by this sync (the store keeps them all)
    QList<Acknowledgement> acknowledged;
    QList<ItemProblem> notHeld; // newly found on the server, left there untouched
    QList<ItemProblem> refused; // local changes the server would not take; tried again next time
    QStringList notes;
    bool fullResync = false; // every member was listed (first sync, or a token refused)
    int requests = 0;
};

// Keeps the local list and one CalDAV calendar in step. A sync pulls first (sync-collection
// where the server offers it, else the collection tag and an ETag listing, then
// calendar-multiget for what changed), merges, then pushes each change with a conditional
// write; a write refused for a changed item (412) is merged again with the server's new
// version. The outcome says what the program changes in its list; once it has applied and
// saved them it calls commit(), and only then does the store move on: a sync cut short at any
// point, or an outcome never applied, is redone by the next sync without losing or doubling
// anything, since every write is conditional and every merge compares contents.
//
// The program records each change of its list in the store's journal (add, edit with the
// fields changed, remove, acknowledge) as it makes it. An edit or an addition the journal
// missed is still found by comparing the list with the last-synced copies; a removal is sent
// only from the journal, so a list that lost reminders some other way never empties the
// calendar: what is missing here is brought back.
class SyncEngine : public QObject
{
    Q_OBJECT
public:
    SyncEngine(SyncStore &store, const ItemCodec &codec, CalDavClient &client, const Clock &clock,
               QObject *parent = nullptr);
    ~SyncEngine() override;

    void setCollection(const QUrl &collection);
    const QUrl &collection() const { return m_collection; }
    // How many writes run at once.
    void setParallelWrites(int n) { m_parallel = qMax(1, n); }
    // Whether sync tokens are used where the server offers them (else the collection's tag and
    // an ETag listing, as for a server without them): a way round a server whose tokens fail.
    void setUseSyncTokens(bool use) { m_useTokens = use; }

    bool running() const { return m_running; }
    // Starts a sync of the list as it is now; finished() follows. One sync at a time: a call
    // while one runs is refused (false).
    bool start(const QList<LocalItem> &local);
    // Ends a running sync; nothing of it is kept, and finished() does not follow.
    void cancel();
    // The store takes the outcome of the last sync, once the program has applied and saved its
    // changes; notApplied names the UIDs of the changes it could not make (a reminder changed
    // meanwhile), which the next sync meets again. An outcome with no changes was taken
    // already.
    bool commit(const QSet<QString> &notApplied, QString &why);
    bool hasPending() const { return m_pending.has_value(); }

signals:
    void finished(const kestrin::sync::SyncOutcome &outcome);
    // Writes done of those to make, as they go.
    void pushed(int done, int total);

private:
    // What the server did with an item since the last sync.
    struct Remote
    {
        enum class Kind
        {
            Changed, // new or changed: member and read hold it
            Removed,
            Unheld, // changed into something Kestrin cannot hold
        };
        Kind kind = Kind::Changed;
        QString key;
        Member member;
        ReadItem read;
    };
    // What a sync does with one item.
    struct Plan
    {
        enum class Push
        {
            None,
            Put,
            Delete,
        };
        QString uid;
        QString key; // where the server keeps it, or will
        QString href;
        bool onServer = false; // the server holds the version below
        QByteArray serverData;
        QString serverEtag;
        Fields serverFields;
        QDateTime serverAck;
        bool foreign = false;
        bool keep = false; // the item is in the list afterwards, with these fields
        Fields final;
        std::optional<LocalChange> change;
        Push push = Push::None;
        QByteArray putData;
        QByteArray finalText;  // the item as the list will hold it
        QDateTime acknowledge; // to write on the server
        QDateTime modified;
        QDateTime arrived;
        bool fromServer = false; // the list takes something from the server
        int attempts = 0;
        QList<SyncConflict> conflicts;
    };

    void pull();
    void pullBySync(const QString &token);
    void pullByListing(const QString &ctag);
    template <typename F> auto guarded(F f);
    void takeMembers(const QList<Member> &members, bool complete, const QSet<QString> &removed);
    void readMember(const Member &m);
    void markRemoved(const QString &key);
    void reconcile();
    void adoptUids();
    Plan decide(const QString &uid);
    void resolveDescriptions();
    void preparePush(Plan &plan);
    void pushNext();
    void confirmToken();
    void pushDone();
    void pushFailed(const QString &uid, const DavError &e);
    void refetch(const QString &uid);
    void fail(const DavError &e);
    void finish();
    void record(const Plan &plan);

    QString keyOf(const QString &href) const;
    const StoredItem *baseOf(const QString &uid) const;
    const LocalItem *localOf(const QString &uid) const;
    bool deletedHere(const QString &uid) const;
    QDateTime nowUtc() const;

    SyncStore &m_store;
    const ItemCodec &m_codec;
    CalDavClient &m_client;
    const Clock &m_clock;
    QUrl m_collection;
    int m_parallel = 4;
    bool m_useTokens = true;

    bool m_running = false;
    quint64 m_run = 0; // which sync a call back belongs to
    int m_requestsAtStart = 0;
    SyncState m_work; // the state being built
    SyncState m_base; // the state as the sync found it
    QList<JournalEntry> m_journal;
    qint64 m_consumed = 0;
    QList<LocalItem> m_local;
    QHash<QString, int> m_localByUid;
    QHash<QString, QString> m_adopted;  // UID taken -> the local reminder's own UID
    QHash<QString, QString> m_baseKeys; // UID -> key, of the items held as reminders
    QHash<QString, QPair<QString, QString>> m_suffixed; // UID -> description, renamed to
    QHash<QString, QString> m_moved; // UID -> a new href, where another item took its own
    QHash<QString, Remote> m_remote; // by UID
    QHash<QString, Plan> m_plans;    // by UID
    QStringList m_order;             // UIDs with a plan, in the order they are dealt with
    QStringList m_queue;             // UIDs with a write to make
    int m_inFlight = 0;
    int m_pushTotal = 0;
    int m_pushDone = 0;
    int m_written = 0;         // writes the server took
    bool m_clearToken = false; // the next sync lists the whole calendar
    std::optional<DavError> m_failure;
    QString m_newToken;
    QString m_newCtag;
    SyncOutcome m_outcome;
    bool m_dirty = false; // the state differs from the store's
    std::optional<SyncState> m_pending;
    bool m_pendingDirty = false;
    qint64 m_pendingSeq = 0;
    QSet<QString> m_pendingKeep; // UIDs whose journal entries outlive the commit
};

} // namespace kestrin::sync
