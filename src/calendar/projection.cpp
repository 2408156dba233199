// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/projection.h"

#include "store/alarminfo.h"

#include <algorithm>

namespace kestrin {

namespace {

bool timesAreAnchors(const RecurrenceRule &rule, const WallTime &anchor)
{
    const QTime t = anchor.time();
    return (rule.byHour.isEmpty() || rule.byHour == QList<int>{t.hour()}) &&
           (rule.byMinute.isEmpty() || rule.byMinute == QList<int>{t.minute()});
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

std::optional<PlainFields> plainEquivalent(const RecurrenceRule &rule, const WallTime &anchor)
{
    const QDate a = anchor.date();
    std::optional<qint32> kind;
    if (rule.interval == 1 && timesAreAnchors(rule, anchor)) {
        const bool noDays = rule.byDay.isEmpty();
        const bool onAnchorDay =
            rule.byMonthDay.isEmpty() || rule.byMonthDay == QList<int>{a.day()};
        switch (rule.frequency) {
        case RecurrenceRule::Daily:
            if (noDays && rule.byMonthDay.isEmpty() && rule.byMonth.isEmpty())
                kind = FreqDaily;
            break;
        case RecurrenceRule::Weekly:
            if ((noDays || rule.byDay == QList<RuleWeekday>{{0, a.dayOfWeek()}}) &&
                rule.byMonth.isEmpty())
                kind = FreqWeekly;
            break;
        case RecurrenceRule::Monthly:
            if (noDays && onAnchorDay && rule.byMonth.isEmpty())
                kind = FreqMonthly;
            break;
        case RecurrenceRule::Yearly:
            if (noDays && ((rule.byMonth.isEmpty() && rule.byMonthDay.isEmpty()) ||
                           (rule.byMonth == QList<int>{a.month()} && onAnchorDay)))
                kind = FreqAnnually;
            break;
        }
    }
    if (kind) {
        PlainFields fields{*kind, !rule.isBounded(), {}};
        if (rule.isBounded())
            fields.untilDate = plainEnd(rule, anchor);
        return fields;
    }
    // A rule that gives nothing after its anchor is a Once reminder.
    if (!RuleExpansion(rule, anchor).firstFrom(anchor.addSecs(1)).isValid())
        return PlainFields{FreqOnce, false, a};
    return std::nullopt;
}

PlainFields projectRule(const RecurrenceRule &rule, const WallTime &anchor)
{
    if (const std::optional<PlainFields> plain = plainEquivalent(rule, anchor))
        return *plain;
    const QDate a = anchor.date();
    const bool noDays = rule.byDay.isEmpty();
    const bool monthly = rule.frequency == RecurrenceRule::Monthly;
    const bool yearly = rule.frequency == RecurrenceRule::Yearly;
    // Every occurrence on the anchor's day of the month: BYMONTHDAY names only that day, or the
    // day comes from the anchor (MONTHLY or YEARLY without BYMONTHDAY or BYDAY).
    const bool onAnchorDay = rule.byMonthDay == QList<int>{a.day()} ||
                             (rule.byMonthDay.isEmpty() && noDays && (monthly || yearly));
    // ... and in the anchor's month: BYMONTH names only it, or the month comes from the anchor
    // (YEARLY choosing no days of its own, or MONTHLY in steps of whole years).
    const bool inAnchorMonth =
        rule.byMonth == QList<int>{a.month()} ||
        (rule.byMonth.isEmpty() &&
         ((yearly && rule.byMonthDay.isEmpty() && noDays) || (monthly && rule.interval % 12 == 0)));
    // Every occurrence on the anchor's weekday.
    const bool onAnchorWeekday =
        (!noDays &&
         std::all_of(rule.byDay.begin(), rule.byDay.end(),
                     [&](const RuleWeekday &d) { return d.weekday == a.dayOfWeek(); })) ||
        (noDays && (rule.frequency == RecurrenceRule::Weekly ||
                    (rule.frequency == RecurrenceRule::Daily && rule.interval % 7 == 0)));

    PlainFields fields;
    if (onAnchorDay && inAnchorMonth)
        fields.frequency = FreqAnnually;
    else if (onAnchorDay)
        fields.frequency = FreqMonthly;
    else if (onAnchorWeekday)
        fields.frequency = FreqWeekly;
    else
        fields.frequency = FreqDaily;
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

} // namespace kestrin
