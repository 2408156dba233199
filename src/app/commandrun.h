// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/sidefile.h"
#include "commands/commandline.h"
#include "commands/remindercommands.h"
#include "store/reminderstore.h"

#include <QByteArray>
#include <optional>

namespace kestrin {

// Runs what the command line asks for that is no start of the program: --help, --version, a
// usage error, and the commands. A command goes to the Kestrin running for the data file, or,
// without one, is done on the data file itself under its lock: no window, no display, no
// minute examined, nothing presented, LastCheck left as it is. Returns the exit status.
int runCommandLine(int argc, char *argv[], const CommandLine &line);

// Calendars larger than this are no list of reminders anyone keeps (10,000 events take a few
// MB); the hand-over to a running Kestrin carries one as base64 within its own limit.
constexpr qint64 MaxCalendarSize = 16 * 1024 * 1024;

// A calendar file to import, or standard input for "-": nothing, and why in words, when it
// cannot be read whole, is no regular file or is larger than MaxCalendarSize.
std::optional<QByteArray> readCalendar(const QString &path, QString &why);

// The data file's list for a command run without a running Kestrin: read whole or not at all,
// and saved the way the program saves it, with the calendar file beside it (rules, warnings).
class DataFileTarget final : public CommandTarget
{
public:
    DataFileTarget(const QString &dataDirectory, const DataFileFormat &format);
    // Reads the file; a missing file is an empty list. Empty when it worked, else why not: a
    // command does not change a file that does not read whole (the store keeps it aside, as the
    // program's start does).
    QString load();
    TAlarmList &reminders() override { return m_list; }
    QString saveChange() override;
    // What the calendar file beside it ran into at the load, in words; empty when nothing.
    QString sideFileProblem() const { return m_side.loadMessage(); }
    // Gives the reminders made by a change their schedules (UIDs) as the calendar file has them.
    void adoptSchedules() { m_side.adopt(m_list); }

private:
    TAlarmList m_list;
    CalendarSideFile m_side;
    ReminderStore m_store;
};

} // namespace kestrin
