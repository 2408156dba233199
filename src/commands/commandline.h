// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/commandrequest.h"

#include <QString>
#include <QStringList>

namespace kestrin {

// How a command ends: done (and nothing printed but what was asked for), refused (with the
// reason on standard error in one line), or a usage error (with the usage).
constexpr int ExitDone = 0;
constexpr int ExitRefused = 1;
constexpr int ExitUsage = 2;

struct CommandLine
{
    enum class Action
    {
        Start,      // none of ours comes first: the program starts as it always has
        Show,       // --show: the program, with its main window shown
        Command,    // --add, --edit, --remove, --list, --import, --export
        Help,       // --help: the usage, on standard output
        Version,    // --version
        UsageError, // error says what is wrong
    };
    Action action = Action::Start;
    CommandRequest request;
    bool json = false; // --list --json
    // --import and --export: the calendar file, absolute, or "-" for standard input or output.
    QString path;
    QString error;
};

// Reads the command line, program name first. Qt's own options (-platform NAME and the rest) are
// passed over wherever they stand, for the application object to read. Only when the first other
// argument is one of Kestrin's options is the rest read as a command, strictly; anything else
// starts the program as before. Relative paths of --sound and --open are taken from
// workingDirectory, so that a running Kestrin finds the same file.
CommandLine parseCommandLine(const QStringList &arguments, const QString &workingDirectory);

// The options, for --help and after a usage error.
QString usageText();

} // namespace kestrin
