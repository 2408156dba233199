// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icsexchange.h"

#include "calendar/schedule.h"

#include <QHash>
#include <QSet>

namespace kestrin {

// Turns the reminder list into iCalendar text and iCalendar text into candidate reminders. Export
// walks the list in order and writes each reminder with the schedule that scheduleOf gives for it.
// Import parses the text, has readEvents turn each VCALENDAR into items, and checks these one at a
// time against the descriptions and UIDs already in use. It takes the list as const and adds
// nothing to it: accepted reminders go back in the ImportResult, beside the report that leftOut
// and lines read.
QByteArray exportCalendar(const TAlarmList &list, const QDateTime &nowUtc)
{
    IcalWriter w;
    w.bytes().reserve(qsizetype(list.Count()) * 512 + 256);
    beginCalendar(w);
    for (int i = 0; i < list.Count(); ++i) {
        const TAlarmInfo &alarm = *list.at(i);
        writeEvent(w, alarm, *scheduleOf(alarm, nowUtc));
    }
    endCalendar(w);
    return w.take();
}

bool ImportResult::leftOut() const
{
    // An item imported with a note is in the report too, so a report that is not empty does not by
    // itself mean something was left out.
    return !error.isEmpty() || std::any_of(report.begin(), report.end(),
                                           [](const ImportItem &i) { return !i.imported; });
}

QStringList ImportResult::lines() const
{
    QStringList out;
    if (!error.isEmpty())
        out << error;
    for (const ImportItem &item : report)
        out << (item.imported ? QStringLiteral("%1: imported, but %2")
                              : QStringLiteral("%1: not imported, %2"))
                   .arg(item.label, item.reason);
    return out;
}

ImportResult importCalendar(QByteArrayView bytes, const TAlarmList &list, const LocalZone &local,
                            const EventReadOptions &options)
{
    ImportResult result;
    QString why;
    const std::optional<IcalDocument> doc = IcalDocument::parse(bytes.toByteArray(), &why);
    if (!doc) {
        result.error =
            QStringLiteral("The file is no iCalendar file (%1); nothing was imported.").arg(why);
        return result;
    }
    // Keys compare without regard to case, as the list's do.
    QSet<QString> taken;
    // Both sets start from the list and grow with each accepted item, so of two items in the file
    // with the same description or UID the first one wins.
    QSet<QString> uids;
    for (int i = 0; i < list.Count(); ++i) {
        taken.insert(list.keyAt(i).toCaseFolded());
        if (const auto &s = list.at(i)->schedule)
            uids.insert(s->uid());
    }
    bool calendars = false;
    for (const IcalComponent &calendar : doc->components()) {
        if (!calendar.is("VCALENDAR"))
            continue;
        calendars = true;
        for (EventRead &item : readEvents(calendar, local, options)) {
            ++result.seen;
            if (!item.alarm) {
                result.report << ImportItem{item.label, item.problem, false};
                continue;
            }
            const QString key = QString(item.alarm->Description).toCaseFolded();
            if (taken.contains(key)) {
                result.report << ImportItem{item.label,
                                            QStringLiteral("a reminder with this description "
                                                           "is already in the list"),
                                            false};
                continue;
            }
            const QString uid = item.alarm->schedule->uid();
            if (uids.contains(uid)) {
                result.report << ImportItem{item.label,
                                            QStringLiteral("a reminder with its UID (%1) is "
                                                           "already in the list")
                                                .arg(uid),
                                            false};
                continue;
            }
            // Only an accepted item claims its key and UID: one left out for its UID does not
            // block a later item with the same description.
            taken.insert(key);
            uids.insert(uid);
            for (const QString &note : item.notes)
                result.report << ImportItem{item.label, note, true};
            if (!item.openLeftOut.isEmpty())
                result.filesToOpen << QStringLiteral("%1: %2").arg(item.label, item.openLeftOut);
            // The move empties item.alarm, so it comes after the key and UID have been read from
            // it.
            result.reminders.push_back(std::move(item.alarm));
        }
    }
    if (!calendars)
        result.error = QStringLiteral("The file holds no calendar (VCALENDAR); nothing was "
                                      "imported.");
    return result;
}

} // namespace kestrin
