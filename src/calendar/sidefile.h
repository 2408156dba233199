// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"
#include "store/reminderstore.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <memory>

namespace kestrin {

class Schedule;

// kestrin.ics beside the data file: one VCALENDAR with a VEVENT per reminder that keeps what the
// data file cannot (UIDs, rules beyond the five kinds, exceptions, warnings, the kept lines of
// imported events), with the reminder's description, time, start and end to match it by, and
// not what the data file holds already (EventForm::SideFile). Read after every load of the data
// file and written after every save that wrote it (ReminderStore::setCompanion), through the
// same atomic write; a refresh that finds the file as it was last read or written takes what it
// knows instead of reading the file again.
//
// At a load the two are matched by description (case ignored, as the list is keyed). A side
// entry whose time, start date, frequency and end (Forever, and UntilDate without it) agree with
// the data file's reminder gives the reminder its schedule. Where they differ, a program that
// knows only the data file has changed the reminder: the data file wins, and the reminder keeps
// only its UID and kept lines (its rule, exceptions and warnings are dropped, and said). A
// change of its texts, sound, file or flags keeps the schedule. A reminder without an entry gets
// a new UID; an entry without a reminder is dropped at the next save.
//
// A reminder that reaches a save without a schedule (a new one, or one made afresh from its
// fields: an editor, the merge of another program's change to the data file) is matched the
// same way.
//
// A side file that is missing, damaged or unreadable never costs a reminder: the data file alone
// loads. A damaged one is copied aside (kestrin.ics.damaged-<date>-<time>), an unreadable one is
// renamed so before a save replaces it, and anything but a regular file there is neither read
// nor replaced; each is said once. A data file that did not load whole takes a copy of the side
// file along, named as its own copy is.
class CalendarSideFile final : public StoreCompanion
{
public:
    static constexpr const char *FileName = "kestrin.ics";

    explicit CalendarSideFile(const QTimeZone &zone = QTimeZone::systemTimeZone());
    ~CalendarSideFile() override;
    // Stamps new entries and names the copies of damaged files; the system clock when none is set.
    void setClock(const Clock *clock) { m_clock = clock; }

    void afterLoad(const QString &dataDirectory, TAlarmList &list,
                   const LoadOutcome &outcome) override;
    // Every reminder without a schedule takes the one its entry gives (or a new UID), so that
    // it keeps its UID from this save on, and the entry written for it is found again.
    void beforeSave(TAlarmList &list) override;
    void afterSave(const QString &dataDirectory, const TAlarmList &list) override;
    void abandon() override;
    // Gives every reminder of list that has no schedule (taken in from another program's change
    // of the data file, which knows only the twelve fields) the one kept for it, matched as a
    // load matches: until the next load the minute tick must not take a rule reminder for its
    // plain kind.
    void adopt(TAlarmList &list);

    enum class Status
    {
        Loaded,
        Missing,
        Damaged,    // read in part; copied aside
        Unreadable, // cannot be read; not a regular file, or the system refuses it
    };
    struct LoadReport
    {
        Status status = Status::Missing;
        QString detail;         // what was wrong with the file
        QString keptAs;         // where the file as it was is kept
        QString keepError;      // why it could not be kept
        int matched = 0;        // reminders that took their schedule
        int fresh = 0;          // reminders without an entry: a new UID
        int dropped = 0;        // entries without a reminder
        QStringList rebuilt;    // reminders changed elsewhere whose rule or warnings were dropped
        bool reportNow = false; // something the user has yet to hear of
    };
    struct SaveReport
    {
        bool ok = true;
        QString error;
        bool reportNow = false; // the first failure after a save that worked
    };
    const LoadReport &lastLoad() const { return m_load; }
    const SaveReport &lastSave() const { return m_save; }
    // What to tell the user about the last load or save, in words; empty when nothing.
    QString loadMessage() const;
    QString saveMessage() const;

    QString filePath(const QString &dataDirectory) const;

private:
    struct Entry
    {
        QString description;
        std::shared_ptr<const Schedule> schedule;
        TDateTime alarmTime = 0;
        TDateTime startDate = 0;
        TDateTime untilDate = 0;
        qint32 frequency = 0;
        bool endless = false;
        QByteArray bytes; // its VEVENT as written, once it has been
    };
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
        Damaged,
        Unreadable,
    };

    void useDirectory(const QString &dataDirectory);
    FileStamp stamp() const;
    void read();
    void reconcile(TAlarmList &list);
    std::shared_ptr<const Schedule> scheduleFor(const TAlarmInfo &alarm, size_t position,
                                                const QDateTime &nowUtc);
    bool keepAside(bool copy, QString &keptAs, QString &error);
    QDateTime now() const;
    static Entry entryOf(const TAlarmInfo &alarm, std::shared_ptr<const Schedule> schedule);
    static bool sameWhen(const Entry &entry, const TAlarmInfo &alarm);
    static bool unchanged(const Entry &entry, const TAlarmInfo &alarm);

    std::unique_ptr<class LocalZone> m_zone;
    const Clock *m_clock = nullptr;
    QString m_directory;
    // What the file holds (or, after a load or save, what the list holds), in list order; found
    // by walking it beside the list, or by the index of case-folded descriptions where the two
    // do not keep step.
    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
    void buildIndex();
    FileStamp m_known; // the file as last read or written
    bool m_haveKnown = false;
    bool m_memoryAhead = false; // a write failed: the entries are newer than the file
    bool m_onDisk = false;      // the file there holds the entries, as the writer would put them
    quint64 m_savedVersion = 0; // the list's version() when the file last came to hold it
    FileStamp m_keptDamage;     // the damaged file last copied, not copied again
    Pending m_pending = Pending::None;
    bool m_told = false; // the problem of the file now there has been said
    bool m_saveFailed = false;
    bool m_abandoned = false; // the process is ending: nothing is read or written any more
    LoadReport m_load;
    SaveReport m_save;
};

} // namespace kestrin
