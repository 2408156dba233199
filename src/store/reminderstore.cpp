// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/reminderstore.h"

#include "platform/paths.h"
#include "platform/processend.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <algorithm>
#include <cstring>

namespace kestrin {

ReminderStore::ReminderStore(QString dataDirectory, DataFileFormat format)
    : m_format(std::move(format))
{
    setDataDirectory(dataDirectory);
}

void ReminderStore::setDataDirectory(const QString &dataDirectory)
{
    m_dataDirectory = QDir::fromNativeSeparators(withTrailingSeparator(dataDirectory));
    m_pending = Pending::None;
    m_told = false;
    m_baseKnown = false;
    m_base = {};
    m_baseVersion = 0;
    m_baseIdentity = {};
    m_unmerged = {};
    m_heldVersion = 0;
    m_settledList = 0;
}

QString ReminderStore::filePath() const
{
    return m_dataDirectory + QLatin1String(FileName);
}

// Size and both times: a copy with its times kept (cp -p) still gets a new change time, and a
// reload while saves fail compares these instead of reading a large file once more.
ReminderStore::FileStamp ReminderStore::stamp() const
{
    const QFileInfo info(filePath());
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch(),
            info.metadataChangeTime().toMSecsSinceEpoch()};
}

LoadOutcome ReminderStore::LoadAlarms(TAlarmList &list)
{
    // Taken before the file is opened: should it be replaced in between, the next look finds a
    // change where there is none, never the other way round.
    const FileIdentity identity = fileIdentity(filePath());
    if (!identity.exists) {
        m_pending = Pending::None;
        m_told = false;
        // The file holds nothing, whatever the list keeps.
        remember(TAlarmList(list.collator()), identity);
        return {LoadStatus::Missing, QStringLiteral("there is no file %1").arg(filePath())};
    }
    // A pipe, a device, a socket or a folder is looked at, never opened: it is neither read nor
    // moved, and SaveAlarms does not replace it.
    QString why = notRegularFileReason(filePath());
    if (!why.isEmpty()) {
        m_pending = Pending::None;
        LoadOutcome outcome{LoadStatus::Unreadable, why};
        outcome.reportNow = !m_told;
        m_told = true;
        return outcome;
    }
    QFile file;
    if (!openRegularFileForReading(file, filePath(), why)) {
        LoadOutcome outcome{LoadStatus::Unreadable, why};
        keepOnLoad(outcome, list, false);
        return outcome;
    }
    const qint64 size = file.size();
    ListPrints prints;
    LoadOutcome outcome = ReadAlarms(file, size, list, m_format, &prints);
    file.close();
    // What could be read is what the file holds from now on (a damaged rest is kept aside), and
    // what is kept beside the file follows it.
    const bool filled =
        outcome.status == LoadStatus::Loaded || outcome.status == LoadStatus::EndedEarly;
    if (filled) {
        m_base = std::move(prints);
        m_baseVersion = list.version();
        remember(list, identity);
        m_settledList = list.serial();
        m_settledFormat = m_format;
    } else {
        m_baseIdentity = identity;
    }
    // The file holds the list as read, and what is kept beside it adds only what the file does
    // not hold: the next save has nothing to write until the list changes.
    const auto hold = [&] {
        if (filled && !outcome.damaged()) {
            m_heldVersion = list.version();
            m_heldFormat = m_format;
        }
    };
    if (!outcome.damaged() || size == 0) {
        m_pending = Pending::None;
        m_told = false;
        if (!m_unreportedKeep.isEmpty()) {
            outcome.keptAs = m_unreportedKeep;
            outcome.detail = m_unreportedDetail;
            outcome.reportNow = true;
            m_unreportedKeep.clear();
            m_unreportedDetail.clear();
        }
        if (filled && m_companion)
            m_companion->afterLoad(m_dataDirectory, list, outcome);
        hold();
        return outcome;
    }
    if (outcome.status == LoadStatus::Loaded)
        outcome.detail = QStringLiteral("%1 bytes follow the end of its list of reminders")
                             .arg(outcome.bytesAfterList);
    keepOnLoad(outcome, list, outcome.status != LoadStatus::Unreadable);
    if (filled && m_companion)
        m_companion->afterLoad(m_dataDirectory, list, outcome);
    return outcome;
}

void ReminderStore::keepOnLoad(LoadOutcome &outcome, const TAlarmList &list, bool readable)
{
    const FileStamp now = stamp();
    if (readable && now == m_kept)
        return; // the same damage seen again, already kept and told
    QString keptAs, error;
    bool moved = false;
    if (!keepAside(readable, keptAs, moved, error)) {
        m_pending = readable ? Pending::Damaged : Pending::Unreadable;
        outcome.keepError = error;
        outcome.reportNow = !m_told;
        m_told = true;
        return;
    }
    m_pending = Pending::None;
    if (!moved)
        m_kept = now;
    outcome.keptAs = keptAs;
    outcome.reportNow = true;
    m_told = true;
    // The name is free now: what could be read goes there at once, so a kill before the next
    // save does not leave the list without a file. Should this fail, the next save tries again.
    if (moved) {
        QString ignored;
        if (writeFileAtomically(filePath(), SerializeAlarms(list, m_format), ignored))
            remember(list, fileIdentity(filePath()));
    }
}

// Copies the data file to a new name beside it, or renames it there when a copy cannot be read,
// would not fit (the free space, this process's file size limit) or is not worth making (a file
// beyond CopyLimit, or one with holes that a copy would fill in).
bool ReminderStore::keepAside(bool readable, QString &keptAs, bool &moved, QString &error)
{
    // Looked at again: what was a file at the load may be a pipe or a device by now.
    error = notRegularFileReason(filePath());
    if (!error.isEmpty())
        return false;
    const QFileInfo info(filePath());
    const qint64 size = info.size();
    const qint64 available = QStorageInfo(info.absolutePath()).bytesAvailable();
    const qint64 limit = fileSizeLimit();
    const qint64 allocated = allocatedSize(filePath());
    // Room for the copy and for the save that follows it.
    const bool fits = available < 0 || 2 * size + (1 << 20) <= available;
    const bool sparse = allocated >= 0 && allocated + (1 << 20) < size;
    moved = !readable || size > CopyLimit || !fits || (limit >= 0 && size > limit) || sparse;

    const QString base = newNameBeside(QStringLiteral("damaged"));
    for (int n = 1; n < 10000; ++n) {
        const QString path = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        // Neither way ever replaces an earlier copy, not even in a race.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        if (!(moved ? renameToNewName(filePath(), path, error)
                    : copyToNewFile(filePath(), path, error)))
            return false;
        m_lastBackup = path;
        keptAs = path;
        return true;
    }
    error = QStringLiteral("too many copies of damaged files");
    return false;
}

SaveOutcome ReminderStore::failed(const QString &error)
{
    SaveOutcome outcome;
    outcome.ok = false;
    outcome.error = error;
    outcome.reportNow = !m_lastSaveFailed;
    m_lastSaveFailed = true;
    return outcome;
}

void ReminderStore::abandon()
{
    m_abandoned = true;
    leaveToProcessEnd(m_base);
    m_baseKnown = false;
    if (m_companion)
        m_companion->abandon();
}

SaveOutcome ReminderStore::SaveAlarms(TAlarmList &list)
{
    // What it remembers of the file is gone: a merge or a write now could only do harm.
    if (m_abandoned)
        return {false, QStringLiteral("the program is ending")};
    MergeOutcome merge = mergeChanges(list);
    // What the other program wrote is not replaced until the versions that lose are kept.
    SaveOutcome outcome =
        merge.error.isEmpty()
            ? write(list)
            : failed(QStringLiteral("the other program's version could not be kept: %1")
                         .arg(merge.error));
    outcome.merge = std::move(merge);
    return outcome;
}

bool ReminderStore::holds(const TAlarmList &list) const
{
    return m_heldVersion != 0 && m_heldVersion == list.version() &&
           m_heldFormat.writesAs(m_format) && m_baseKnown &&
           fileIdentity(filePath()) == m_baseIdentity;
}

namespace {

// Whether the file at path holds exactly bytes, read in pieces: a save that would write what is
// there already writes nothing.
bool fileHasBytes(const QString &path, QByteArrayView bytes)
{
    QFile file;
    QString why;
    if (!openRegularFileForReading(file, path, why) || file.size() != bytes.size())
        return false;
    constexpr qint64 Piece = 256 * 1024;
    QByteArray piece(Piece, Qt::Uninitialized);
    qint64 at = 0;
    while (at < bytes.size()) {
        const qint64 got = file.read(piece.data(), std::min(Piece, bytes.size() - at));
        if (got <= 0 || std::memcmp(piece.constData(), bytes.data() + at, size_t(got)) != 0)
            return false;
        at += got;
    }
    return file.read(piece.data(), 1) == 0;
}

} // namespace

SaveOutcome ReminderStore::write(TAlarmList &list)
{
    // Nothing is written where the data file is something else (a pipe, a device, a folder).
    QString error = notRegularFileReason(filePath());
    if (!error.isEmpty())
        return failed(error);
    if (m_companion)
        m_companion->beforeSave(list);
    // Unchanged since it was read or written, and the file is still the one it was then.
    if (m_pending == Pending::None && holds(list)) {
        m_lastSaveFailed = false;
        // What is kept beside the file may still have to be written (made afresh at the load).
        if (m_companion)
            m_companion->afterSave(m_dataDirectory, list);
        return {};
    }
    // A read-only data file stays as it is, and so does what a damaged one needs kept.
    const QFileInfo existing(filePath());
    if (existing.isFile() && !(existing.permissions() & QFileDevice::WriteOwner))
        return failed(QStringLiteral("the file is read-only"));
    if (m_pending != Pending::None && existing.exists()) {
        const bool readable = m_pending == Pending::Damaged;
        QString keptAs;
        bool moved = false;
        if (!keepAside(readable, keptAs, moved, error))
            return failed((readable ? QStringLiteral("the damaged file could not be kept: %1")
                                    : QStringLiteral("the unreadable file could not be kept: %1"))
                              .arg(error));
        if (!moved)
            m_kept = stamp();
        m_unreportedKeep = keptAs;
        m_unreportedDetail =
            readable ? QStringLiteral("it was damaged") : QStringLiteral("it could not be read");
    }
    m_pending = Pending::None;

    // Reminders settled in another format (or by no one) are looked at again.
    if (m_settledList != list.serial() || !m_settledFormat.writesAs(m_format))
        list.markAll();
    const QByteArray bytes = SerializeAlarms(list, m_format);
    FileIdentity identity = fileIdentity(filePath());
    // The same bytes where the file was last read or written: nothing to write.
    const bool same = m_baseKnown && identity == m_baseIdentity && fileHasBytes(filePath(), bytes);
    if (!same) {
        if (!writeFileAtomically(filePath(), bytes, error))
            return failed(error);
        identity = fileIdentity(filePath());
    }
    m_lastSaveFailed = false;
    // What a load of those bytes gives, without reading them again.
    settleAlarms(list, m_format);
    m_settledList = list.serial();
    m_settledFormat = m_format;
    remember(list, identity);
    m_heldVersion = list.version();
    m_heldFormat = m_format;
    if (m_companion)
        m_companion->afterSave(m_dataDirectory, list);
    return {};
}

void ReminderStore::remember(const TAlarmList &list, const FileIdentity &identity)
{
    m_baseKnown = true;
    if (m_baseVersion != list.version()) {
        m_base = ListPrints(list);
        m_baseVersion = list.version();
    }
    m_baseIdentity = identity;
    m_unmerged = {};
}

bool ReminderStore::changedOnDisk() const
{
    return m_baseKnown && fileIdentity(filePath()) != m_baseIdentity;
}

MergeOutcome ReminderStore::mergeChanges(TAlarmList &list)
{
    MergeOutcome outcome;
    if (!m_baseKnown)
        return outcome;
    const FileIdentity identity = fileIdentity(filePath());
    // Gone (a sync tool between its delete and its write, or a user's clean-up): the list is
    // all there is, and the next save writes it again.
    if (identity == m_baseIdentity || !identity.exists || identity == m_unmerged)
        return outcome;
    QString why = notRegularFileReason(filePath());
    if (!why.isEmpty())
        return outcome; // no save replaces it either
    QFile file;
    TAlarmList theirs(list.collator());
    LoadOutcome read{LoadStatus::Unreadable, QString()};
    if (openRegularFileForReading(file, filePath(), why)) {
        read = ReadAlarms(file, file.size(), theirs, m_format);
        file.close();
    }
    if (read.damaged()) {
        // Perhaps still being written; if it stays so, the next save keeps it aside first. An
        // empty file holds nothing to keep.
        m_unmerged = identity;
        if (identity.size > 0)
            m_pending =
                read.status == LoadStatus::Unreadable ? Pending::Unreadable : Pending::Damaged;
        return outcome;
    }
    m_pending = Pending::None;

    MergeResult merged = mergeAlarms(m_base, list, theirs);
    std::vector<TAlarmInfo> others;
    for (const MergeConflict &c : merged.conflicts)
        if (c.other)
            others.push_back(*c.other);
    if (!others.empty() &&
        !keepVersionsAside(others, list.collator(), outcome.keptAs, outcome.error)) {
        outcome.conflicts = std::move(merged.conflicts);
        return outcome;
    }
    list.Empty();
    addAlarms(list, std::move(merged.alarms));
    remember(theirs, identity);
    // Without a change of its own the list is what the file holds; with one, the next save
    // writes it.
    m_heldVersion = merged.keptOwn ? 0 : list.version();
    m_heldFormat = m_format;
    outcome.merged = true;
    outcome.keptOwn = merged.keptOwn;
    outcome.conflicts = std::move(merged.conflicts);
    return outcome;
}

QString ReminderStore::newNameBeside(const QString &kind) const
{
    const SystemClock systemClock;
    const Clock &clock = m_clock ? *m_clock : systemClock;
    return filePath() + QLatin1Char('.') + kind + QLatin1Char('-') +
           clock.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

bool ReminderStore::keepVersionsAside(const std::vector<TAlarmInfo> &alarms,
                                      const KeyCollator &collator, QString &keptAs, QString &error)
{
    TAlarmList aside(collator);
    for (const TAlarmInfo &a : alarms)
        addAlarm(aside, std::make_unique<TAlarmInfo>(a));
    const QByteArray bytes = SerializeAlarms(aside, m_format);
    const QString base = newNameBeside(QStringLiteral("conflict"));
    // Written whole under a hidden name first, then given a name no other file has.
    const QString temporary =
        m_dataDirectory + QStringLiteral(".kestrin.dat.conflict.part-%1")
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    if (!writeFileAtomically(temporary, bytes, error))
        return false;
    for (int n = 1; n < 10000; ++n) {
        const QString path = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        if (!renameToNewName(temporary, path, error)) {
            if (QFileInfo::exists(path))
                continue; // another took the name in between
            break;
        }
        keptAs = path;
        return true;
    }
    if (error.isEmpty())
        error = QStringLiteral("too many copies beside the file");
    QFile::remove(temporary);
    return false;
}

} // namespace kestrin
