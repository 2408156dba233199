// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the calendar room for tests written in other languages:
//   icalprobe import FILE   what an import of FILE gives, as JSON on standard output
//   icalprobe export FILE   writes an export of a fixed list of reminders to FILE, and prints
//                           those reminders as JSON
// Both in the local time zone of the environment (TZ).
#include "calendar/icsexchange.h"
#include "calendar/projection.h"
#include "calendar/schedule.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using namespace kestrin;

namespace {

// The keys are what the tests in other languages read, so renaming one breaks them. uid, rule,
// warnings and exceptions are left out altogether for a reminder without a schedule, while a
// schedule without a rule gives an empty rule string.
QJsonObject toJson(const TAlarmInfo &a)
{
    QJsonObject o;
    o[QStringLiteral("description")] = QString(a.Description);
    o[QStringLiteral("start")] = valueToDate(a.StartDate).toString(Qt::ISODate);
    o[QStringLiteral("time")] = valueToTime(a.AlarmTime).toString(Qt::ISODate);
    // The raw number of the frequency, not its name.
    o[QStringLiteral("frequency")] = a.Frequency;
    o[QStringLiteral("forever")] = a.Forever;
    // Written for endless reminders too, where it has no meaning as an end; readers look at
    // "forever" first.
    o[QStringLiteral("until")] = valueToDate(a.UntilDate).toString(Qt::ISODate);
    o[QStringLiteral("popup")] = a.PopupText;
    o[QStringLiteral("sound")] = a.SoundFile;
    o[QStringLiteral("open")] = a.ExecFile;
    o[QStringLiteral("enabled")] = a.Enabled;
    o[QStringLiteral("loop")] = a.LoopSound;
    o[QStringLiteral("deleteAfterLast")] = a.DeleteAfterLast;
    if (a.schedule) {
        o[QStringLiteral("uid")] = a.schedule->uid();
        o[QStringLiteral("rule")] = a.schedule->rule() ? a.schedule->rule()->toString() : QString();
        QJsonArray w, e;
        for (int m : a.schedule->warnings())
            w << m;
        // Local time without a zone: an exception on 3 June 2026 at 09:15 becomes
        // "2026-06-03T09:15:00".
        for (const WallTime &x : a.schedule->exceptions())
            e << x.date().toString(Qt::ISODate) + QLatin1Char('T') + x.time().toString(Qt::ISODate);
        o[QStringLiteral("warnings")] = w;
        o[QStringLiteral("exceptions")] = e;
    }
    return o;
}

// An enabled, endless reminder without a schedule. The until date is set to the start so that it
// holds a real date; callers change what they need afterwards.
TAlarmInfo reminder(const QString &d, qint32 frequency, QDate start, QTime at)
{
    TAlarmInfo a;
    a.Description = d;
    a.Frequency = frequency;
    a.StartDate = dateToValue(start);
    a.AlarmTime = timeToValue(at);
    a.UntilDate = a.StartDate;
    a.Forever = true;
    a.Enabled = true;
    return a;
}

// Gives the reminder a schedule: a UID, and the rule (none: the reminder's own kind), warnings
// and exceptions.
void withRule(TAlarmInfo &a, const char *rule, QList<int> warnings, QList<WallTime> exceptions)
{
    Schedule::Parts parts;
    // Without a rule the frequency, end and until date stay as the caller set them, so those must
    // be set before this call.
    if (rule) {
        // The text must be a rule that parse accepts, since its result is used directly.
        const RecurrenceRule r = RecurrenceRule::parse(QString::fromLatin1(rule), nullptr)->rule;
        // Splits the rule into the reminder's own fields and the rule the schedule keeps. It works
        // from the start and time, which must therefore be set already. Standup comes in as
        // FreqOnce and leaves with the frequency its weekly rule gives.
        const RuleFields f = fieldsForRule(
            r, WallTime(valueToDate(a.StartDate), valueToTime(a.AlarmTime)), a.UntilDate);
        a.Frequency = f.frequency;
        a.Forever = f.endless;
        a.UntilDate = f.untilDate;
        parts.rule = f.rule;
    }
    parts.uid = QString(a.Description).toLower().replace(QLatin1Char(' '), QLatin1Char('-')) +
                QStringLiteral("@kestrin.test");
    parts.warnings = warnings;
    parts.exceptions = exceptions;
    // A fixed stamp, like the fixed time given to exportCalendar, keeps the clock out of the
    // exported file.
    parts.stamp = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    a.schedule = Schedule::make(parts);
}

int exportList(const QString &path)
{
    TAlarmList list;
    // The comma, semicolon and line break need escaping in iCalendar text, and the ß tests
    // characters beyond ASCII.
    TAlarmInfo a = reminder(QStringLiteral("Dentist, Dr. Weiß"), FreqOnce, {2026, 6, 12}, {10, 30});
    a.PopupText = QStringLiteral("Bring the card; and the letter\nSecond line");
    a.SoundFile = QStringLiteral("/home/me/gong.wav");
    withRule(a, nullptr, {30}, {});
    addAlarm(list, std::make_unique<TAlarmInfo>(a));
    // Assigning a whole new reminder clears the popup text, sound and schedule of the one before;
    // the list already holds its own copy.
    a = reminder(QStringLiteral("Standup"), FreqOnce, {2026, 6, 1}, {9, 15});
    // 1 June 2026 is a Monday, so the start fits the rule, and the exception removes the Wednesday
    // of that week at exactly the rule's time.
    withRule(a, "FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20261231T235959", {5, 60},
             {WallTime({2026, 6, 3}, {9, 15})});
    addAlarm(list, std::make_unique<TAlarmInfo>(a));
    a = reminder(QStringLiteral("Rent"), FreqMonthly, {2026, 6, 30}, {8, 0});
    // -1 is the last day of each month. The start, 30 June, is such a day; July's falls on the
    // 31st, which a plain "day 30" would miss.
    withRule(a, "FREQ=MONTHLY;BYMONTHDAY=-1", {}, {});
    addAlarm(list, std::make_unique<TAlarmInfo>(a));
    a = reminder(QStringLiteral("Water the plants"), FreqDaily, {2026, 6, 1}, {19, 0});
    // Set before withRule, which leaves them alone when it gets no rule: the end comes from the
    // reminder's own fields here.
    a.Forever = false;
    a.UntilDate = dateToValue(QDate(2026, 8, 31));
    a.LoopSound = true;
    a.Enabled = false;
    withRule(a, nullptr, {}, {});
    addAlarm(list, std::make_unique<TAlarmInfo>(a));
    const QByteArray text =
        exportCalendar(list, QDateTime(QDate(2026, 5, 20), QTime(12, 0), Qt::UTC));
    QFile out(path);
    // A short or failed write counts as failure, and nothing is printed then, so a caller never
    // gets JSON for an export that was not written.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return 2;
    QJsonArray items;
    for (int i = 0; i < list.Count(); ++i)
        items << toJson(*list.at(i));
    // The temporary byte array lives until the end of this statement, so its pointer stays valid
    // for the call.
    std::fputs(QJsonDocument(items).toJson().constData(), stdout);
    return 0;
}

int importFile(const QString &path)
{
    QFile in(path);
    // Only a file that cannot be opened ends in 2. Trouble the import itself reports goes into
    // "error" with exit code 0, so callers must read that key.
    if (!in.open(QIODevice::ReadOnly))
        return 2;
    EventReadOptions options;
    options.keepFilesToOpen = true;
    // The list passed in is empty, so the result follows from FILE, the options and the local zone
    // alone.
    const ImportResult result = importCalendar(in.readAll(), TAlarmList(), LocalZone(), options);
    QJsonObject o;
    o[QStringLiteral("error")] = result.error;
    QJsonArray reminders, report;
    for (const auto &r : result.reminders)
        reminders << toJson(*r);
    for (const ImportItem &item : result.report)
        report << QJsonObject{{QStringLiteral("label"), item.label},
                              {QStringLiteral("reason"), item.reason},
                              {QStringLiteral("imported"), item.imported}};
    o[QStringLiteral("reminders")] = reminders;
    o[QStringLiteral("report")] = report;
    std::fputs(QJsonDocument(o).toJson().constData(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as the first of the three arguments.
    if (args.size() == 3 && args[1] == QLatin1String("import"))
        return importFile(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("export"))
        return exportList(args[2]);
    // Goes to standard error, so standard output carries nothing but JSON. The exit code is the
    // same as for a file that cannot be opened; this line tells the two apart.
    std::fputs("usage: icalprobe import|export FILE\n", stderr);
    return 2;
}
