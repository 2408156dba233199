// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/commandline.h"
#include "commands/remindercommands.h"
#include "store/reminderstore.h"

namespace kestrin {

// Runs what the command line asks for that is no start of the program: --help, --version, a
// usage error, and the commands. A command goes to the Kestrin running for the data file, or,
// without one, is done on the data file itself under its lock: no window, no display, no
// minute examined, nothing presented, LastCheck left as it is. Returns the exit status.
int runCommandLine(int argc, char *argv[], const CommandLine &line);

// The data file's list for a command run without a running Kestrin: read whole or not at all,
// and saved the way the program saves it.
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

private:
    TAlarmList m_list;
    ReminderStore m_store;
};

} // namespace kestrin
