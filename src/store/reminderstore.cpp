// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/reminderstore.h"

#include "platform/paths.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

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
    if (!QFileInfo::exists(filePath())) {
        m_pending = Pending::None;
        m_told = false;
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
    LoadOutcome outcome = ReadAlarms(file, size, list, m_format);
    file.close();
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
        return outcome;
    }
    if (outcome.status == LoadStatus::Loaded)
        outcome.detail = QStringLiteral("%1 bytes follow the end of its list of reminders")
                             .arg(outcome.bytesAfterList);
    keepOnLoad(outcome, list, outcome.status != LoadStatus::Unreadable);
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
        writeFileAtomically(filePath(), SerializeAlarms(list, m_format), ignored);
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

    const SystemClock systemClock;
    const Clock &clock = m_clock ? *m_clock : systemClock;
    const QString base = filePath() + QStringLiteral(".damaged-") +
                         clock.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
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

SaveOutcome ReminderStore::SaveAlarms(const TAlarmList &list)
{
    // Nothing is written where the data file is something else (a pipe, a device, a folder).
    QString error = notRegularFileReason(filePath());
    if (!error.isEmpty())
        return failed(error);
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

    if (!writeFileAtomically(filePath(), SerializeAlarms(list, m_format), error))
        return failed(error);
    m_lastSaveFailed = false;
    return {};
}

} // namespace kestrin
