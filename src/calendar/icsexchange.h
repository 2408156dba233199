// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/eventcodec.h"
#include "store/alarmlist.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace kestrin {

// iCalendar files in and out of the reminder list, as functions: the menus and the command line
// call them through the command layer, which adds what an import gives (one save, one refresh).

// One VCALENDAR with a VEVENT per reminder, in list order (see eventcodec.h for the mapping). A
// reminder without a schedule gets a new UID, stamped nowUtc.
QByteArray exportCalendar(const TAlarmList &list, const QDateTime &nowUtc);

// What became of one item of an imported file.
struct ImportItem
{
    QString label;  // its summary (or alarm text, or UID)
    QString reason; // why it was left out, or what was taken otherwise
    bool imported = false;
};

struct ImportResult
{
    // The file could not be read at all; nothing was imported.
    QString error;
    // The reminders to add, in the order of the file, each with its schedule.
    std::vector<std::unique_ptr<TAlarmInfo>> reminders;
    // Item by item: what was left out and why, and what was imported with a note.
    QList<ImportItem> report;
    int seen = 0; // events and tasks in the file
    // Of the reminders to add, those whose file or program to open was left out (the options
    // did not allow it): "Dentist: /home/me/notes.txt". Asked about, they can be taken with
    // another import that allows them.
    QStringList filesToOpen;

    bool leftOut() const;
    // The report as lines for a window or for standard error: "Dentist: it is cancelled".
    QStringList lines() const;
};

// Reads an iCalendar file's events and tasks as reminders to add to list. A description taken by
// a reminder of the list, or by an earlier item of the file, is never replaced: the item is left
// out and reported, as is an item whose UID the list already holds.
ImportResult importCalendar(QByteArrayView bytes, const TAlarmList &list, const LocalZone &local,
                            const EventReadOptions &options);

} // namespace kestrin
