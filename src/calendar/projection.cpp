// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/projection.h"

#include "store/alarminfo.h"

#include <algorithm>

namespace kestrin {

namespace {

// Whether a list holds exactly one value, and that one.
bool only(const QList<int> &values, int value)
{
    return values.size() == 1 && values.front() == value;
}

bool timesAreAnchors(const RecurrenceRule &rule, const WallTime &anchor)
{
    const QTime t = anchor.time();
    return (rule.byHour.isEmpty() || only(rule.byHour, t.hour())) &&
           (rule.byMinute.isEmpty() || only(rule.byMinute, t.minute()));
}

// The end date of a plain kind for a bounded rule: COUNT ends on the day of its last
// occurrence, UNTIL on its own day, or the day before when the reminder's time is later.
QDate plainEnd(const RecurrenceRule &rule, const WallTime &anchor)
{
    if (rule.count > 0)
        return RuleExpansion(rule, anchor).last().date();
    const QDate day = rule.until.date();
    return rule.until.secsOfDay() >= anchor.secsOfDay() ? day : day.addDays(-1);
}

} // namespace

std::optional<qint32> plainKindOf(const RecurrenceRule &rule, const WallTime &anchor)
{
    if (rule.interval != 1 || !timesAreAnchors(rule, anchor))
        return std::nullopt;
    const QDate a = anchor.date();
    const bool noDays = rule.byDay.isEmpty();
    const bool onAnchorDay = rule.byMonthDay.isEmpty() || only(rule.byMonthDay, a.day());
    switch (rule.frequency) {
    case RecurrenceRule::Daily:
        if (noDays && rule.byMonthDay.isEmpty() && rule.byMonth.isEmpty())
            return FreqDaily;
        break;
    case RecurrenceRule::Weekly:
        if ((noDays ||
             (rule.byDay.size() == 1 && rule.byDay.front() == RuleWeekday{0, a.dayOfWeek()})) &&
            rule.byMonth.isEmpty())
            return FreqWeekly;
        break;
    case RecurrenceRule::Monthly:
        if (noDays && onAnchorDay && rule.byMonth.isEmpty())
            return FreqMonthly;
        break;
    case RecurrenceRule::Yearly:
        if (noDays && ((rule.byMonth.isEmpty() && rule.byMonthDay.isEmpty()) ||
                       (only(rule.byMonth, a.month()) && onAnchorDay)))
            return FreqAnnually;
        break;
    }
    return std::nullopt;
}

qint32 nearestKindOf(const RecurrenceRule &rule, const WallTime &anchor)
{
    if (const std::optional<qint32> plain = plainKindOf(rule, anchor))
        return *plain;
    const QDate a = anchor.date();
    const bool noDays = rule.byDay.isEmpty();
    const bool monthly = rule.frequency == RecurrenceRule::Monthly;
    const bool yearly = rule.frequency == RecurrenceRule::Yearly;
    // Every occurrence on the anchor's day of the month: BYMONTHDAY names only that day, or the
    // day comes from the anchor (MONTHLY or YEARLY without BYMONTHDAY or BYDAY).
    const bool onAnchorDay = only(rule.byMonthDay, a.day()) ||
                             (rule.byMonthDay.isEmpty() && noDays && (monthly || yearly));
    // ... and in the anchor's month: BYMONTH names only it, or the month comes from the anchor
    // (YEARLY choosing no days of its own, or MONTHLY in steps of whole years).
    const bool inAnchorMonth =
        only(rule.byMonth, a.month()) ||
        (rule.byMonth.isEmpty() &&
         ((yearly && rule.byMonthDay.isEmpty() && noDays) || (monthly && rule.interval % 12 == 0)));
    // Every occurrence on the anchor's weekday.
    const bool onAnchorWeekday =
        (!noDays &&
         std::all_of(rule.byDay.begin(), rule.byDay.end(),
                     [&](const RuleWeekday &d) { return d.weekday == a.dayOfWeek(); })) ||
        (noDays && (rule.frequency == RecurrenceRule::Weekly ||
                    (rule.frequency == RecurrenceRule::Daily && rule.interval % 7 == 0)));
    if (onAnchorDay && inAnchorMonth)
        return FreqAnnually;
    if (onAnchorDay)
        return FreqMonthly;
    if (onAnchorWeekday)
        return FreqWeekly;
    return FreqDaily;
}

std::optional<PlainFields> plainEquivalent(const RecurrenceRule &rule, const WallTime &anchor)
{
    if (const std::optional<qint32> kind = plainKindOf(rule, anchor)) {
        PlainFields fields{*kind, !rule.isBounded(), {}};
        if (rule.isBounded())
            fields.untilDate = plainEnd(rule, anchor);
        return fields;
    }
    // A rule that gives nothing after its anchor is a Once reminder.
    if (!RuleExpansion(rule, anchor).firstFrom(anchor.addSecs(1)).isValid())
        return PlainFields{FreqOnce, false, anchor.date()};
    return std::nullopt;
}

PlainFields projectRule(const RecurrenceRule &rule, const WallTime &anchor)
{
    if (const std::optional<PlainFields> plain = plainEquivalent(rule, anchor))
        return *plain;
    PlainFields fields;
    fields.frequency = nearestKindOf(rule, anchor);
    fields.endless = !rule.isBounded();
    if (rule.isBounded())
        fields.untilDate = RuleExpansion(rule, anchor).last().date();
    return fields;
}

RuleFields fieldsForRule(const RecurrenceRule &rule, const WallTime &anchor, TDateTime currentUntil)
{
    RuleFields out;
    const std::optional<PlainFields> plain = plainEquivalent(rule, anchor);
    const PlainFields fields = plain ? *plain : projectRule(rule, anchor);
    out.frequency = fields.frequency;
    out.endless = fields.endless;
    out.untilDate = fields.untilDate.isValid() ? dateToValue(fields.untilDate) : currentUntil;
    if (!plain)
        out.rule = rule;
    return out;
}

WallTime firstOwnOccurrence(const RecurrenceRule &rule, const QDate &from, const QTime &time)
{
    // The times of day the rule names replace the reminder's own; the earliest is the anchor's.
    QTime at(time.hour(), time.minute(), time.second());
    if (!rule.byHour.isEmpty() || !rule.byMinute.isEmpty())
        at = QTime(rule.byHour.isEmpty() ? time.hour() : rule.byHour.front(),
                   rule.byMinute.isEmpty() ? time.minute() : rule.byMinute.front());
    const WallTime start(from, at);
    if (!start.isValid())
        return {};
    return RuleExpansion(rule, start).firstMatchFrom(start);
}

} // namespace kestrin
