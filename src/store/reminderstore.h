#pragma once

#include "clock.h"
#include "datafile.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kestrin {

struct SaveOutcome
{
    bool ok = true;
    QString error; // why the save failed, in words for the user
    // True for the first failure after a success: the caller tells the user once, not every minute.
    bool reportNow = false;
};

// The data file "kestrin.dat" in the data directory. Saves are atomic: the old file stays whole
// until the new one is complete. A file that exists but does not load whole is copied aside
// (kestrin.dat.damaged-<date>-<time>) before any save can replace it.
class ReminderStore
{
public:
    static constexpr const char *FileName = "kestrin.dat";

    ReminderStore() = default;
    ReminderStore(QString dataDirectory, DataFileFormat format);

    void setDataDirectory(const QString &dataDirectory);
    const QString &dataDirectory() const { return m_dataDirectory; }
    QString filePath() const;
    void setFormat(const DataFileFormat &format) { m_format = format; }
    // Names the copies of damaged files; the system clock when none is set.
    void setClock(const Clock *clock) { m_clock = clock; }
    const DataFileFormat &format() const { return m_format; }

    LoadOutcome LoadAlarms(TAlarmList &list);
    SaveOutcome SaveAlarms(const TAlarmList &list);

    // Where the last damaged file was kept, empty when none was.
    const QString &lastBackup() const { return m_lastBackup; }

private:
    bool keepDamagedCopy(const QByteArray &contents, QString &error);
    bool moveDamagedAside(QString &error);
    SaveOutcome failed(const QString &error);

    QString m_dataDirectory;
    DataFileFormat m_format;
    const Clock *m_clock = nullptr;
    bool m_lastSaveFailed = false;
    QByteArray m_backedUpHash;
    QString m_lastBackup;
    // Damage found by a load that could not be kept yet; a save keeps it first or does not replace.
    std::optional<QByteArray> m_pendingCopy;
    bool m_pendingMove = false; // the file could not even be read: move it aside instead
};

} // namespace kestrin
