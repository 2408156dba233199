// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace kestrin {

// What a request from outside the window asks for: the command line, the hand-over to a running
// Kestrin and the session bus all speak in these.
enum class CommandKind
{
    Add,
    Edit,
    Remove,
    List,
    Show,   // the main window
    Import, // an iCalendar file's events and tasks, added as reminders
    Export, // the list as one iCalendar file
    Sync,   // a sync with the calendar server now, waited for
};

// The fields a request sets. What it leaves out keeps its value (Edit) or takes its default
// (Add). The keys of the outside forms (JSON, the bus's a{sv}) are in the comments.
struct ReminderFields
{
    std::optional<QString> description = {}; // "description"; for Edit the new one
    std::optional<QTime> time = {};          // "time", HH:MM
    std::optional<QDate> date = {};          // "date", YYYY-MM-DD
    std::optional<qint32> frequency = {};    // "repeat": once, daily, weekly, monthly, annually
    // "until": a date ends a repeating reminder; null (or "" on the bus) makes it run forever.
    std::optional<std::optional<QDate>> until = {};
    std::optional<QString> text = {};         // "text", the popup text
    std::optional<QString> sound = {};        // "sound", a path or "" for none
    std::optional<QString> open = {};         // "open", a path or "" for none
    std::optional<bool> loop = {};            // "loop"
    std::optional<bool> deleteAfterLast = {}; // "deleteAfterLast"
    std::optional<bool> enabled = {};         // "enabled"

    bool isEmpty() const;
};

struct CommandRequest
{
    CommandKind kind = CommandKind::List;
    QString description = {}; // the reminder that Edit and Remove act on
    ReminderFields fields = {};
    // Import: the file's bytes, read by whoever asks (the file is the asker's, wherever Kestrin
    // runs), and whether the files and programs to open that it names are taken. A calendar may
    // come from anywhere: without the asker's word they are left out, each said.
    QByteArray calendar = {};
    bool takeFilesToOpen = false;
};

enum class CommandStatus
{
    Done,
    DescriptionTaken,
    NotFound,
    InvalidArgument, // a value or a check of the editor's that fails
    Failed,          // the save failed, or nobody could do it
};

// What --list --json marks of a synced reminder.
enum SyncMark
{
    MarkConflict = 1, // a value it lost in a sync is in the Sync conflicts
    MarkForeign = 2,  // it came from another program, with parts Kestrin lacks
};

struct CommandReply
{
    CommandStatus status = CommandStatus::Done;
    QString message;                   // why not, in one line
    std::vector<TAlarmInfo> reminders; // what List found, in list order
    QByteArray calendar = {};          // what Export wrote
    // Import: what was left out of the file and why, item by item, and what was taken otherwise
    // than the file has it; leftOut when anything of the file was not taken.
    QStringList report = {};
    bool leftOut = false;
    int imported = 0;
    // List, where the list is synced with a calendar: per reminder, in the order of reminders,
    // what sync says of it (SyncMark bits); empty when nothing is marked.
    QList<int> marks = {};

    bool ok() const { return status == CommandStatus::Done; }
    static CommandReply failed(CommandStatus status, const QString &message)
    {
        return {status, message, {}};
    }
};

// --- values, as the command line and the outside forms write them ---------------------------
// Dates and times are ISO and free of the locale: YYYY-MM-DD within what the editor's date
// pickers hold (14 September 1752 to 9999), and H:MM or HH:MM (seconds allowed).
std::optional<QDate> parseIsoDate(const QString &text);
std::optional<QTime> parseIsoTime(const QString &text);
QString isoDate(const QDate &date);
QString isoTime(const QTime &time); // HH:MM
QDate earliestDate();
QDate latestDate();
// "once", "daily", "weekly", "monthly", "annually", by code; a code no version writes (a
// damaged file) gives "unknown".
QString repeatName(qint32 frequency);
std::optional<qint32> parseRepeat(const QString &name);
// The repeat as an iCalendar recurrence rule: "" for once, "FREQ=DAILY", and with an end
// "FREQ=WEEKLY;UNTIL=20011231T103000" (the last day at the reminder's time, local time); a rule
// beyond the five kinds as its schedule keeps it ("FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=10").
QString repeatRule(const TAlarmInfo &reminder);
// The reminder's warnings, in minutes before it, fewest first.
QList<int> reminderWarnings(const TAlarmInfo &reminder);

// --- the outside forms -------------------------------------------------------------------------
// One reminder with the keys of ReminderFields, "warnings" (a list of minutes before) and "rule".
// "until" is an invalid QVariant for a reminder without an end (JSON null).
QVariantMap reminderToMap(const TAlarmInfo &reminder);
// The fields a map sets, each checked for its type and form; nothing, and why, for a key that is
// not one of them or a value that does not fit. "rule" and "warnings" are accepted and left
// aside, so that what List gave can be handed back as it is.
std::optional<ReminderFields> fieldsFromMap(const QVariantMap &map, QString &error);
QVariantMap fieldsToMap(const ReminderFields &fields);

// The request and the reply as the hand-over channel carries them: the request as JSON, the
// reply in a binary form that keeps every field of a long list and crosses quickly.
QByteArray requestToBytes(const CommandRequest &request);
std::optional<CommandRequest> requestFromBytes(const QByteArray &bytes, QString &error);
QByteArray replyToBytes(const CommandReply &reply);
std::optional<CommandReply> replyFromBytes(const QByteArray &bytes);

// The list as --list --json prints it: one JSON array, each reminder's keys in the order of
// ReminderFields, then "warnings" and "rule".
// A marked reminder (marks, as CommandReply::marks) has "conflict": true and "foreign": true
// after them where they apply.
QByteArray remindersAsJson(const std::vector<TAlarmInfo> &reminders, const QList<int> &marks = {});
// The list as --list prints it: a table with a heading, one reminder a line.
QString remindersAsTable(const std::vector<TAlarmInfo> &reminders);

} // namespace kestrin
