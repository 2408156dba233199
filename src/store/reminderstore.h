// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"
#include "store/datafile.h"

#include <QByteArray>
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
// until the new one is complete. A file that exists but does not load whole is kept aside
// (kestrin.dat.damaged-<date>-<time>) before any save can replace it: copied when it is readable
// and of a size to copy, else renamed. Anything but a regular file there is neither read nor
// kept nor replaced.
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

    // Files larger than this are kept aside by a rename, not copied: a list of 100,000
    // reminders takes about 11 MB, so a file twenty times that is no list this program wrote,
    // and copying it would cost start-up seconds and as much disk again for nothing a rename
    // does not keep as well.
    static constexpr qint64 CopyLimit = 256 * 1024 * 1024;

private:
    // What tells one state of the data file from another without reading it again.
    struct FileStamp
    {
        qint64 size = -1;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const FileStamp &) const = default;
    };
    enum class Pending
    {
        None,
        Damaged,    // read in part: copy it, or rename it when a copy does not fit
        Unreadable, // cannot be read at all: only a rename keeps it
    };

    FileStamp stamp() const;
    void keepOnLoad(LoadOutcome &outcome, const TAlarmList &list, bool readable);
    bool keepAside(bool readable, QString &keptAs, bool &moved, QString &error);
    SaveOutcome failed(const QString &error);

    QString m_dataDirectory;
    DataFileFormat m_format;
    const Clock *m_clock = nullptr;
    bool m_lastSaveFailed = false;
    FileStamp m_kept; // the damaged file last copied, so a reload does not copy it again
    QString m_lastBackup;
    // A file found damaged or unreadable that could not be kept yet: a save keeps it first or
    // does not replace it. What is there at that moment is kept; nothing of it stays in memory.
    Pending m_pending = Pending::None;
    // The user has heard of the file now there; said again only after a file that loads.
    bool m_told = false;
    // Kept by a save, not yet said: the next load tells it.
    QString m_unreportedKeep;
    QString m_unreportedDetail;
};

} // namespace kestrin
