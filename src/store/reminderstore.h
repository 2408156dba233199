// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"
#include "platform/safefile.h"
#include "store/datafile.h"
#include "store/listmerge.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace kestrin {

// What became of another program's change to the data file (see ReminderStore::mergeChanges).
struct MergeOutcome
{
    bool merged = false;  // the file had been changed: the list holds the merge now
    bool keptOwn = false; // the merge keeps changes of Kestrin's own that the file lacks
    std::vector<MergeConflict> conflicts;
    QString keptAs; // the new file holding the other program's versions that lost, when any
    QString error;  // why they could not be kept; nothing was merged then
};

// What is kept beside the data file and follows it (the calendar side file): told after every
// load that filled the list from the data file (whole, or up to damage) and after every save
// that wrote it, so that it is read and written at the same moments.
class StoreCompanion
{
public:
    virtual ~StoreCompanion() = default;
    virtual void afterLoad(const QString &dataDirectory, TAlarmList &list,
                           const LoadOutcome &outcome) = 0;
    // Before a save: what the companion keeps for each reminder it gives to the reminders that
    // have none yet (new ones, ones made afresh from their fields), so that they keep it.
    virtual void beforeSave(TAlarmList &) {}
    virtual void afterSave(const QString &dataDirectory, const TAlarmList &list) = 0;
    // The process is about to end: what it keeps in memory is let go of unreleased, and it
    // writes nothing from now on.
    virtual void abandon() {}
};

struct SaveOutcome
{
    bool ok = true;
    QString error; // why the save failed, in words for the user
    // True for the first failure after a success: the caller tells the user once, not every minute.
    bool reportNow = false;
    // Another program had changed the file since it was last read or written: merged first.
    MergeOutcome merge{};
};

// The data file "kestrin.dat" in the data directory. Saves are atomic: the old file stays whole
// until the new one is complete. A file that exists but does not load whole is kept aside
// (kestrin.dat.damaged-<date>-<time>) before any save can replace it: copied when it is readable
// and of a size to copy, else renamed. Anything but a regular file there is neither read nor
// kept nor replaced.
//
// Another program may change the file while Kestrin runs (a synced folder, an editor, the
// original program). The store remembers what the file held when it last read or wrote it (the
// reminders' prints and the file's identity), and before every save, or when asked, takes in
// what changed there, merged with the list's own changes (mergeAlarms), so that neither side's
// change is lost without a word.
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
    // Follows every load and save (none by default); not owned.
    void setCompanion(StoreCompanion *companion) { m_companion = companion; }
    const DataFileFormat &format() const { return m_format; }

    LoadOutcome LoadAlarms(TAlarmList &list);
    // Merges another program's changes into list first (mergeChanges), then writes it, unless
    // the file holds it already: unchanged since it was read or written, or its bytes are the
    // file's. Afterwards the list is what a load of the file gives (settleAlarms).
    SaveOutcome SaveAlarms(TAlarmList &list);

    // For a process about to end (after its last save): what the store and its companion keep
    // of the file is let go of unreleased, and neither writes anything from now on.
    void abandon();

    // The file is no longer the one this store last read or wrote (false before it did either).
    bool changedOnDisk() const;
    // When the file has changed since this store last read or wrote it and loads whole, merges it
    // into list: a reminder changed on one side only takes that side; one changed on both keeps
    // list's version, and the file's is kept aside (keepVersionsAside) first. A file that is
    // missing or does not load whole is not merged: the next save keeps a damaged one aside before
    // it replaces it.
    MergeOutcome mergeChanges(TAlarmList &list);
    // Writes reminders to a new file beside the data file, in its format, never over another:
    // kestrin.dat.conflict-<date>-<time>. False with the reason when it could not.
    bool keepVersionsAside(const std::vector<TAlarmInfo> &alarms, const KeyCollator &collator,
                           QString &keptAs, QString &error);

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
    // A load of the file would give list as it is now, in the format it would be read in.
    bool holds(const TAlarmList &list) const;
    void keepOnLoad(LoadOutcome &outcome, const TAlarmList &list, bool readable);
    bool keepAside(bool readable, QString &keptAs, bool &moved, QString &error);
    SaveOutcome failed(const QString &error);
    SaveOutcome write(TAlarmList &list);
    QString newNameBeside(const QString &kind) const;
    // The file at identity holds list now.
    void remember(const TAlarmList &list, const FileIdentity &identity);

    QString m_dataDirectory;
    DataFileFormat m_format;
    const Clock *m_clock = nullptr;
    StoreCompanion *m_companion = nullptr;
    bool m_abandoned = false;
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
    // What the file held when this store last read or wrote it, and which file that was.
    bool m_baseKnown = false;
    ListPrints m_base;
    FileIdentity m_baseIdentity;
    quint64 m_baseVersion = 0; // the list's version when m_base was taken, 0 for none
    // A changed file that did not load whole: not read again until it changes once more.
    FileIdentity m_unmerged;
    // The list's state (TSortedList::version) that a load of the file gives, and the format that
    // holds for; 0 for none known.
    quint64 m_heldVersion = 0;
    DataFileFormat m_heldFormat;
    // The list (TSortedList::serial) whose reminders not marked as changed are settled, and the
    // format they are settled in; 0 for none.
    quint64 m_settledList = 0;
    DataFileFormat m_settledFormat;
};

} // namespace kestrin
