// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/ruletext.h"

#include "calendar/schedule.h"
#include "store/alarminfo.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace kestrin {

namespace {

// Turns a repeat rule and its anchor into an English phrase: ruleInWords joins the repeat
// (repeatWords), the times of day (timesWords), the end and the exceptions, in that order. What
// the rule leaves open, such as the weekday, the day of the month or the hour, is read from the
// anchor, so the two must belong together. scheduleInWords takes both from a reminder. The
// functions for minutes at the end word a plain span of time and need no rule. Nothing is kept
// between calls.
constexpr std::array<const char *, 7> WeekdayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};
constexpr std::array<const char *, 12> MonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// More times a day than this are said by their number and their first and last.
constexpr int TimesListed = 6;

QString weekdayName(int weekday)
{
    // Weekdays count from 1, the array from 0. The clamp keeps the index inside the array: 0 reads
    // as Monday, 9 as Sunday.
    return QLatin1String(WeekdayNames[size_t(std::clamp(weekday, 1, 7) - 1)]);
}

QString monthName(int month)
{
    // Clamped in the same way, so month 2 reads index 1, February, and 13 reads as December.
    return QLatin1String(MonthNames[size_t(std::clamp(month, 1, 12) - 1)]);
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList &items, const QString &last = QStringLiteral(" and "))
{
    // value(0) gives an empty string for an empty list, where back() below needs at least one
    // item.
    if (items.size() <= 1)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + last + items.back();
}

QString ordinal(int n)
{
    // The last two digits are looked at before the last one: 11, 12 and 13 keep "th", and so does
    // 112, while 21 gets "st" and 102 "nd".
    const int tens = n % 100;
    const int ones = n % 10;
    const char *suffix = "th";
    if (tens < 11 || tens > 13) {
        if (ones == 1)
            suffix = "st";
        else if (ones == 2)
            suffix = "nd";
        else if (ones == 3)
            suffix = "rd";
    }
    return QString::number(n) + QLatin1String(suffix);
}

// A place in a month or a year: "first", "last", "second to last", "20th".
QString placeWord(int place)
{
    static const std::array<const char *, 5> words = {"first", "second", "third", "fourth",
                                                      "fifth"};
    if (place > 0)
        return place <= 5 ? QLatin1String(words[size_t(place - 1)]) : ordinal(place);
    // Tested before the general case, which would say "first to last".
    if (place == -1)
        return QStringLiteral("last");
    // -6 gives 6, which is past the word list, and reads "6th to last".
    const int fromEnd = -place;
    return (fromEnd <= 5 ? QLatin1String(words[size_t(fromEnd - 1)]) : ordinal(fromEnd)) +
           QStringLiteral(" to last");
}

// Weekdays with a place are left out. everyWeekday relies on the result being sorted and free of
// repeats, as it takes seven entries for the whole week and compares with 1 to 5 in order.
// BYDAY=FR,MO,FR gives 1, 5.
QList<int> plainWeekdays(const RecurrenceRule &rule)
{
    QList<int> days;
    for (const RuleWeekday &d : rule.byDay)
        if (d.place == 0 && !days.contains(d.weekday))
            days << d.weekday;
    std::sort(days.begin(), days.end());
    return days;
}

QStringList weekdayNames(const QList<int> &days)
{
    QStringList names;
    for (int d : days)
        names << weekdayName(d);
    return names;
}

// "Every Monday, Wednesday and Friday", "Every weekday", "Every day".
QString everyWeekday(const QList<int> &days)
{
    if (days.size() == 7)
        return QStringLiteral("Every day");
    if (days == QList<int>{1, 2, 3, 4, 5})
        return QStringLiteral("Every weekday");
    return QStringLiteral("Every ") + listed(weekdayNames(days));
}

QString monthsOf(const QList<int> &months)
{
    QStringList names;
    for (int m : months)
        names << monthName(m);
    return listed(names);
}

// The days of the month a rule falls on: "the 1st and 15th", "the last day", "the first Monday
// and the last Friday", "the 13th, when it is a Friday".
QString daysInMonth(const RecurrenceRule &rule, const WallTime &anchor)
{
    // Counted from the start first, then from the end, nearest the end last.
    QList<int> values = rule.byMonthDay;
    // Parts by sign alone; being stable, it keeps the rule's own order within each group. -1, 1,
    // 15 becomes 1, 15, -1 and reads "the 1st, 15th and last day".
    std::stable_partition(values.begin(), values.end(), [](int v) { return v > 0; });
    QStringList monthDays;
    for (int v : values) {
        if (v > 0)
            monthDays << ordinal(v);
        else
            monthDays << placeWord(v) + QStringLiteral(" day");
    }
    // With both lists a day has to be in each, so the weekdays become a condition on the month
    // days, joined by "or" because a date has one weekday. This must come before the tests for a
    // single list, which would leave the other one unsaid.
    if (!rule.byMonthDay.isEmpty() && !rule.byDay.isEmpty()) {
        QStringList weekdays;
        for (const RuleWeekday &d : rule.byDay)
            weekdays << (d.place ? QStringLiteral("the %1 %2")
                                       .arg(placeWord(d.place), weekdayName(d.weekday))
                                 : QStringLiteral("a ") + weekdayName(d.weekday));
        return QStringLiteral("the ") + listed(monthDays) + QStringLiteral(", when it is ") +
               listed(weekdays, QStringLiteral(" or "));
    }
    if (!rule.byMonthDay.isEmpty())
        return QStringLiteral("the ") + listed(monthDays);
    // Each weekday brings its own "the" or "every", so no shared article stands in front as it
    // does for month days.
    if (!rule.byDay.isEmpty()) {
        QStringList days;
        for (const RuleWeekday &d : rule.byDay)
            days << (d.place ? QStringLiteral("the %1 %2")
                                   .arg(placeWord(d.place), weekdayName(d.weekday))
                             : QStringLiteral("every ") + weekdayName(d.weekday));
        return listed(days);
    }
    // With neither list the rule repeats on the start's day of the month: an anchor on 14 February
    // gives "the 14th".
    return QStringLiteral("the ") + ordinal(anchor.date().day());
}

QString repeatWords(const RecurrenceRule &rule, const WallTime &anchor)
{
    const int n = rule.interval;
    // For the daily, weekly and monthly cases, which add it at the end. The yearly wording puts
    // its months after "of" instead.
    const QString inMonths =
        rule.byMonth.isEmpty() ? QString() : QStringLiteral(" in ") + monthsOf(rule.byMonth);
    switch (rule.frequency) {
    case RecurrenceRule::Daily: {
        // Every day on some days of the month is a monthly rule in all but name.
        if (n == 1 && !rule.byMonthDay.isEmpty())
            return QStringLiteral("Every month on ") + daysInMonth(rule, anchor) + inMonths;
        const QList<int> days = plainWeekdays(rule);
        QString text =
            n == 1 ? QStringLiteral("Every day") : QStringLiteral("Every %1 days").arg(n);
        // With interval 1 the weekdays replace the opening words ("Every weekday"); with a longer
        // one they are added to them: "Every 3 days on Monday and Friday".
        if (!days.isEmpty())
            text = n == 1 ? everyWeekday(days)
                          : text + QStringLiteral(" on ") + listed(weekdayNames(days));
        if (!rule.byMonthDay.isEmpty())
            text += QStringLiteral(" on ") + daysInMonth(rule, anchor);
        return text + inMonths;
    }
    case RecurrenceRule::Weekly: {
        QList<int> days = plainWeekdays(rule);
        // A weekly rule without BYDAY repeats on the start's weekday. QDate also counts Monday as
        // 1, so the number fits the list.
        if (days.isEmpty())
            days << anchor.date().dayOfWeek();
        const QString text =
            n == 1 ? everyWeekday(days)
                   : QStringLiteral("Every %1 weeks on ").arg(n) + listed(weekdayNames(days));
        return text + inMonths;
    }
    case RecurrenceRule::Monthly: {
        const QString every =
            n == 1 ? QStringLiteral("Every month") : QStringLiteral("Every %1 months").arg(n);
        return every + QStringLiteral(" on ") + daysInMonth(rule, anchor) + inMonths;
    }
    case RecurrenceRule::Yearly:
        break;
    }
    const QString every =
        n == 1 ? QStringLiteral("Every year") : QStringLiteral("Every %1 years").arg(n);
    const QDate a = anchor.date();
    const bool ownDays = !rule.byMonthDay.isEmpty() || !rule.byDay.isEmpty();
    // One day of one month reads as a date: "on 14 February".
    if (!ownDays && rule.byMonth.size() <= 1) {
        // A single BYMONTH wins over the anchor's month, while the day still comes from the
        // anchor: BYMONTH=5 with a start on 14 February reads "on 14 May".
        const int month = rule.byMonth.isEmpty() ? a.month() : rule.byMonth.front();
        return every + QStringLiteral(" on %1 %2").arg(a.day()).arg(monthName(month));
    }
    // The same short form for a day the rule names itself: BYMONTH=12 with BYMONTHDAY=25 reads "on
    // 25 December". A day counted from the end has no such number and goes on to "the last day of
    // December".
    if (rule.byDay.isEmpty() && rule.byMonth.size() == 1 && rule.byMonthDay.size() == 1 &&
        rule.byMonthDay.front() > 0)
        return every + QStringLiteral(" on %1 %2")
                           .arg(rule.byMonthDay.front())
                           .arg(monthName(rule.byMonth.front()));
    // Named months come first. Without them, weekdays alone are placed in the whole year ("the
    // 20th Monday of the year"), while month days recur in each month ("the 1st of every month").
    QString of;
    if (!rule.byMonth.isEmpty())
        of = monthsOf(rule.byMonth);
    else if (!rule.byDay.isEmpty() && rule.byMonthDay.isEmpty())
        of = QStringLiteral("the year"); // places count in the year
    else if (ownDays)
        of = QStringLiteral("every month");
    else
        of = monthName(a.month());
    return every + QStringLiteral(" on ") + daysInMonth(rule, anchor) + QStringLiteral(" of ") + of;
}

QString timeText(int secsOfDay)
{
    // Seconds are shown when they are not zero: 34200 reads "09:30", 34215 "09:30:15".
    const QTime t = QTime(0, 0).addSecs(secsOfDay);
    return t.toString(t.second() ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}

QString timesWords(const RecurrenceRule &rule, const WallTime &anchor)
{
    const int secs = anchor.secsOfDay();
    QList<int> times;
    if (rule.byHour.isEmpty() && rule.byMinute.isEmpty()) {
        times << secs;
    } else {
        // A missing list is filled with the anchor's own hour or minute, and its seconds are
        // carried into each time. An anchor at 09:30:15 (34215 seconds) with BYHOUR=9,17 gives
        // 34215 and 63015, that is 09:30:15 and 17:30:15.
        const QList<int> hours = rule.byHour.isEmpty() ? QList<int>{secs / 3600} : rule.byHour;
        const QList<int> minutes =
            rule.byMinute.isEmpty() ? QList<int>{secs / 60 % 60} : rule.byMinute;
        for (int h : hours)
            for (int m : minutes)
                times << h * 3600 + m * 60 + secs % 60;
        // The hours and minutes may come in any order, and the short form below takes the first
        // and last entries as the earliest and latest.
        std::sort(times.begin(), times.end());
    }
    // Seven hours from 8 to 14 on the full hour read ", 7 times a day from 08:00 to 14:00".
    if (times.size() > TimesListed)
        return QStringLiteral(", %1 times a day from %2 to %3")
            .arg(times.size())
            .arg(timeText(times.front()), timeText(times.back()));
    QStringList texts;
    for (int t : times)
        texts << timeText(t);
    return QStringLiteral(" at ") + listed(texts);
}

QString unitCount(int n, const char *unit)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
}

} // namespace

QString dateInWords(const QDate &date)
{
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(monthName(date.month())).arg(date.year());
}

QString ruleInWords(const RecurrenceRule &rule, const WallTime &anchor,
                    const QList<WallTime> &exceptions)
{
    // Joined without a space, as timesWords begins with its own " at " or comma.
    QString text = repeatWords(rule, anchor) + timesWords(rule, anchor);
    // COUNT is looked at before UNTIL, so a rule holding both is worded by its number of times.
    if (rule.count == 1)
        text += QStringLiteral(", once");
    else if (rule.count > 1)
        text += QStringLiteral(", %1 times").arg(rule.count);
    else if (rule.until.isValid())
        text += QStringLiteral(", until ") + dateInWords(rule.until.date());
    // One exception is named by its date; several are given by their number.
    if (exceptions.size() == 1)
        text += QStringLiteral(", except ") + dateInWords(exceptions.front().date());
    else if (!exceptions.isEmpty())
        text += QStringLiteral(", except on %1 days").arg(exceptions.size());
    return text;
}

QString scheduleInWords(const TAlarmInfo &alarm)
{
    // An empty string stands for a reminder without a rule, and below for one whose date and time
    // make no valid reading.
    if (!alarm.schedule || !alarm.schedule->rule())
        return {};
    const WallTime anchor(valueToDate(alarm.StartDate), valueToTime(alarm.AlarmTime));
    if (!anchor.isValid())
        return {};
    return ruleInWords(*alarm.schedule->rule(), WallTime::fromSecs(anchor.secs()),
                       alarm.schedule->exceptions());
}

QString minutesInWords(int minutes)
{
    // 1530 minutes is 1 day with 90 left, so 1 hour and 30 minutes. Taking the remainder by 60
    // from the full number works because a day is a whole number of hours.
    const int days = minutes / 1440;
    const int hours = minutes % 1440 / 60;
    const int mins = minutes % 60;
    QStringList parts;
    if (days)
        parts << unitCount(days, "day");
    if (hours)
        parts << unitCount(hours, "hour");
    // Zero parts are dropped, but with nothing else to say the minutes stay, so 0 reads "0
    // minutes" and not an empty string.
    if (mins || parts.isEmpty())
        parts << unitCount(mins, "minute");
    return parts.join(QLatin1Char(' '));
}

QString leadInWords(int minutes)
{
    return minutes <= 0 ? QStringLiteral("now") : QStringLiteral("in ") + minutesInWords(minutes);
}

} // namespace kestrin
