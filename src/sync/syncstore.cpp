// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/syncstore.h"

#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace kestrin::sync {

namespace {

// Keeps what a sync must remember between runs in three JSON files and turns each into memory and
// back. Helpers convert times, field maps and journal operations; the readers check a whole file
// before its contents reach the store. load() comes first and fills the state, the journal and the
// status, after which the saving methods rewrite one whole file each through write(). State
// changes made through state() stay in memory until saveState(), while record() and
// dropJournalThrough() keep the journal in memory and on disk in step.
constexpr int FormatVersion = 1;
// Larger files are no store this program wrote; reading one would only cost memory.
constexpr qint64 MaxFileBytes = 512LL * 1024 * 1024;

// Milliseconds are kept because mergeFields compares times strictly, and two changes within one
// second must keep their order. An invalid time becomes empty text, which timeOf() turns back into
// an invalid one.
QString timeText(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime timeOf(const QJsonValue &v)
{
    // A missing key or a value that is no string gives empty text here, so it ends as an unknown
    // time and not as an error.
    const QString s = v.toString();
    if (s.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    return t.isValid() ? t.toUTC() : QDateTime();
}

QJsonObject fieldsToJson(const Fields &fields)
{
    QJsonObject o;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

Fields fieldsFromJson(const QJsonObject &o)
{
    Fields f;
    // A value that is not a string becomes empty text, which the merge treats like a missing
    // field.
    for (auto it = o.begin(); it != o.end(); ++it)
        f.insert(it.key(), it.value().toString());
    return f;
}

// These words are the file format: changing one makes journals already on disk unreadable to
// opOf().
const char *opName(JournalEntry::Op op)
{
    switch (op) {
    case JournalEntry::Op::Add:
        return "add";
    case JournalEntry::Op::Edit:
        return "edit";
    case JournalEntry::Op::Remove:
        return "remove";
    case JournalEntry::Op::Acknowledge:
        return "acknowledge";
    }
    return "edit";
}

bool opOf(const QString &name, JournalEntry::Op &op)
{
    // Comparing against opName() keeps reading and writing to the same words. A new operation must
    // be added to this list as well, or its entries would be written but refused when read.
    for (JournalEntry::Op o : {JournalEntry::Op::Add, JournalEntry::Op::Edit,
                               JournalEntry::Op::Remove, JournalEntry::Op::Acknowledge})
        if (name == QLatin1String(opName(o))) {
            op = o;
            return true;
        }
    return false;
}

// The next number is stored beside the entries so that numbering goes on after they are dropped.
// If entries 1 to 3 are dropped and the file is then empty, the next change after a restart is
// still number 4.
QByteArray journalToJson(const QList<JournalEntry> &journal, qint64 nextSeq)
{
    QJsonArray entries;
    for (const JournalEntry &e : journal) {
        QJsonObject o;
        o.insert(QStringLiteral("seq"), e.seq);
        o.insert(QStringLiteral("op"), QLatin1String(opName(e.op)));
        o.insert(QStringLiteral("uid"), e.uid);
        o.insert(QStringLiteral("description"), e.description);
        // A left-out list reads back as an empty one, which means that the changed fields are
        // unknown.
        if (!e.fields.isEmpty())
            o.insert(QStringLiteral("fields"), QJsonArray::fromStringList(e.fields));
        o.insert(QStringLiteral("at"), timeText(e.at));
        entries.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), FormatVersion);
    root.insert(QStringLiteral("next"), nextSeq);
    root.insert(QStringLiteral("entries"), entries);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

enum class Versioned
{
    No,
    Yes
};

// The object a file of the sync folder holds: none (and why) where it holds no JSON object, or,
// where its version counts, one of another version.
std::optional<QJsonObject> objectIn(const QByteArray &json, Versioned versioned, QString &why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject()) {
        why = error.errorString();
        return std::nullopt;
    }
    QJsonObject root = doc.object();
    // A missing version reads as 0 and is refused like any other number that is not FormatVersion.
    if (versioned == Versioned::Yes &&
        root.value(QStringLiteral("version")).toInt() != FormatVersion) {
        why = QStringLiteral("it is of another version");
        return std::nullopt;
    }
    return root;
}

bool journalFromJson(const QByteArray &json, QList<JournalEntry> &journal, qint64 &nextSeq,
                     QString &why)
{
    const std::optional<QJsonObject> read = objectIn(json, Versioned::Yes, why);
    if (!read)
        return false;
    const QJsonObject &root = *read;
    // The outputs are cleared and filled as the reading goes on, so after a failure they may hold
    // part of a journal. The caller passes temporaries and discards them.
    journal.clear();
    // A missing or unusable number reads as 0 and is raised to 1, the first number a new store
    // gives.
    nextSeq = qMax<qint64>(1, root.value(QStringLiteral("next")).toInteger());
    for (const QJsonValue &v : root.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject o = v.toObject();
        JournalEntry e;
        // One unknown operation refuses the whole journal, since skipping the entry would silently
        // lose a local change.
        if (!opOf(o.value(QStringLiteral("op")).toString(), e.op)) {
            why = QStringLiteral("an entry has no known change");
            return false;
        }
        e.seq = o.value(QStringLiteral("seq")).toInteger();
        e.uid = o.value(QStringLiteral("uid")).toString();
        e.description = o.value(QStringLiteral("description")).toString();
        for (const QJsonValue &f : o.value(QStringLiteral("fields")).toArray())
            e.fields << f.toString();
        e.at = timeOf(o.value(QStringLiteral("at")));
        // The next number must lie above every entry read, whatever the file claims: with a stored
        // 5 and an entry numbered 7, it becomes 8. Otherwise a new entry could share a number with
        // an old one and be dropped along with it.
        nextSeq = qMax(nextSeq, e.seq + 1);
        journal << e;
    }
    return true;
}

QByteArray statusToJson(const SyncStatus &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), FormatVersion);
    o.insert(QStringLiteral("lastSuccess"), timeText(s.lastSuccess));
    o.insert(QStringLiteral("lastError"), s.lastError);
    o.insert(QStringLiteral("failingSince"), timeText(s.failingSince));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool statusFromJson(const QByteArray &json, SyncStatus &s, QString &why)
{
    // The version is written but not checked here. A status of another version is read for the
    // keys it has, and the rest become empty text or invalid times.
    const std::optional<QJsonObject> read = objectIn(json, Versioned::No, why);
    if (!read)
        return false;
    const QJsonObject &o = *read;
    s.lastSuccess = timeOf(o.value(QStringLiteral("lastSuccess")));
    s.lastError = o.value(QStringLiteral("lastError")).toString();
    s.failingSince = timeOf(o.value(QStringLiteral("failingSince")));
    return true;
}

} // namespace

QString SyncState::keyOfUid(const QString &uid) const
{
    // An empty result means that there is no such item, so an empty UID must not match an item
    // stored without one.
    if (uid.isEmpty())
        return {};
    // The items are hashed by key and not by UID, so this walks through them all. Should two share
    // a UID, which one is found depends on the hash's order.
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        if (it->uid == uid)
            return it.key();
    return {};
}

QByteArray stateToJson(const SyncState &state)
{
    QJsonArray items;
    for (auto it = state.items.cbegin(); it != state.items.cend(); ++it) {
        const StoredItem &item = *it;
        QJsonObject o;
        o.insert(QStringLiteral("key"), it.key());
        o.insert(QStringLiteral("uid"), item.uid);
        o.insert(QStringLiteral("href"), item.href);
        o.insert(QStringLiteral("etag"), item.etag);
        o.insert(QStringLiteral("description"), item.description);
        o.insert(QStringLiteral("arrived"), timeText(item.arrived));
        // Written only when set, as are the problem and the acknowledged time below;
        // stateFromJson() reads a missing key back as the same default.
        if (item.foreign)
            o.insert(QStringLiteral("foreign"), true);
        if (!item.problem.isEmpty())
            o.insert(QStringLiteral("problem"), item.problem);
        if (item.acknowledged.isValid())
            o.insert(QStringLiteral("acknowledged"), timeText(item.acknowledged));
        o.insert(QStringLiteral("fields"), fieldsToJson(item.fields));
        o.insert(QStringLiteral("data"), QString::fromUtf8(item.data));
        items.append(o);
    }
    QJsonArray conflicts;
    for (const SyncConflict &c : state.conflicts) {
        QJsonObject o;
        o.insert(QStringLiteral("uid"), c.uid);
        o.insert(QStringLiteral("description"), c.description);
        o.insert(QStringLiteral("field"), c.field);
        o.insert(QStringLiteral("kept"), c.keptValue);
        o.insert(QStringLiteral("other"), c.otherValue);
        o.insert(QStringLiteral("keptFrom"), c.kept == SyncConflict::Side::Here
                                                 ? QStringLiteral("here")
                                                 : QStringLiteral("server"));
        o.insert(QStringLiteral("found"), timeText(c.found));
        conflicts.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), FormatVersion);
    root.insert(QStringLiteral("collection"), state.collection);
    root.insert(QStringLiteral("syncToken"), state.syncToken);
    root.insert(QStringLiteral("ctag"), state.ctag);
    root.insert(QStringLiteral("supportsSync"), state.supportsSync);
    root.insert(QStringLiteral("described"), state.described);
    root.insert(QStringLiteral("items"), items);
    root.insert(QStringLiteral("conflicts"), conflicts);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool stateFromJson(const QByteArray &json, SyncState &state, QString &why)
{
    const std::optional<QJsonObject> read = objectIn(json, Versioned::Yes, why);
    if (!read)
        return false;
    const QJsonObject &root = *read;
    // Everything is read into a local state that replaces the caller's only at the end, so a
    // failure halfway leaves the caller's state as it was.
    SyncState s;
    s.collection = root.value(QStringLiteral("collection")).toString();
    s.syncToken = root.value(QStringLiteral("syncToken")).toString();
    s.ctag = root.value(QStringLiteral("ctag")).toString();
    s.supportsSync = root.value(QStringLiteral("supportsSync")).toBool();
    s.described = root.value(QStringLiteral("described")).toBool();
    for (const QJsonValue &v : root.value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString key = o.value(QStringLiteral("key")).toString();
        // The key is the item's place in the hash, and an empty one is what keyOfUid() returns for
        // no match. A single item without a key therefore refuses the whole file.
        if (key.isEmpty()) {
            why = QStringLiteral("an item has no address");
            return false;
        }
        StoredItem item;
        item.uid = o.value(QStringLiteral("uid")).toString();
        item.href = o.value(QStringLiteral("href")).toString();
        item.etag = o.value(QStringLiteral("etag")).toString();
        item.description = o.value(QStringLiteral("description")).toString();
        item.arrived = timeOf(o.value(QStringLiteral("arrived")));
        item.foreign = o.value(QStringLiteral("foreign")).toBool();
        item.problem = o.value(QStringLiteral("problem")).toString();
        item.acknowledged = timeOf(o.value(QStringLiteral("acknowledged")));
        item.fields = fieldsFromJson(o.value(QStringLiteral("fields")).toObject());
        item.data = o.value(QStringLiteral("data")).toString().toUtf8();
        // If a key occurs twice in the file, the later item replaces the earlier.
        s.items.insert(key, item);
    }
    for (const QJsonValue &v : root.value(QStringLiteral("conflicts")).toArray()) {
        const QJsonObject o = v.toObject();
        SyncConflict c;
        c.uid = o.value(QStringLiteral("uid")).toString();
        c.description = o.value(QStringLiteral("description")).toString();
        c.field = o.value(QStringLiteral("field")).toString();
        c.keptValue = o.value(QStringLiteral("kept")).toString();
        c.otherValue = o.value(QStringLiteral("other")).toString();
        // Any text other than "here", a missing one included, counts as the server, which is also
        // the default of SyncConflict.
        c.kept = o.value(QStringLiteral("keptFrom")).toString() == QLatin1String("here")
                     ? SyncConflict::Side::Here
                     : SyncConflict::Side::Server;
        c.found = timeOf(o.value(QStringLiteral("found")));
        s.conflicts << c;
    }
    state = std::move(s);
    return true;
}

// Nothing is read here. Call load() before record(), since record() writes the whole journal from
// memory and would replace the entries on disk with only the new one.
SyncStore::SyncStore(QString folder) : m_folder(std::move(folder)) {}

QString SyncStore::folderBeside(const QString &dataDirectory)
{
    return QDir(dataDirectory).filePath(QStringLiteral("kestrin.sync"));
}

QString SyncStore::path(const char *name) const
{
    return QDir(m_folder).filePath(QString::fromLatin1(name));
}

bool SyncStore::write(const char *name, const QByteArray &bytes, QString &why)
{
    // The folder is made when something is first written, not when the store is created or loaded.
    if (!makePrivateFolder(m_folder)) {
        why = QStringLiteral("the folder %1 cannot be made").arg(m_folder);
        return false;
    }
    return writeFileAtomically(path(name), bytes, why);
}

QString SyncStore::keepAside(const char *name)
{
    const QString from = path(name);
    const QString base = from + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString to = base;
    // A second file set aside within the same second gets -2 at its end, the next -3, and so on.
    // The bound keeps the search from running on without end.
    for (int n = 2; QFileInfo::exists(to) && n < 1000; ++n)
        to = QStringLiteral("%1-%2").arg(base).arg(n);
    QString why;
    if (renameToNewName(from, to, why))
        return to;
    // Empty tells load() that the file could not be moved, so its message names no copy.
    return {};
}

QString SyncStore::load()
{
    // The members are reset before any reading, so a file that is missing or damaged leaves its
    // part empty, even when the store was loaded before.
    m_state = {};
    m_journal.clear();
    m_nextSeq = 1;
    m_status = {};
    QStringList said;
    // Reads one file; false when it is there and damaged.
    const auto read = [this, &said](const char *name, const auto &parse) {
        const QString p = path(name);
        // A missing file is normal, as before the first sync, and is not reported.
        if (!QFileInfo::exists(p))
            return;
        QFile file;
        QString why;
        QByteArray bytes;
        bool ok = openRegularFileForReading(file, p, why);
        // The size is checked before readAll(), which would take the whole file into memory.
        if (ok && file.size() > MaxFileBytes) {
            ok = false;
            why = QStringLiteral("it is too large");
        }
        if (ok) {
            bytes = file.readAll();
            // readAll() has no way to report an error itself and may return only part of the file,
            // so the error is asked for separately.
            if (file.error() != QFile::NoError) {
                ok = false;
                why = file.errorString();
            }
            file.close();
        }
        if (ok)
            ok = parse(bytes, why);
        if (ok)
            return;
        // Moving the damaged file away also keeps the next save from overwriting it.
        const QString kept = keepAside(name);
        said << (kept.isEmpty() ? QStringLiteral("%1 could not be read (%2)").arg(p, why)
                                : QStringLiteral("%1 could not be read (%2) and was kept as %3")
                                      .arg(p, why, QFileInfo(kept).fileName()));
    };
    read("state.json", [this](const QByteArray &b, QString &why) {
        SyncState s;
        if (!stateFromJson(b, s, why))
            return false;
        m_state = std::move(s);
        return true;
    });
    // Each file is read on its own: a damaged state does not cost the journal, whose entries are
    // the local changes still to be sent.
    read("journal.json", [this](const QByteArray &b, QString &why) {
        QList<JournalEntry> j;
        qint64 next = 1;
        if (!journalFromJson(b, j, next, why))
            return false;
        // Entries and number are taken over together, and only after the whole journal was read.
        m_journal = std::move(j);
        m_nextSeq = next;
        return true;
    });
    read("status.json", [this](const QByteArray &b, QString &why) {
        SyncStatus s;
        if (!statusFromJson(b, s, why))
            return false;
        m_status = s;
        return true;
    });
    return said.join(QLatin1String("; "));
}

bool SyncStore::saveState(QString &why)
{
    // A failed write does not undo the changes in memory; a later save that succeeds writes them
    // along with the rest.
    return write("state.json", stateToJson(m_state), why);
}

bool SyncStore::record(JournalEntry entry, QString &why)
{
    // The number is used up even if the write fails. The gap does no harm, since
    // dropJournalThrough() only compares numbers and does not count them.
    entry.seq = m_nextSeq++;
    // An entry without a time would be passed over by localTimesOf(), and the change could then
    // lose to the server's.
    if (!entry.at.isValid())
        entry.at = QDateTime::currentDateTimeUtc();
    m_journal << entry;
    if (write("journal.json", journalToJson(m_journal, m_nextSeq), why))
        return true;
    // Not kept on disk: not kept at all, so that memory says what the file says.
    m_journal.removeLast();
    return false;
}

// Entries recorded after seq was taken have higher numbers and survive. With entries 4, 5 and 6, a
// seq of 5 and the UID of entry 4 in keep, entries 4 and 6 remain.
bool SyncStore::dropJournalThrough(qint64 seq, QString &why, const QSet<QString> &keep)
{
    QList<JournalEntry> rest;
    for (const JournalEntry &e : m_journal)
        if (e.seq > seq || keep.contains(e.uid))
            rest << e;
    // Nothing was dropped, so the file already says the same and is not written again.
    if (rest.size() == m_journal.size())
        return true;
    // The shortened journal goes to disk first and into memory only on success, so after a failure
    // the entries are still there to be dropped later.
    if (!write("journal.json", journalToJson(rest, m_nextSeq), why))
        return false;
    m_journal = std::move(rest);
    return true;
}

bool SyncStore::saveStatus(const SyncStatus &status, QString &why)
{
    // The new status counts in memory at once, even where the write below fails and the file keeps
    // the old one.
    m_status = status;
    return write("status.json", statusToJson(status), why);
}

QDateTime SyncStore::arrivedAt(const QString &uid) const
{
    const QString key = m_state.keyOfUid(uid);
    // An unknown UID gives an invalid time, the same answer as for an item that went from here.
    return key.isEmpty() ? QDateTime() : m_state.items.value(key).arrived;
}

void SyncStore::resetFor(const QString &collection)
{
    // Clears the sync token, the items and the conflicts in memory only; state.json keeps the old
    // calendar's state until saveState().
    m_state = {};
    m_state.collection = collection;
}

} // namespace kestrin::sync
