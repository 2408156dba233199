// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/syncengine.h"

#include "platform/clock.h"
#include "sync/serveraddress.h"
#include "sync/syncmerge.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <algorithm>

namespace kestrin::sync {

namespace {

// Writes refused with 412 are merged again and retried this many times; a server whose item
// changes faster than that is left for the next sync.
constexpr int MaxAttempts = 4;

// Compares just the fields fieldNames() lists, so an entry under another name in either set does
// not make the two differ.
bool sameFields(const Fields &a, const Fields &b)
{
    for (const QString &name : fieldNames())
        if (a.value(name) != b.value(name))
            return false;
    return true;
}

// An invalid time means none is known: the other one is returned, and the result is invalid when
// both are.
QDateTime later(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    return a > b ? a : b;
}

} // namespace

// A run goes from start through pull and takeMembers to reconcile, which plans each item, then
// through pushNext until the writes are answered. It ends in finish or fail, which both emit
// finished, or silently in cancel. What finish prepares reaches the store through commit.
SyncEngine::SyncEngine(SyncStore &store, const ItemCodec &codec, CalDavClient &client,
                       const Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_codec(codec), m_client(client), m_clock(clock)
{
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::setCollection(const QUrl &collection)
{
    m_collection = collectionUrl(collection);
}

QDateTime SyncEngine::nowUtc() const
{
    return m_clock.now().toUTC();
}

QString SyncEngine::keyOf(const QString &href) const
{
    return hrefKey(m_collection, href);
}

// Gives the item as last synced, or null. Entries that could not be held as reminders are not in
// m_baseKeys, so they are not found here and their UID counts as unknown.
const StoredItem *SyncEngine::baseOf(const QString &uid) const
{
    const auto key = m_baseKeys.constFind(uid);
    if (key == m_baseKeys.constEnd())
        return nullptr;
    const auto item = m_base.items.constFind(*key);
    return item == m_base.items.constEnd() ? nullptr : &*item;
}

const LocalItem *SyncEngine::localOf(const QString &uid) const
{
    const auto it = m_localByUid.constFind(uid);
    return it == m_localByUid.constEnd() ? nullptr : &m_local[*it];
}

// Reads the journal from its newest entry back, and the first one for this reminder that is not an
// acknowledgement decides. A removal followed by an addition is therefore no deletion, while a
// popup closed after the removal does not hide it. Both UIDs are looked for, because entries made
// before an adoption carry the old one.
bool SyncEngine::deletedHere(const QString &uid) const
{
    const QString own = m_adopted.value(uid, uid);
    for (auto it = m_journal.crbegin(); it != m_journal.crend(); ++it) {
        if (it->uid != own && it->uid != uid)
            continue;
        if (it->op == JournalEntry::Op::Acknowledge)
            continue;
        return it->op == JournalEntry::Op::Remove;
    }
    return false;
}

// Resets what the last run left and takes snapshots of the store and the list, so the run works on
// fixed inputs. Returns false only when a run is already going; other trouble is reported through
// finished.
bool SyncEngine::start(const QList<LocalItem> &local)
{
    if (m_running)
        return false;
    m_running = true;
    // The new number makes replies that still arrive for an earlier run fail the check in guarded.
    ++m_run;
    m_outcome = {};
    m_failure.reset();
    m_pending.reset();
    m_requestsAtStart = m_client.requestsSent();
    m_base = m_store.state();
    m_journal = m_store.journal();
    // Entries recorded while this run goes on get past this number, so commit leaves them in the
    // journal for the next sync.
    m_consumed = m_store.lastSeq();
    m_remote.clear();
    m_plans.clear();
    m_order.clear();
    m_queue.clear();
    m_adopted.clear();
    m_suffixed.clear();
    m_moved.clear();
    m_inFlight = 0;
    m_pushDone = 0;
    m_written = 0;
    m_clearToken = false;
    m_pushTotal = 0;
    m_newToken.clear();
    m_newCtag.clear();
    m_dirty = false;

    m_local.clear();
    m_localByUid.clear();
    for (const LocalItem &item : local) {
        if (item.uid.isEmpty()) {
            m_outcome.notes << QStringLiteral("\"%1\" has no UID and was not synced.")
                                   .arg(descriptionOf(item.fields));
            continue;
        }
        // The first reminder with a UID is synced and later ones are left out: two reminders
        // cannot share one item on the server, and m_localByUid holds one index for each UID.
        if (m_localByUid.contains(item.uid)) {
            m_outcome.notes << QStringLiteral("\"%1\" has the UID of \"%2\" and was not synced.")
                                   .arg(descriptionOf(item.fields),
                                        descriptionOf(localOf(item.uid)->fields));
            continue;
        }
        m_localByUid.insert(item.uid, int(m_local.size()));
        m_local << item;
    }

    const QString problem = addressProblem(m_collection);
    if (!problem.isEmpty()) {
        // Reported from the event loop, so that finished is not emitted before start has returned.
        // The run number is checked because a cancel and a new start may come in between.
        QTimer::singleShot(0, this, [this, run = m_run, problem] {
            if (m_run == run && m_running)
                fail(DavError{ErrorKind::Address, 0, problem});
        });
        return true;
    }
    // Another calendar than last time: its items are compared afresh.
    if (m_base.collection != m_collection.toString()) {
        m_base = {};
        m_base.collection = m_collection.toString();
        m_dirty = true;
    }
    // Maps the UIDs of held items to their addresses in m_base. It must be built after the change
    // of collection above, or it would point at items of the other calendar.
    m_baseKeys.clear();
    for (auto it = m_base.items.cbegin(); it != m_base.items.cend(); ++it)
        if (it->problem.isEmpty() && !it->uid.isEmpty())
            m_baseKeys.insert(it->uid, it.key());
    // m_base stays as it was, as the common ancestor for the merge and for commit to fall back on;
    // changes go into m_work, which becomes the next state.
    m_work = m_base;
    pull();
    return true;
}

// Ends the run without emitting finished and without touching the store. Requests under way are
// not stopped here, but their replies are dropped by guarded.
void SyncEngine::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_run;
}

// Wraps a reply handler so that it runs only while the engine exists and the run that sent the
// request is still the current one. Handlers can then use the engine's members without checks of
// their own. The return type is deduced, so this definition has to stand before its first use.
template <typename F> auto SyncEngine::guarded(F f)
{
    return
        [self = QPointer<SyncEngine>(this), run = m_run, f = std::move(f)](auto &&...args) mutable {
            if (self && self->m_run == run && self->m_running)
                f(std::forward<decltype(args)>(args)...);
        };
}

void SyncEngine::pull()
{
    // A calendar already known to give sync tokens needs no description. One without them is
    // described each time, because its change tag comes with the description.
    if (m_work.described && m_work.supportsSync && m_useTokens)
        return pullBySync(m_work.syncToken);
    m_client.describe(
        m_collection, guarded([this](const DavError &e, const CollectionInfo &info) {
            if (!e.ok())
                return fail(e);
            if (!info.isCalendar)
                return fail(DavError{ErrorKind::NotCalendar, 0,
                                     QStringLiteral("%1 is no calendar.")
                                         .arg(m_collection.toDisplayString(QUrl::RemoveUserInfo))});
            m_work.described = true;
            // A token in the description counts as support even where the server does not announce
            // it. Without support an old token is dropped, so it cannot be used later.
            m_work.supportsSync = m_useTokens && (info.supportsSync || !info.syncToken.isEmpty());
            if (!m_work.supportsSync)
                m_work.syncToken.clear();
            m_dirty = true;
            if (m_work.supportsSync)
                pullBySync(m_work.syncToken);
            else
                pullByListing(info.ctag);
        }));
}

void SyncEngine::pullBySync(const QString &token)
{
    m_client.syncCollection(
        m_collection, token, guarded([this, token](const DavError &e, const SyncChanges &c) {
            // Starts over once with an empty token. If that is rejected too, the test on token
            // fails and the error ends the run, so this cannot repeat without end.
            if (e.kind == ErrorKind::TokenRejected && !token.isEmpty()) {
                m_outcome.notes << QStringLiteral(
                    "The server no longer knew where the last sync ended; all its items were "
                    "listed again.");
                return pullBySync(QString());
            }
            if (!e.ok())
                return fail(e);
            // Kept aside until finish: stored earlier, a run that broke off would skip these
            // changes next time.
            m_newToken = c.token;
            if (token.isEmpty())
                m_outcome.fullResync = true;
            QSet<QString> removed;
            for (const QString &href : c.removed)
                removed << keyOf(href);
            // An answer to an empty token lists the whole calendar, so items missing from it are
            // gone. An answer to a token lists changes, and there a missing item is merely
            // unchanged.
            takeMembers(c.changed, token.isEmpty(), removed);
        }));
}

void SyncEngine::pullByListing(const QString &ctag)
{
    // The tag is the same: nothing changed since the last listing.
    if (!ctag.isEmpty() && ctag == m_work.ctag) {
        m_newCtag = ctag;
        // The listing is passed as incomplete: an empty complete one would mark each synced item
        // as removed. Reconciling still has to run for the changes made here.
        return takeMembers({}, false, {});
    }
    m_client.listMembers(m_collection,
                         guarded([this, ctag](const DavError &e, const QList<Member> &members) {
                             if (!e.ok())
                                 return fail(e);
                             // This tag was read before the listing. If an item changes between
                             // the two, the stored tag is the older one and the next sync lists
                             // again instead of missing it.
                             m_newCtag = ctag;
                             m_outcome.fullResync = true;
                             takeMembers(members, true, {});
                         }));
}

// Sorts the members into those to read now, those to fetch first and those that are gone, then
// hands over to reconcile. When complete is true, a synced item that is not listed counts as
// removed.
void SyncEngine::takeMembers(const QList<Member> &members, bool complete,
                             const QSet<QString> &removed)
{
    QSet<QString> listed;
    QList<Member> toRead;
    QStringList toFetch;
    for (const Member &m : members) {
        const QString key = keyOf(m.href);
        // Noted before the version check, since an unchanged item that was skipped would otherwise
        // be taken for one that is gone.
        listed << key;
        const auto base = m_base.items.constFind(key);
        // The same version as last synced, which is also how Kestrin's own writes come back.
        if (base != m_base.items.constEnd() && !m.etag.isEmpty() &&
            normalizedEtag(base->etag) == normalizedEtag(m.etag))
            continue;
        if (m.hasData)
            toRead << m;
        else
            toFetch << m.href;
    }
    QSet<QString> gone = removed;
    if (complete)
        for (auto it = m_base.items.cbegin(); it != m_base.items.cend(); ++it)
            if (!listed.contains(it.key()))
                gone << it.key();

    // Holds copies of the lists, because it may run from the reply to the fetch, long after this
    // method has returned.
    const auto proceed = [this, toRead, removedHere = gone](const QList<Member> &fetched,
                                                            const QStringList &asked) {
        QSet<QString> gone = removedHere;
        QSet<QString> got;
        for (const Member &m : toRead)
            readMember(m);
        for (const Member &m : fetched) {
            got << keyOf(m.href);
            readMember(m);
        }
        // Listed, then gone before it could be fetched.
        for (const QString &href : asked)
            if (!got.contains(keyOf(href)))
                gone << keyOf(href);
        // Removals come after the reading: markRemoved looks in m_remote to see whether the UID
        // turned up at another address, and before the reading it would take a moved item for a
        // deleted one.
        for (const QString &key : std::as_const(gone))
            markRemoved(key);
        reconcile();
    };
    if (toFetch.isEmpty())
        return proceed({}, {});
    m_client.fetchMembers(
        m_collection, toFetch,
        guarded([this, proceed, toFetch](const DavError &e, const QList<Member> &fetched) {
            if (!e.ok())
                return fail(e);
            proceed(fetched, toFetch);
        }));
}

// Turns one server item into an entry of m_remote, keyed by UID, for decide to compare. An item
// that cannot be held goes into m_work at once, since it gets no plan of its own to record it.
void SyncEngine::readMember(const Member &m)
{
    const QString key = keyOf(m.href);
    ReadItem r = m_codec.read(m.data);
    if (r.problem.isEmpty() && r.uid.isEmpty())
        r.problem = QStringLiteral("it has no UID");
    const auto baseIt = m_base.items.constFind(key);
    const StoredItem *base = baseIt == m_base.items.constEnd() ? nullptr : &*baseIt;
    if (!r.problem.isEmpty()) {
        // The text, tag and reason are kept so that the same version is skipped by its ETag next
        // time instead of being fetched and reported again.
        StoredItem s;
        s.uid = r.uid;
        s.href = m.href;
        s.etag = m.etag;
        s.data = m.data;
        s.problem = r.problem;
        s.description = r.label;
        m_work.items.insert(key, s);
        m_dirty = true;
        // Reported when the item is new or its reason has changed, so that the user does not hear
        // of it again for the same reason.
        if (!base || base->problem != r.problem)
            m_outcome.notHeld << ItemProblem{r.uid, r.label, r.problem};
        // The address held a reminder until now. Its old UID is marked, because the new text may
        // have another UID or none, and decide then takes the reminder off the list.
        if (base && base->problem.isEmpty() && !base->uid.isEmpty())
            m_remote.insert(base->uid, Remote{Remote::Kind::Unheld, key, m, r});
        return;
    }
    // The address now holds another item: the one it held is gone from it.
    if (base && base->problem.isEmpty() && !base->uid.isEmpty() && base->uid != r.uid &&
        !m_remote.contains(base->uid))
        m_remote.insert(base->uid, Remote{Remote::Kind::Removed, key, {}, {}});
    // Only a changed entry at another address counts as a duplicate. A removal noted for the same
    // UID is replaced further down, which is how an item that moved is recognised.
    const auto known = m_remote.constFind(r.uid);
    if (known != m_remote.constEnd() && known->kind == Remote::Kind::Changed && known->key != key) {
        m_outcome.notes << QStringLiteral("The server holds \"%1\" twice (%2 and %3); only the "
                                          "first is synced.")
                               .arg(r.label, known->member.href, m.href);
        return;
    }
    m_remote.insert(r.uid, Remote{Remote::Kind::Changed, key, m, r});
}

void SyncEngine::markRemoved(const QString &key)
{
    const auto it = m_base.items.constFind(key);
    // An address that was not synced before has no reminder to remove, for example an item made
    // and deleted between two syncs.
    if (it == m_base.items.constEnd())
        return;
    // No reminder here belongs to this entry, so it is dropped directly instead of passing through
    // a plan.
    if (!it->problem.isEmpty() || it->uid.isEmpty()) {
        m_work.items.remove(key);
        m_dirty = true;
        return;
    }
    // Moved to another address: the item there is what counts.
    if (m_remote.contains(it->uid))
        return;
    m_remote.insert(it->uid, Remote{Remote::Kind::Removed, key, {}, {}});
}

// Gives such a reminder the server's UID before the plans are made. For example, a reminder "Tea"
// under UID a matches a synced "Tea" under UID b that is missing here: localOf then finds it under
// b, and no second "Tea" is made. Must run before reconcile gathers the UIDs.
void SyncEngine::adoptUids()
{
    // A reminder here under a UID the calendar does not know may be one it knows under another:
    // its UID was lost on this machine (a side file that could not be read gives new ones), or
    // the same reminder was made on two machines before either synced.
    QHash<QString, QString> orphans; // description -> UID of a synced item missing here
    for (const StoredItem &b : std::as_const(m_base.items)) {
        if (!b.problem.isEmpty() || b.uid.isEmpty() || m_localByUid.contains(b.uid) ||
            deletedHere(b.uid))
            continue;
        // Without an entry the item is unchanged on the server. One that was removed there or can
        // no longer be held is not offered for adoption.
        const auto r = m_remote.constFind(b.uid);
        if (r != m_remote.constEnd() && r->kind != Remote::Kind::Changed)
            continue;
        orphans.insert(descriptionKey(b.description), b.uid);
    }
    QHash<QString, QString> arrivals; // description -> UID new on the server
    for (auto it = m_remote.cbegin(); it != m_remote.cend(); ++it)
        if (it->kind == Remote::Kind::Changed && !baseOf(it.key()) &&
            !m_localByUid.contains(it.key()))
            arrivals.insert(descriptionKey(descriptionOf(it->read.fields)), it.key());
    if (orphans.isEmpty() && arrivals.isEmpty())
        return;
    for (qsizetype i = 0; i < m_local.size(); ++i) {
        LocalItem &l = m_local[i];
        // A UID that the last sync or the server knows needs no other.
        if (baseOf(l.uid) || m_remote.contains(l.uid))
            continue;
        const QString key = descriptionKey(descriptionOf(l.fields));
        QString taken;
        // The description is enough for an item this machine had synced before. An arrival must
        // agree in its other fields too, since two separate reminders can share a description.
        // Taking the entry out keeps two reminders from adopting one UID.
        if (orphans.contains(key)) {
            taken = orphans.take(key);
        } else if (const auto a = arrivals.constFind(key);
                   a != arrivals.constEnd() && sameFields(l.fields, m_remote[*a].read.fields)) {
            taken = *a;
            arrivals.remove(key);
        }
        if (taken.isEmpty() || m_localByUid.contains(taken))
            continue;
        // Keeps the way back from the adopted UID to the old one, under which the journal and the
        // program's list still have the reminder.
        m_adopted.insert(taken, l.uid);
        m_localByUid.remove(l.uid);
        l.uid = taken;
        m_localByUid.insert(taken, int(i));
    }
}

// Plans what happens to each UID known from the last sync, the server or the list, then starts the
// writes. All plans are decided before descriptions are settled, and writes are prepared last
// because a rename changes the text to be written.
void SyncEngine::reconcile()
{
    adoptUids();
    QSet<QString> seen;
    QStringList uids;
    const auto add = [&](const QString &uid) {
        if (!uid.isEmpty() && !seen.contains(uid)) {
            seen << uid;
            uids << uid;
        }
    };
    for (const StoredItem &b : std::as_const(m_base.items))
        if (b.problem.isEmpty())
            add(b.uid);
    for (auto it = m_remote.cbegin(); it != m_remote.cend(); ++it)
        add(it.key());
    for (const LocalItem &l : std::as_const(m_local))
        add(l.uid);
    // In a fixed order, so that which of two arrivals under one description is renamed does
    // not depend on hashing.
    std::sort(uids.begin(), uids.end());
    for (const QString &uid : std::as_const(uids)) {
        m_plans.insert(uid, decide(uid));
        m_order << uid;
    }
    resolveDescriptions();
    for (const QString &uid : std::as_const(m_order)) {
        Plan &p = m_plans[uid];
        preparePush(p);
        if (p.push != Plan::Push::None)
            m_queue << uid;
    }
    m_pushTotal = int(m_queue.size());
    // Called with an empty queue too: it then goes straight on to the end of the run.
    pushNext();
}

// Compares three versions of one item: b as last synced, r as the server reported it now and l as
// it is here. It changes nothing but the plan it returns, so refetch can call it again after
// replacing the entry in m_remote.
SyncEngine::Plan SyncEngine::decide(const QString &uid)
{
    Plan p;
    p.uid = uid;
    const StoredItem *b = baseOf(uid);
    const auto rIt = m_remote.constFind(uid);
    const Remote *r = rIt == m_remote.constEnd() ? nullptr : &*rIt;
    const LocalItem *l = localOf(uid);
    const QString own = m_adopted.value(uid, uid);
    const QDateTime now = nowUtc();
    const LocalTimes times = localTimesOf(m_journal, own);
    // The address is settled in steps, later ones winning: where the item was last synced, where
    // the server has it now, a name made from the UID if neither is known, and a new name from
    // refetch if another item took the first.
    if (b) {
        p.key = m_baseKeys.value(uid);
        p.href = b->href;
        p.arrived = b->arrived;
    }
    if (r) {
        p.key = r->key;
        if (r->kind == Remote::Kind::Changed)
            p.href = r->member.href;
    }
    if (p.key.isEmpty()) {
        const QUrl url = m_collection.resolved(QUrl(memberNameForUid(uid)));
        p.href = url.path(QUrl::FullyEncoded);
        p.key = keyOf(p.href);
    }
    if (const auto moved = m_moved.constFind(uid); moved != m_moved.constEnd()) {
        p.href = *moved;
        p.key = keyOf(p.href);
    }

    // The server's version now.
    if (r && r->kind == Remote::Kind::Changed) {
        p.onServer = true;
        p.serverData = r->member.data;
        p.serverEtag = r->member.etag;
        p.serverFields = r->read.fields;
        p.serverAck = r->read.acknowledged;
        p.foreign = r->read.foreign;
    } else if (b && !r) {
        p.onServer = true;
        p.serverData = b->data;
        p.serverEtag = b->etag;
        p.serverFields = b->fields;
        p.serverAck = b->acknowledged;
        p.foreign = b->foreign;
    } else if (b) {
        // Removed on the server: what it had stays the copy written back, should it return.
        p.serverData = b->data;
        p.foreign = b->foreign;
    }
    // remoteTime stays invalid unless the server's version changed, so that an old time cannot
    // compete with the edits made here.
    const bool remoteChanged = r && r->kind == Remote::Kind::Changed;
    const QDateTime remoteTime = remoteChanged ? r->read.modified : QDateTime();
    const QString label = l ? descriptionOf(l->fields)
                            : descriptionOf(p.onServer ? p.serverFields
                                            : b        ? b->fields
                                                       : Fields());
    const auto wholeConflict = [&](SyncConflict::Side kept, const QString &keptValue,
                                   const QString &otherValue) {
        SyncConflict c;
        c.uid = uid;
        c.description = label;
        c.kept = kept;
        c.keptValue = keptValue;
        c.otherValue = otherValue;
        c.found = now;
        p.conflicts << c;
    };

    // Acknowledgements made here and not yet on the server.
    for (const JournalEntry &e : std::as_const(m_journal))
        if (e.op == JournalEntry::Op::Acknowledge && (e.uid == own || e.uid == uid))
            p.acknowledge = later(p.acknowledge, e.at);

    if (r && r->kind == Remote::Kind::Unheld) {
        // Changed elsewhere into something a reminder cannot be: it stays on the server as it
        // is, and leaves the list.
        p.keep = false;
        p.onServer = false;
        p.serverData.clear();
        // The change made here is lost in this case, so it is noted as a conflict. Without an edit
        // here nothing is lost.
        if (l && b && !sameFields(l->fields, b->fields))
            wholeConflict(SyncConflict::Side::Server, QStringLiteral("changed on another device"),
                          QStringLiteral("changed here"));
        if (l)
            p.fromServer = true;
        return p;
    }

    // Nothing here under this UID: the journal tells a deletion by the user from a reminder that
    // went missing.
    if (!l) {
        if (deletedHere(uid)) {
            if (remoteChanged) {
                // An edit beats a delete.
                p.keep = true;
                p.final = p.serverFields;
                p.fromServer = true;
                wholeConflict(SyncConflict::Side::Server,
                              QStringLiteral("changed on another device"),
                              QStringLiteral("deleted here"));
            } else if (p.onServer) {
                p.push = Plan::Push::Delete;
            }
        } else if (p.onServer) {
            // Missing here without a delete: brought back, never taken off the server.
            p.keep = true;
            p.final = p.serverFields;
            p.fromServer = true;
        }
        return p;
    }

    p.keep = true;
    // The time of the last edit in the journal is written as the modification time; a reminder
    // without such an entry gets the current time.
    p.modified = times.latest().isValid() ? times.latest() : now;
    // Either the reminder is new or the server has lost it. Unchanged since the last sync, it
    // follows the server's deletion and leaves the list. A new one, which has no b, falls through
    // with its own fields and is written.
    if (!p.onServer) {
        p.final = l->fields;
        if (b && r && r->kind == Remote::Kind::Removed) {
            if (sameFields(l->fields, b->fields)) {
                p.keep = false;
                p.fromServer = true;
            } else {
                // An edit beats a delete: written again, the server's last copy kept around it.
                wholeConflict(SyncConflict::Side::Here, QStringLiteral("changed here"),
                              QStringLiteral("deleted on another device"));
            }
        }
        return p;
    }
    // Without a common version b, as after an adoption or on first contact with a calendar, the
    // merge gets a null base. If the server did not change, the fields here stand as they are and
    // no merge is needed.
    if (remoteChanged || !b) {
        const MergeResult m = mergeFields(b ? &b->fields : nullptr, l->fields, times,
                                          p.serverFields, remoteTime, now);
        p.final = m.merged;
        for (SyncConflict c : m.conflicts) {
            c.uid = uid;
            c.description = label;
            p.conflicts << c;
        }
    } else {
        p.final = l->fields;
    }
    // The merged item must not carry an older time than the server's version it builds on.
    p.modified = later(p.modified, remoteTime);
    // The outcome differs from what is here, so some of it came from the server and the list must
    // be updated.
    if (!sameFields(p.final, l->fields))
        p.fromServer = true;
    return p;
}

// Works in two passes: descriptions already used here are claimed first, then the arriving ones
// are fitted around them. In one pass, an arrival early in the order could take the description of
// a reminder already here.
void SyncEngine::resolveDescriptions()
{
    // The descriptions the list holds afterwards. Those of reminders whose description does
    // not come from the server stay; one that arrives under a taken description gets a suffix.
    QSet<QString> taken;
    QStringList arrivals;
    QSet<QString> planned;
    for (const QString &uid : std::as_const(m_order)) {
        const Plan &p = m_plans[uid];
        planned << uid;
        if (!p.keep)
            continue;
        const LocalItem *l = localOf(uid);
        const QString d = descriptionOf(p.final);
        // A reminder whose description changes through the merge counts as an arrival, even though
        // it exists here.
        if (l && descriptionOf(l->fields) == d)
            taken << descriptionKey(d);
        else
            arrivals << uid;
    }
    for (const LocalItem &l : std::as_const(m_local))
        if (!planned.contains(l.uid))
            taken << descriptionKey(descriptionOf(l.fields));
    for (const QString &uid : std::as_const(arrivals)) {
        Plan &p = m_plans[uid];
        const QString d = descriptionOf(p.final);
        if (!taken.contains(descriptionKey(d))) {
            taken << descriptionKey(d);
            continue;
        }
        const QString free = freeDescription(d, taken);
        taken << descriptionKey(free);
        // The final fields now differ from the server's, so preparePush writes the new description
        // back and both sides agree. The pair is remembered because refetch decides the plan anew
        // from the server's text.
        p.final.insert(QStringLiteral("Description"), free);
        m_suffixed.insert(uid, {d, free});
        m_outcome.notes << QStringLiteral("\"%1\" came from the server while another reminder "
                                          "here has that description; it is \"%2\" here and there.")
                               .arg(d, free);
    }
}

// Works out from a decided plan the text to send and the change for the program. Called again
// after a refetch, so it replaces results instead of adding to them.
void SyncEngine::preparePush(Plan &p)
{
    // A rename for a taken description survives a second merge.
    const auto suffixed = m_suffixed.constFind(p.uid);
    // Applied only while the description is still the one that clashed. If it was changed on the
    // server meanwhile, the new one stands.
    if (suffixed != m_suffixed.constEnd() && descriptionOf(p.final) == suffixed->first)
        p.final.insert(QStringLiteral("Description"), suffixed->second);

    const LocalItem *l = localOf(p.uid);
    p.change.reset();
    // A deletion is planned only for a reminder that is already missing here, so the program has
    // nothing to change.
    if (p.push == Plan::Push::Delete)
        return;
    if (p.keep) {
        // An acknowledgement is sent only if it is later than the server's. One made here at 9:00
        // is not written over one made elsewhere at 9:05.
        const bool ack =
            p.acknowledge.isValid() && (!p.serverAck.isValid() || p.serverAck < p.acknowledge);
        const bool differs = !p.onServer || !sameFields(p.final, p.serverFields);
        if (differs || ack) {
            p.push = Plan::Push::Put;
            const bool copy = !p.serverData.isEmpty();
            // With nothing but an acknowledgement to send, the server's own text is the starting
            // point and is not written anew. Otherwise the codec writes the fields into the
            // server's copy, if there is one, to keep what a reminder does not hold.
            p.putData =
                copy && !differs
                    ? p.serverData
                    : m_codec.write(p.uid, p.final, p.modified.isValid() ? p.modified : nowUtc(),
                                    copy ? &p.serverData : nullptr);
            if (ack)
                p.putData = m_codec.acknowledge(p.putData, p.acknowledge);
        } else {
            p.push = Plan::Push::None;
        }
        // The program gets the text that will be on the server: the one being sent, or the
        // server's own when nothing is sent.
        p.finalText = p.push == Plan::Push::Put ? p.putData : p.serverData;
        LocalChange c;
        c.uid = p.uid;
        c.fields = p.final;
        c.foreign = p.foreign;
        c.arrived = p.fromServer ? nowUtc() : QDateTime();
        if (!l) {
            c.kind = LocalChange::Kind::Add;
            c.changed = fieldNames();
        } else {
            c.kind = LocalChange::Kind::Change;
            // The program still knows the reminder by its old UID, so both are given when one was
            // adopted.
            c.localUid = m_adopted.value(p.uid, p.uid);
            c.description = descriptionOf(l->fields);
            c.changed = differingFields(l->fields, p.final);
            // An adoption counts as a change even if the fields agree. Without this entry the list
            // below could be empty, and the program would keep the old UID.
            if (m_adopted.contains(p.uid))
                c.changed << QStringLiteral("UID");
        }
        if (c.kind == LocalChange::Kind::Add || !c.changed.isEmpty())
            p.change = c;
    } else {
        p.push = Plan::Push::None;
        // A reminder that is already missing here needs no removal.
        if (l) {
            LocalChange c;
            c.kind = LocalChange::Kind::Remove;
            c.uid = p.uid;
            c.localUid = m_adopted.value(p.uid, p.uid);
            c.description = descriptionOf(l->fields);
            c.arrived = nowUtc();
            p.change = c;
        }
    }
}

// Starts writes until m_parallel are under way, and is called again from the replies to fill the
// free places. It also notices the end of the writing, so a path that finishes a write has to come
// back here.
void SyncEngine::pushNext()
{
    while (!m_failure && m_inFlight < m_parallel && !m_queue.isEmpty()) {
        const QString uid = m_queue.takeFirst();
        Plan &p = m_plans[uid];
        const QUrl url = m_collection.resolved(QUrl(p.href, QUrl::TolerantMode));
        ++m_inFlight;
        if (p.push == Plan::Push::Delete) {
            // The ETag makes the deletion conditional: if the item changed since it was read, the
            // server refuses and pushFailed has it merged again.
            m_client.remove(url, p.serverEtag, guarded([this, uid](const DavError &e) {
                                --m_inFlight;
                                // Already gone is as good as removed.
                                if (e.ok() || e.kind == ErrorKind::NotFound) {
                                    Plan &p = m_plans[uid];
                                    p.onServer = false;
                                    p.serverData.clear();
                                    pushDone();
                                } else {
                                    pushFailed(uid, e);
                                }
                            }));
        } else {
            // An item believed to be on the server is written against its ETag. For a new or
            // removed one the tag passed is empty, as there is no version to match.
            m_client.put(url, p.putData, p.onServer ? p.serverEtag : QString(),
                         guarded([this, uid, url](const DavError &e, const QString &etag) {
                             --m_inFlight;
                             if (!e.ok())
                                 return pushFailed(uid, e);
                             Plan &p = m_plans[uid];
                             // The plan now describes the server after the write. record stores
                             // these values, and confirmToken compares the ETag with what the
                             // server reports.
                             p.onServer = true;
                             p.serverData = p.putData;
                             p.serverFields = p.final;
                             p.serverAck = later(p.serverAck, p.acknowledge);
                             p.serverEtag = etag;
                             if (!etag.isEmpty())
                                 return pushDone();
                             // The server gave no ETag (it may have changed the text as it
                             // stored it): ask for it, or the next write could not be made.
                             ++m_inFlight;
                             // Counted as under way again, so that the run does not end before the
                             // tag is known. The text is taken as well, since the tag belongs to
                             // the stored form.
                             m_client.fetch(
                                 url, guarded([this, uid](const DavError &e, const Member &m) {
                                     --m_inFlight;
                                     if (!e.ok())
                                         return pushFailed(uid, e);
                                     Plan &p = m_plans[uid];
                                     p.serverEtag = m.etag;
                                     p.serverData = m.data;
                                     pushDone();
                                 }));
                         }));
        }
    }
    // A failure stops new writes, but the run ends only when the replies still due have come.
    // Writes that succeeded before a failure are not recorded; the next sync finds them on the
    // server and compares them again.
    if (m_inFlight > 0)
        return;
    if (m_failure)
        return fail(*m_failure);
    if (m_queue.isEmpty())
        confirmToken();
}

void SyncEngine::confirmToken()
{
    // Without writes the token from the reading is still good, and without token support there is
    // none to confirm.
    if (!m_work.supportsSync || m_written == 0)
        return finish();
    // A token reports what changed after it was given, so an item made after it and removed
    // before the next sync is never reported at all. The token kept must therefore be one
    // given after these writes: asked for now, and taken when all it reports are the writes
    // themselves. Otherwise (another client wrote meanwhile, or no answer) the next sync
    // lists the whole calendar.
    m_client.syncCollection(m_collection, m_newToken,
                            guarded([this](const DavError &e, const SyncChanges &c) {
                                QHash<QString, const Plan *> byKey;
                                for (const Plan &p : std::as_const(m_plans))
                                    byKey.insert(p.key, &p);
                                // An error here does not fail the sync, as the writes are done; it
                                // only costs a full listing next time. For example, after one
                                // write with ETag x, a report of just that item with x lets the
                                // new token be taken, while a report with y does not.
                                bool ours = e.ok() && !c.token.isEmpty();
                                for (const Member &m : c.changed) {
                                    const Plan *p = byKey.value(keyOf(m.href));
                                    ours = ours && p && p->onServer &&
                                           normalizedEtag(p->serverEtag) == normalizedEtag(m.etag);
                                }
                                for (const QString &href : c.removed) {
                                    const Plan *p = byKey.value(keyOf(href));
                                    // A reported removal is one of ours if the plan for that
                                    // address also has the item off the server.
                                    ours = ours && p && !p->onServer;
                                }
                                m_newToken = ours ? c.token : QString();
                                // Tells finish that the empty token is meant. Without the flag it
                                // would take it for no token received and keep the old one.
                                m_clearToken = !ours;
                                finish();
                            }),
                            /*withData=*/false);
}

// Counts a write that reached the server. m_written decides whether the token must be confirmed,
// while m_pushDone also counts items given up, so that the progress can reach the total.
void SyncEngine::pushDone()
{
    ++m_written;
    ++m_pushDone;
    emit pushed(m_pushDone, m_pushTotal);
    pushNext();
}

// Sorts failures into three: a changed item is read and merged again, a refusal of one item is
// noted, and other errors end the whole run.
void SyncEngine::pushFailed(const QString &uid, const DavError &e)
{
    Plan &p = m_plans[uid];
    // Not found, for an item believed to be on the server, means it was deleted since it was read,
    // which is a change like another. For a new item it is no such change and counts as a failure
    // of the run.
    if (e.kind == ErrorKind::Conflict || (e.kind == ErrorKind::NotFound && p.onServer)) {
        // With a limit of 4, the first three failures lead to another merge and the fourth gives
        // the item up.
        if (++p.attempts < MaxAttempts)
            return refetch(uid);
        m_outcome.refused << ItemProblem{uid, descriptionOf(p.final),
                                         QStringLiteral("it kept changing on the server while "
                                                        "Kestrin wrote it")};
    } else if (e.kind == ErrorKind::Rejected ||
               (e.kind == ErrorKind::PasswordRefused && e.status == 403)) {
        // This item only: the others go on.
        m_outcome.refused << ItemProblem{uid, descriptionOf(p.final), e.message};
    } else {
        // Only stored here: pushNext reports it once the other requests have been answered.
        m_failure = e;
        return pushNext();
    }
    // Not written: the server keeps its version, and the next sync tries again.
    p.push = Plan::Push::None;
    ++m_pushDone;
    pushNext();
}

// Reads the item as it is now, replaces its entry in m_remote and decides it afresh, as if the
// server had reported this version from the start. The plan may come out differently, for instance
// as a kept reminder where a deletion was refused.
void SyncEngine::refetch(const QString &uid)
{
    const Plan &p = m_plans[uid];
    const QUrl url = m_collection.resolved(QUrl(p.href, QUrl::TolerantMode));
    // Copied, because the handler runs after this method has returned.
    const QString key = p.key;
    const QString href = p.href;
    ++m_inFlight;
    m_client.fetch(
        url, guarded([this, uid, key, href](const DavError &e, Member m) {
            --m_inFlight;
            if (e.kind == ErrorKind::NotFound) {
                m_remote.insert(uid, Remote{Remote::Kind::Removed, key, {}, {}});
            } else if (!e.ok()) {
                m_failure = e;
                return pushNext();
            } else {
                // The plan's own href is kept, so that the item stays under the address and key it
                // was planned with.
                m.href = href;
                const ReadItem r = m_codec.read(m.data);
                if (r.uid == uid && r.problem.isEmpty()) {
                    m_outcome.notes << QStringLiteral("\"%1\" changed on the server while it was "
                                                      "written; the two were merged.")
                                           .arg(descriptionOf(r.fields));
                    m_remote.insert(uid, Remote{Remote::Kind::Changed, key, m, r});
                } else if (r.uid == uid) {
                    m_remote.insert(uid, Remote{Remote::Kind::Unheld, key, m, r});
                } else {
                    // Another item took the address: this one is gone from it, and is written
                    // anew under a name of its own if it is still wanted.
                    m_remote.insert(uid, Remote{Remote::Kind::Removed, key, {}, {}});
                    // The ending is cut off and put back around a random part, so tea.ics becomes
                    // tea-, a new UUID and .ics. The plain name is taken, and using it again would
                    // end in the same refusal.
                    const QString name = QStringLiteral("%1-%2").arg(
                                             memberNameForUid(uid).chopped(4),
                                             QUuid::createUuid().toString(QUuid::WithoutBraces)) +
                                         QStringLiteral(".ics");
                    m_moved.insert(uid, m_collection.resolved(QUrl(name)).path(QUrl::FullyEncoded));
                }
            }
            Plan next = decide(uid);
            // Carried over, as a new plan starts its count again and an item that keeps changing
            // would be tried without end.
            next.attempts = m_plans[uid].attempts;
            preparePush(next);
            m_plans[uid] = next;
            // Put at the front, to write it before the server's version has more time to change.
            if (next.push != Plan::Push::None)
                m_queue.prepend(uid);
            else
                ++m_pushDone;
            pushNext();
        }));
}

// Enters one finished plan into the outcome and into m_work. It runs after the writes, so the
// values stored are those the server has now, including the ones it refused to change.
void SyncEngine::record(const Plan &p)
{
    if (p.change) {
        LocalChange c = *p.change;
        if (c.kind != LocalChange::Kind::Remove)
            c.text = p.finalText;
        m_outcome.changes << c;
    }
    m_outcome.conflicts << p.conflicts;
    const auto r = m_remote.constFind(p.uid);
    const StoredItem *b = baseOf(p.uid);
    // Only an acknowledgement later than the last synced one is passed on, so the program does not
    // hear of the same one in each sync.
    if (r != m_remote.constEnd() && r->kind == Remote::Kind::Changed &&
        r->read.acknowledged.isValid() &&
        (!b || !b->acknowledged.isValid() || r->read.acknowledged > b->acknowledged))
        m_outcome.acknowledged << Acknowledgement{p.uid, descriptionOf(p.final),
                                                  r->read.acknowledged};
    if (r != m_remote.constEnd() && r->kind == Remote::Kind::Unheld)
        return; // its entry is the item as the server has it, not held
    const auto old = m_base.items.constFind(p.key);
    if (p.onServer) {
        StoredItem s;
        s.uid = p.uid;
        s.href = p.href;
        s.etag = p.serverEtag;
        s.data = p.serverData;
        s.fields = p.serverFields;
        s.description = p.keep ? descriptionOf(p.final) : descriptionOf(p.serverFields);
        s.foreign = p.foreign;
        s.acknowledged = p.serverAck;
        s.arrived = p.fromServer ? nowUtc() : p.arrived;
        // An entry that would be stored as it was does not set m_dirty; a sync that found nothing
        // new then leaves the state unwritten.
        const bool same = old != m_base.items.constEnd() && old->etag == s.etag &&
                          old->description == s.description && old->data == s.data &&
                          old->acknowledged == s.acknowledged && old->arrived == s.arrived &&
                          old->uid == s.uid;
        if (!same) {
            m_work.items.insert(p.key, s);
            m_dirty = true;
        }
    } else if (m_work.items.contains(p.key)) {
        m_work.items.remove(p.key);
        m_dirty = true;
    }
    // A UID that moved on the server leaves its old address.
    if (b) {
        const QString oldKey = m_baseKeys.value(p.uid);
        // The UID is checked because another item may have taken the old address and been recorded
        // there already.
        if (oldKey != p.key && m_work.items.contains(oldKey) &&
            m_work.items[oldKey].uid == b->uid) {
            m_work.items.remove(oldKey);
            m_dirty = true;
        }
    }
}

// Builds the next state and the outcome, but leaves the list to the program: with changes to
// apply, nothing is stored until it calls commit. If it stops before that, the stored state still
// matches its old list and the next sync finds the changes again.
void SyncEngine::finish()
{
    for (const QString &uid : std::as_const(m_order))
        record(m_plans[uid]);
    // An empty token is stored only when confirmToken asked for it. Otherwise it means that this
    // run had no token to offer.
    if ((!m_newToken.isEmpty() || m_clearToken) && m_newToken != m_work.syncToken) {
        m_work.syncToken = m_newToken;
        m_dirty = true;
    }
    if (m_newCtag != m_work.ctag && !m_work.supportsSync) {
        m_work.ctag = m_newCtag;
        m_dirty = true;
    }
    for (const SyncConflict &c : std::as_const(m_outcome.conflicts)) {
        // The same conflict found again (a sync redone before its outcome was taken) is one.
        const bool known = std::any_of(
            m_work.conflicts.cbegin(), m_work.conflicts.cend(), [&c](const SyncConflict &k) {
                // The time it was found is left out of the comparison, since it differs whenever a
                // conflict is found again.
                return k.uid == c.uid && k.field == c.field && k.keptValue == c.keptValue &&
                       k.otherValue == c.otherValue;
            });
        if (!known) {
            m_work.conflicts << c;
            m_dirty = true;
        }
    }
    m_outcome.ok = true;
    m_outcome.requests = m_client.requestsSent() - m_requestsAtStart;
    m_pending = m_work;
    m_pendingSeq = m_consumed;
    // What the server refused stays in the journal: a removal in particular, which only the
    // journal tells from a reminder lost some other way.
    m_pendingKeep.clear();
    for (const ItemProblem &r : std::as_const(m_outcome.refused)) {
        // The journal may hold the entries under the UID from before an adoption, so both are
        // kept.
        m_pendingKeep << r.uid;
        m_pendingKeep << m_adopted.value(r.uid, r.uid);
    }
    m_pendingDirty = m_dirty;
    // Cleared before finished is emitted, so that the engine no longer counts as running when the
    // receiver is called.
    m_running = false;
    // The program has nothing to apply, so the state can be stored at once. A failure to write it
    // is only noted, because the exchange with the server is complete.
    if (m_outcome.changes.isEmpty()) {
        QString why;
        if (!commit({}, why))
            m_outcome.notes << QStringLiteral("The sync folder could not be written: %1").arg(why);
    }
    emit finished(m_outcome);
}

// Ends the run and leaves the synced state and the journal as they were, so the next sync starts
// from the same point. Only the status is written.
void SyncEngine::fail(const DavError &e)
{
    if (!m_running)
        return;
    m_running = false;
    // Replies still on their way belong to the old number and are dropped.
    ++m_run;
    DavError error = e;
    // A single item that is not found is dealt with in pushFailed and refetch, so at this point
    // the calendar itself is missing.
    if (error.kind == ErrorKind::NotFound)
        error.message = QStringLiteral("The calendar %1 is gone from the server.")
                            .arg(m_collection.toDisplayString(QUrl::RemoveUserInfo));
    m_outcome.ok = false;
    m_outcome.error = error;
    m_outcome.requests = m_client.requestsSent() - m_requestsAtStart;
    SyncStatus status = m_store.status();
    // The user is told when the message differs from the last stored one, not at each repeated
    // attempt while a server is down.
    m_outcome.sayError = status.lastError != error.message;
    status.lastError = error.message;
    // Keeps the time of the first failure in a row; a success clears it in commit.
    if (!status.failingSince.isValid())
        status.failingSince = nowUtc();
    QString why;
    if (m_outcome.sayError || !m_store.status().failingSince.isValid())
        m_store.saveStatus(status, why); // a status that cannot be written is no failure of its own
    emit finished(m_outcome);
}

// Stores what finish prepared, once the program has applied the changes; notApplied names the UIDs
// it could not apply. Without a prepared state, as after a failed run or a second call, it does
// nothing and returns true.
bool SyncEngine::commit(const QSet<QString> &notApplied, QString &why)
{
    if (!m_pending)
        return true;
    SyncState next = std::move(*m_pending);
    m_pending.reset();
    // A change the program could not make keeps its item as it was, so the next sync meets the
    // server's version again rather than take the old reminder for an edit made here.
    for (const QString &uid : notApplied) {
        // The new entry is taken out before the old one goes back, because the item may have moved
        // and the two can have different keys.
        const QString newKey = next.keyOfUid(uid);
        if (!newKey.isEmpty())
            next.items.remove(newKey);
        const QString oldKey = m_base.keyOfUid(uid);
        if (!oldKey.isEmpty())
            next.items.insert(oldKey, m_base.items.value(oldKey));
        m_pendingDirty = true;
    }
    if (m_pendingDirty) {
        m_store.state() = std::move(next);
        if (!m_store.saveState(why))
            return false;
    }
    // Dropped only after the state is saved. In the other order, a failed save would lose the
    // edits and deletions recorded here, while entries that stay too long are merely compared
    // again.
    if (!m_store.dropJournalThrough(m_pendingSeq, why, m_pendingKeep))
        return false;
    // A fresh status also clears the last error and the time since which syncs failed.
    SyncStatus status;
    status.lastSuccess = nowUtc();
    return m_store.saveStatus(status, why);
}

} // namespace kestrin::sync
