#pragma once

#include "datafile.h"

#include <QString>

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
    const DataFileFormat &format() const { return m_format; }

    LoadOutcome LoadAlarms(TAlarmList &list);
    SaveOutcome SaveAlarms(const TAlarmList &list);

    // Where the last damaged file was kept, empty when none was.
    const QString &lastBackup() const { return m_lastBackup; }

private:
    void keepDamagedCopy(const QByteArray &contents);

    QString m_dataDirectory;
    DataFileFormat m_format;
    bool m_lastSaveFailed = false;
    QByteArray m_backedUpHash;
    QString m_lastBackup;
};

} // namespace kestrin
