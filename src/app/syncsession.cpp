// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/syncsession.h"

#include "calendar/schedule.h"
#include "platform/clock.h"
#include "platform/safefile.h"
#include "store/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

namespace kestrin {

using namespace sync;

QString syncSecretKey(const QString &user, const QString &url)
{
    return QStringLiteral("%1 %2").arg(user, url);
}

ArrivedFiles::ArrivedFiles(const QString &dataDirectory)
    : m_path(SyncStore::folderBeside(dataDirectory) + QStringLiteral("/opens.json"))
{
}

void ArrivedFiles::load()
{
    // Read each time: another run of Kestrin (a command's sync) may have added to it.
    m_pending.clear();
    m_allowed.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue &v : o.value(QStringLiteral("pending")).toArray())
        m_pending << v.toString();
    for (const QJsonValue &v : o.value(QStringLiteral("allowed")).toArray())
        m_allowed << v.toString();
}

bool ArrivedFiles::save(QString &why)
{
    makePrivateFolder(QFileInfo(m_path).absolutePath());
    const QJsonObject o{{QStringLiteral("pending"), QJsonArray::fromStringList(m_pending)},
                        {QStringLiteral("allowed"), QJsonArray::fromStringList(m_allowed)}};
    return writeFileAtomically(m_path, QJsonDocument(o).toJson(), why);
}

bool ArrivedFiles::arrived(const QStringList &paths, QString &why)
{
    load();
    bool changed = false;
    for (const QString &p : paths)
        if (!p.isEmpty() && !m_allowed.contains(p) && !m_pending.contains(p)) {
            m_pending << p;
            changed = true;
        }
    return !changed || save(why);
}

bool ArrivedFiles::isPending(const QString &path) const
{
    const_cast<ArrivedFiles *>(this)->load();
    return m_pending.contains(path);
}

bool ArrivedFiles::allow(const QString &path, QString &why)
{
    load();
    m_pending.removeAll(path);
    if (!m_allowed.contains(path))
        m_allowed << path;
    return save(why);
}

void markSynced(CommandReply &reply, const SyncStore &store)
{
    const SyncState &state = store.state();
    QSet<QString> conflicted;
    for (const SyncConflict &c : state.conflicts)
        conflicted.insert(c.uid);
    QList<int> marks;
    bool any = false;
    for (const TAlarmInfo &r : reply.reminders) {
        const QString uid = SyncSession::uidOf(r);
        int mark = 0;
        if (!uid.isEmpty()) {
            if (conflicted.contains(uid))
                mark |= MarkConflict;
            const QString key = state.keyOfUid(uid);
            if (!key.isEmpty() && state.items.value(key).foreign)
                mark |= MarkForeign;
        }
        any = any || mark != 0;
        marks << mark;
    }
    reply.marks = any ? marks : QList<int>();
}

SyncSession::SyncSession(const QString &dataDirectory, const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_store(SyncStore::folderBeside(dataDirectory)),
      m_codec(codePageForLocale(QLocale())), m_dataDirectory(dataDirectory)
{
    // Within one sync a request that failed on the way is tried twice more, soon: the program
    // syncs again at the next change, quarter of an hour or return of the network, and a sync
    // the user waits for (Sync now, --sync) says within seconds that the server is not there.
    ClientOptions options = m_client.options();
    options.retryDelaysMs = {1000, 4000};
    m_client.setOptions(options);
}

SyncSession::~SyncSession() = default;

QString SyncSession::load()
{
    return m_store.load();
}

QString SyncSession::uidOf(const TAlarmInfo &alarm)
{
    return alarm.schedule ? alarm.schedule->uid() : QString();
}

void SyncSession::setBaseline(const TAlarmList &list)
{
    m_baseline.clear();
    m_baseline.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        const TAlarmInfo &alarm = *list.at(i);
        if (const QString uid = uidOf(alarm); !uid.isEmpty())
            m_baseline.insert(uid, alarm);
    }
    m_hasBaseline = true;
}

QString SyncSession::journal(const TAlarmList &list)
{
    if (m_applying)
        return {};
    if (!m_hasBaseline) {
        setBaseline(list);
        return {};
    }
    const QDateTime now = m_clock.now().toUTC();
    QList<JournalEntry> entries;
    QSet<QString> seen;
    for (int i = 0; i < list.Count(); ++i) {
        const TAlarmInfo &alarm = *list.at(i);
        const QString uid = uidOf(alarm);
        // Without a UID yet (made since the last load): the next look, once it has one.
        if (uid.isEmpty() || seen.contains(uid))
            continue;
        seen.insert(uid);
        const auto before = m_baseline.constFind(uid);
        if (before == m_baseline.cend()) {
            entries << ModelCodec::added(alarm, now);
        } else if (!(*before == alarm)) {
            JournalEntry e = ModelCodec::edited(*before, alarm, now);
            if (!e.fields.isEmpty())
                entries << e;
        }
    }
    for (auto it = m_baseline.cbegin(); it != m_baseline.cend(); ++it)
        if (!seen.contains(it.key()))
            entries << ModelCodec::removed(*it, now);
    QString error;
    for (const JournalEntry &e : std::as_const(entries)) {
        QString why;
        if (!m_store.record(e, why) && error.isEmpty())
            error = why;
    }
    // Moved on even where the journal could not be written: the comparison with the calendar
    // still finds edits and additions, and a removal not journaled brings the reminder back
    // rather than losing it anywhere.
    setBaseline(list);
    return error;
}

bool SyncSession::start(const TAlarmList &list)
{
    if (!m_engine) {
        m_engine = std::make_unique<SyncEngine>(m_store, m_codec, m_client, m_clock);
        connect(m_engine.get(), &SyncEngine::finished, this, &SyncSession::finished);
    }
    if (m_engine->running())
        return false;
    m_engine->setCollection(m_collection);
    QList<LocalItem> items;
    items.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i)
        items << ModelCodec::localItemOf(*list.at(i));
    m_startSeq = m_store.lastSeq();
    return m_engine->start(items);
}

void SyncSession::cancel()
{
    if (m_engine)
        m_engine->cancel();
}

SyncSession::Applied SyncSession::apply(const SyncOutcome &outcome, CommandTarget &target)
{
    Applied result;
    TAlarmList &list = target.reminders();
    // What changed here while the sync ran is the journal's now; its reminders keep the local
    // version until the next sync merges them.
    journal(list);
    QSet<QString> changedMeanwhile;
    for (const JournalEntry &e : m_store.journal())
        if (e.seq > m_startSeq)
            changedMeanwhile.insert(e.uid);

    QHash<QString, QString> keyOfUid;
    for (int i = 0; i < list.Count(); ++i)
        if (const QString uid = uidOf(*list.at(i)); !uid.isEmpty())
            keyOfUid.insert(uid, list.keyAt(i));

    QSet<QString> notApplied;
    std::vector<ReminderReplacement> replacements;
    for (const LocalChange &c : outcome.changes) {
        if (!c.localUid.isEmpty() && changedMeanwhile.contains(c.localUid)) {
            notApplied.insert(c.localUid);
            result.notApplied << c.description;
            continue;
        }
        ReminderReplacement r;
        r.tag = c.localUid.isEmpty() ? c.uid : c.localUid;
        if (c.kind != LocalChange::Kind::Add) {
            r.key = keyOfUid.value(c.localUid);
            if (r.key.isEmpty()) {
                // Gone here meanwhile: the journal has it.
                notApplied.insert(c.localUid);
                continue;
            }
        }
        if (c.kind != LocalChange::Kind::Remove) {
            r.after = m_codec.reminderOf(c);
            if (!r.after) {
                notApplied.insert(r.tag);
                continue;
            }
            if (c.arrived.isValid() && c.changed.contains(QStringLiteral("ExecFile")) &&
                !r.after->ExecFile.isEmpty())
                result.filesToOpen << r.after->ExecFile;
        }
        replacements.push_back(std::move(r));
    }
    result.changes = int(replacements.size());
    // Kept before the list has them: a file that came from elsewhere is never opened unasked,
    // whichever run of Kestrin meets it first.
    if (QString why; !ArrivedFiles(m_dataDirectory).arrived(result.filesToOpen, why)) {
        result.error = why;
        result.changes = 0;
        return result;
    }
    if (!replacements.empty()) {
        QStringList notMade;
        m_applying = true;
        const CommandReply reply = replaceReminders(std::move(replacements), target, notMade);
        m_applying = false;
        if (!reply.ok()) {
            result.error = reply.message;
            result.filesToOpen.clear();
            return result; // never committed: the next sync does it again
        }
        for (const QString &uid : std::as_const(notMade))
            notApplied.insert(uid);
        result.changes -= int(notMade.size());
    }
    // The sync's own changes are no local ones.
    setBaseline(list);
    QString why;
    if (m_engine && m_engine->hasPending() && !m_engine->commit(notApplied, why))
        result.error = why;
    return result;
}

} // namespace kestrin
