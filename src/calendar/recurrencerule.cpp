// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/recurrencerule.h"

#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>
#include <array>

namespace kestrin {

namespace {

// Reads and writes the text of a recurrence rule and works out the readings it gives from an
// anchor. parse turns text into a RecurrenceRule or a reason for refusing it, and toString writes
// one back. RuleExpansion divides time into periods (days, weeks, months or years) counted from
// the one that holds the anchor: periodDays lists the days of one period, and scanFrom goes
// forward through them to the first reading in range. firstFrom, firstMatchFrom and last build on
// these two. For firstFrom and last, the anchor is the first occurrence even where the rule's
// parts do not match it.
constexpr qint64 JulianDay1970 = 2440588;
constexpr qint64 SecsPerDay = 86400;
// Position 0 is weekday 1, Monday, as Qt numbers the days; weekdayCode and toString both count on
// this order.
constexpr std::array<const char *, 7> WeekdayCodes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
// The frequency serves as an index here and in MaxPeriods, and parse turns a position here back
// into a frequency, so the enum and both arrays must keep the same order.
constexpr std::array<const char *, 4> FrequencyNames = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};

// The Gregorian calendar repeats itself every 400 years (146097 days, 20871 weeks, 4800
// months), so a rule that gives nothing in that many of its periods gives nothing ever.
constexpr std::array<qint64, 4> MaxPeriods = {146097, 20871, 4800, 400};

// Rounds down, where C++ division rounds toward zero, so that readings before 1970 land on the
// right day: -1 second over 86400 gives day -1, not day 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The remainder works only for days from 0 on, which holds for the years 1 to 9999. Day 2440588
// leaves 3, so 1 January 1970 is weekday 4, a Thursday.
int weekdayOf(qint64 julianDay)
{
    return static_cast<int>(julianDay % 7) + 1; // Julian day 0 was a Monday
}

// Bounds the search of a rule that has no end of its own.
const WallTime &latestReading()
{
    static const WallTime last(QDate(9999, 12, 31), QTime(23, 59, 59));
    return last;
}

// toInt would take a leading plus sign, so it is refused here; callers that allow one take it off
// first, which still leaves "++5" refused.
std::optional<int> number(QStringView text, int low, int high)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return n;
}

std::optional<int> weekdayCode(QStringView text)
{
    for (size_t i = 0; i < WeekdayCodes.size(); ++i)
        if (text.compare(QLatin1String(WeekdayCodes[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i) + 1;
    return std::nullopt;
}

// A comma-separated list of numbers; zero is refused where it means nothing (BYMONTHDAY).
bool numberList(QStringView text, int low, int high, bool zeroAllowed, QList<int> &out)
{
    for (QStringView item : text.split(QLatin1Char(','))) {
        QStringView digits = item;
        if (digits.startsWith(QLatin1Char('+')))
            digits = digits.mid(1);
        const std::optional<int> n = number(digits, low, high);
        if (!n || (*n == 0 && !zeroAllowed))
            return false;
        out << *n;
    }
    // Ascending and without repeats: "3,1,3" becomes 1, 3. firstOwnOccurrence depends on the order
    // when it takes the front of BYHOUR as the earliest hour.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return !out.isEmpty();
}

// n decimal digits from at; -1 when one is no digit.
int digitsAt(QStringView text, qsizetype at, int n)
{
    // The caller must make sure that text reaches to at + n, as the size is not checked here.
    int out = 0;
    for (qsizetype i = at; i < at + n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        out = out * 10 + (c - u'0');
    }
    return out;
}

// The digits are read by hand: QDate::fromString builds a parser for every call, which made the
// end dates most of the side file's reading.
QDate untilDate(QStringView digits)
{
    const int year = digitsAt(digits, 0, 4);
    const int month = digitsAt(digits, 4, 2);
    const int day = digitsAt(digits, 6, 2);
    // This catches year 0 and characters that are no digits; a day such as 30 February comes out
    // of QDate as invalid, which readUntil tests for.
    if (year < 1 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day);
}

std::optional<WallTime> readUntil(QStringView text, RecurrenceRule::UntilForm &form)
{
    const bool utc = text.endsWith(QLatin1Char('Z')) || text.endsWith(QLatin1Char('z'));
    const QStringView body = utc ? text.chopped(1) : text;
    // A date alone runs to the end of its day: 20250301 becomes 23:59:59 on 1 March, so a reminder
    // at any time that day still counts. A date followed by Z fails here and at the length test
    // below.
    if (body.size() == 8 && !utc) {
        const QDate d = untilDate(body);
        if (!d.isValid())
            return std::nullopt;
        form = RecurrenceRule::UntilForm::Date;
        return WallTime(d, QTime(23, 59, 59));
    }
    // Eight characters of date, a T and six of time make fifteen, so hour, minute and second start
    // at 9, 11 and 13.
    if (body.size() != 15 || (body[8] != QLatin1Char('T') && body[8] != QLatin1Char('t')))
        return std::nullopt;
    const QDate d = untilDate(body.left(8));
    const int h = digitsAt(body, 9, 2);
    const int m = digitsAt(body, 11, 2);
    const int s = digitsAt(body, 13, 2);
    if (!d.isValid() || h < 0 || m < 0 || s < 0 || !QTime::isValid(h, m, s))
        return std::nullopt;
    const QTime t(h, m, s);
    // The reading is returned as written, even for UTC; form tells the caller which clock it
    // belongs to.
    form = utc ? RecurrenceRule::UntilForm::Utc : RecurrenceRule::UntilForm::Floating;
    return WallTime(d, t);
}

QString joined(const QList<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

} // namespace

// UNTIL comes out as a date with a time and no Z, whatever form it was read in: UNTIL=20250301 is
// written back as UNTIL=20250301T235959. The form is held in Parsed, not in the rule.
QString RecurrenceRule::toString() const
{
    QString out = QStringLiteral("FREQ=") + QLatin1String(FrequencyNames[frequency]);
    if (interval != 1)
        out += QStringLiteral(";INTERVAL=%1").arg(interval);
    if (!byMonth.isEmpty())
        out += QStringLiteral(";BYMONTH=") + joined(byMonth);
    if (!byMonthDay.isEmpty())
        out += QStringLiteral(";BYMONTHDAY=") + joined(byMonthDay);
    if (!byDay.isEmpty()) {
        QStringList days;
        for (const RuleWeekday &d : byDay)
            days << (d.place != 0 ? QString::number(d.place) : QString()) +
                        QLatin1String(WeekdayCodes[static_cast<size_t>(d.weekday - 1)]);
        out += QStringLiteral(";BYDAY=") + days.join(QLatin1Char(','));
    }
    if (!byHour.isEmpty())
        out += QStringLiteral(";BYHOUR=") + joined(byHour);
    if (!byMinute.isEmpty())
        out += QStringLiteral(";BYMINUTE=") + joined(byMinute);
    if (count > 0)
        out += QStringLiteral(";COUNT=%1").arg(count);
    if (until.isValid())
        out += QStringLiteral(";UNTIL=") + until.date().toString(QStringLiteral("yyyyMMdd")) +
               QLatin1Char('T') + until.time().toString(QStringLiteral("HHmmss"));
    // Monday is the default of RFC 5545, so it needs no WKST.
    if (weekStart != Qt::Monday)
        out += QStringLiteral(";WKST=") +
               QLatin1String(WeekdayCodes[static_cast<size_t>(weekStart - 1)]);
    return out;
}

// Stops at the first part it cannot take instead of dropping it, since the rule without that part
// could fall due on other days. Parts may come in any order, so the checks that involve two of
// them wait until the loop is done. why may be null.
std::optional<RecurrenceRule::Parsed> RecurrenceRule::parse(QStringView text, QString *why)
{
    const auto fail = [why](const QString &reason) -> std::optional<Parsed> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    Parsed parsed;
    RecurrenceRule &rule = parsed.rule;
    QVarLengthArray<QStringView, 8> seen;
    bool haveFrequency = false;
    for (QStringView part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return fail(QStringLiteral("the rule \"%1\" cannot be read").arg(text));
        const QStringView given = part.left(eq);
        const auto name = [&given] {
            return given.toString().toUpper();
        }; // for reasons
        const auto is = [&given](const char *n) {
            return given.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
        };
        const QStringView value = part.mid(eq + 1);
        // Besides being ambiguous, a second BYMONTH or other list part would add its values to
        // those of the first.
        for (QStringView earlier : seen)
            if (earlier.compare(given, Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("the rule names %1 twice").arg(name()));
        seen.append(given);
        const auto bad = [&] {
            return fail(QStringLiteral("the rule part %1=%2 cannot be read").arg(name(), value));
        };
        if (is("FREQ")) {
            const QString f = value.toString().toUpper();
            const auto known = std::find_if(FrequencyNames.begin(), FrequencyNames.end(),
                                            [&](const char *n) { return f == QLatin1String(n); });
            if (known != FrequencyNames.end()) {
                rule.frequency = static_cast<Frequency>(known - FrequencyNames.begin());
                haveFrequency = true;
            } else if (f == QLatin1String("HOURLY") || f == QLatin1String("MINUTELY") ||
                       f == QLatin1String("SECONDLY")) {
                return fail(QStringLiteral("a rule that repeats %1 is not kept (a reminder "
                                           "repeats daily at the most, at several times a day)")
                                .arg(f.toLower()));
            } else {
                return bad();
            }
        } else if (is("INTERVAL")) {
            const std::optional<int> n = number(value, 1, 100000);
            if (!n)
                return bad();
            rule.interval = *n;
        } else if (is("COUNT")) {
            const std::optional<int> n = number(value, 1, 1000000);
            if (!n)
                return bad();
            rule.count = *n;
        } else if (is("UNTIL")) {
            const std::optional<WallTime> u = readUntil(value, parsed.untilForm);
            if (!u)
                return bad();
            rule.until = *u;
        } else if (is("BYDAY")) {
            for (QStringView item : value.split(QLatin1Char(','))) {
                if (item.size() < 2)
                    return bad();
                // The last two characters are the weekday and what stands before them is its
                // place: "-1FR" gives place -1 and weekday 5, "MO" gives place 0 and weekday 1. As
                // 0 stands for no place, a written "0MO" is refused.
                const std::optional<int> wd = weekdayCode(item.right(2));
                QStringView place = item.chopped(2);
                if (place.startsWith(QLatin1Char('+')))
                    place = place.mid(1);
                const std::optional<int> n = place.isEmpty() ? 0 : number(place, -53, 53);
                if (!wd || !n || (!place.isEmpty() && *n == 0))
                    return bad();
                const RuleWeekday day{*n, *wd};
                if (!rule.byDay.contains(day))
                    rule.byDay << day;
            }
            // A fixed order makes the lists equal however the rule was written: "FR,MO" and
            // "MO,FR" both become MO, FR.
            std::sort(rule.byDay.begin(), rule.byDay.end(),
                      [](const RuleWeekday &a, const RuleWeekday &b) {
                          return a.weekday != b.weekday ? a.weekday < b.weekday : a.place < b.place;
                      });
        } else if (is("BYMONTHDAY")) {
            if (!numberList(value, -31, 31, false, rule.byMonthDay))
                return bad();
        } else if (is("BYMONTH")) {
            if (!numberList(value, 1, 12, false, rule.byMonth))
                return bad();
        } else if (is("BYHOUR")) {
            if (!numberList(value, 0, 23, true, rule.byHour))
                return bad();
        } else if (is("BYMINUTE")) {
            if (!numberList(value, 0, 59, true, rule.byMinute))
                return bad();
        } else if (is("WKST")) {
            const std::optional<int> wd = weekdayCode(value);
            if (!wd)
                return bad();
            rule.weekStart = *wd;
        } else {
            return fail(QStringLiteral("the rule part %1 is not kept").arg(name()));
        }
    }
    if (!haveFrequency)
        return fail(QStringLiteral("the rule \"%1\" has no FREQ").arg(text));
    if (rule.count > 0 && rule.until.isValid())
        return fail(QStringLiteral("the rule has both COUNT and UNTIL"));
    const bool places = std::any_of(rule.byDay.begin(), rule.byDay.end(),
                                    [](const RuleWeekday &d) { return d.place != 0; });
    // The daily and weekly expansion looks only at m_weekdayMask, which has no room for a place,
    // so a placed weekday would go unnoticed there.
    if (places && (rule.frequency == Daily || rule.frequency == Weekly))
        return fail(QStringLiteral("with FREQ=%1, BYDAY takes weekdays without a place")
                        .arg(QLatin1String(FrequencyNames[rule.frequency])));
    if (!rule.byMonthDay.isEmpty() && rule.frequency == Weekly)
        return fail(QStringLiteral("BYMONTHDAY does not go with FREQ=WEEKLY"));
    return parsed;
}

// Works out once what the searches share: the anchor's day, the times of day, the masks for months
// and weekdays, and the start of the anchor's period, from which periods are counted.
RuleExpansion::RuleExpansion(const RecurrenceRule &rule, const WallTime &anchor)
    : m_rule(rule), m_anchor(anchor)
{
    m_anchorDay = floorDiv(anchor.secs(), SecsPerDay) + JulianDay1970;
    const int secs = anchor.secsOfDay();
    if (rule.byHour.isEmpty() && rule.byMinute.isEmpty()) {
        m_times.append(secs);
    } else {
        const QList<int> hours = rule.byHour.isEmpty() ? QList<int>{secs / 3600} : rule.byHour;
        const QList<int> minutes =
            rule.byMinute.isEmpty() ? QList<int>{secs / 60 % 60} : rule.byMinute;
        // Each hour is paired with each minute, and the anchor's seconds are added. With an anchor
        // at 09:30:00, BYHOUR=8,18 gives 08:30:00 and 18:30:00. The searches need the times in
        // ascending order.
        for (int h : hours)
            for (int m : minutes)
                m_times.append(h * 3600 + m * 60 + secs % 60);
        std::sort(m_times.begin(), m_times.end());
    }
    // Bit m stands for month m, from 1 to 12. An empty mask means that the rule does not choose by
    // month; the weekday mask works the same way.
    for (int m : rule.byMonth)
        m_monthMask |= 1 << m;
    // Only weekdays without a place go into the mask: for "2TU" it would let every Tuesday
    // through. periodDays reads placed ones from m_rule.byDay.
    for (const RuleWeekday &d : rule.byDay)
        if (d.place == 0)
            m_weekdayMask |= 1 << d.weekday;
    int y = 0, mo = 0, d = 0;
    QDate::fromJulianDay(m_anchorDay).getDate(&y, &mo, &d);
    m_anchorMonth = mo;
    m_anchorDayOfMonth = d;
    switch (rule.frequency) {
    case RecurrenceRule::Weekly:
        // Goes back to the first day of the anchor's week. For a Wednesday (3) with WKST=SU (7),
        // (3 - 7 + 7) % 7 is 3, so the week starts three days earlier, on Sunday.
        m_anchorPeriodStart = m_anchorDay - (weekdayOf(m_anchorDay) - rule.weekStart + 7) % 7;
        break;
    case RecurrenceRule::Monthly:
        // Months are numbered through the years so that an interval can be added across a year's
        // end: March 2025 is 2025 * 12 + 2 = 24302.
        m_anchorPeriodStart = qint64(y) * 12 + mo - 1;
        break;
    case RecurrenceRule::Yearly:
        m_anchorPeriodStart = y;
        break;
    case RecurrenceRule::Daily:
        m_anchorPeriodStart = m_anchorDay;
        break;
    }
}

// The number of the last period that starts on or before the day, with the anchor's period as 0.
// With FREQ=WEEKLY;INTERVAL=2, a day three weeks after the anchor's week gives 3 / 2 = 1, a period
// whose days are already past; scanFrom then finds nothing there and goes on to period 2.
qint64 RuleExpansion::periodOf(qint64 julianDay) const
{
    qint64 steps = 0;
    switch (m_rule.frequency) {
    case RecurrenceRule::Daily:
        steps = julianDay - m_anchorPeriodStart;
        break;
    case RecurrenceRule::Weekly: {
        const qint64 weekStart = julianDay - (weekdayOf(julianDay) - m_rule.weekStart + 7) % 7;
        steps = (weekStart - m_anchorPeriodStart) / 7;
        break;
    }
    case RecurrenceRule::Monthly: {
        int y = 0, m = 0, d = 0;
        QDate::fromJulianDay(julianDay).getDate(&y, &m, &d);
        steps = qint64(y) * 12 + m - 1 - m_anchorPeriodStart;
        break;
    }
    case RecurrenceRule::Yearly:
        steps = QDate::fromJulianDay(julianDay).year() - m_anchorPeriodStart;
        break;
    }
    // Days before the anchor's period count as period 0, so a search does not begin earlier than
    // that.
    return std::max<qint64>(0, floorDiv(steps, m_rule.interval));
}

namespace {

// The day of the month that a BYMONTHDAY value names (negative from the end), or 0.
int resolveMonthDay(int value, int length)
{
    // In a month of 30 days, -1 gives 30 + -1 + 1 = 30, while 31 and -31 name no day and give 0.
    const int day = value > 0 ? value : length + value + 1;
    return day >= 1 && day <= length ? day : 0;
}

// The day (of the month or year, from 1) of the place-th weekday in a stretch of length days
// whose first day has weekday first; 0 when there is no such day.
int nthWeekday(int place, int weekday, int first, int length)
{
    // In a stretch of 30 days that starts on a Friday (5), the second Tuesday (2) is 1 + (2 - 5 +
    // 7) % 7 + 7 = 12.
    if (place > 0) {
        const int day = 1 + (weekday - first + 7) % 7 + 7 * (place - 1);
        return day <= length ? day : 0;
    }
    // Places from the end count back from the last such weekday. In the same 30 days the last day
    // is a Saturday (6), so place -1 for Tuesday gives 30 - (6 - 2 + 7) % 7 = 26, and -2 gives 19.
    const int lastWeekday = (first - 1 + length - 1) % 7 + 1;
    const int day = length - (lastWeekday - weekday + 7) % 7 + 7 * (place + 1);
    return day >= 1 ? day : 0;
}

bool placeMatches(int place, int day, int length)
{
    // The inverse of nthWeekday, for a day already known to have the right weekday. Day 12 of 30
    // is place 2 from the start, 11 / 7 + 1, and -3 from the end, as 18 / 7 + 1 is 3.
    return place > 0 ? (day - 1) / 7 + 1 == place : -((length - day) / 7 + 1) == place;
}

} // namespace

// Here the BY parts only narrow: a day must pass each one the rule has. Used for DAILY and WEEKLY;
// the longer periods build their days from the parts instead.
bool RuleExpansion::dayPasses(qint64 julianDay) const
{
    int y = 0, m = 0, d = 0;
    QDate::fromJulianDay(julianDay).getDate(&y, &m, &d);
    if (m_monthMask && !(m_monthMask & (1 << m)))
        return false;
    if (!m_rule.byMonthDay.isEmpty()) {
        const int length = QDate(y, m, 1).daysInMonth();
        const bool any = std::any_of(m_rule.byMonthDay.begin(), m_rule.byMonthDay.end(),
                                     [&](int v) { return resolveMonthDay(v, length) == d; });
        if (!any)
            return false;
    }
    if (m_weekdayMask && !(m_weekdayMask & (1 << weekdayOf(julianDay))))
        return false;
    return true;
}

// Fills days with the days of period p in ascending order, without repeats and without regard to
// the anchor or the rule's end, which the callers check. An empty result is normal, as for a month
// without a 31st, and does not mean that the rule has ended.
void RuleExpansion::periodDays(qint64 p, QVarLengthArray<qint64, 64> &days) const
{
    days.clear();
    const qint64 step = p * m_rule.interval;
    switch (m_rule.frequency) {
    case RecurrenceRule::Daily: {
        const qint64 day = m_anchorPeriodStart + step;
        if (dayPasses(day))
            days << day;
        return;
    }
    case RecurrenceRule::Weekly: {
        const qint64 weekStart = m_anchorPeriodStart + 7 * step;
        // Without BYDAY a weekly rule keeps to the anchor's weekday.
        const int mask = m_weekdayMask ? m_weekdayMask : 1 << weekdayOf(m_anchorDay);
        for (int i = 0; i < 7; ++i) {
            const qint64 day = weekStart + i;
            if ((mask & (1 << weekdayOf(day))) && dayPasses(day))
                days << day;
        }
        return;
    }
    case RecurrenceRule::Monthly:
    case RecurrenceRule::Yearly:
        break;
    }

    const bool yearly = m_rule.frequency == RecurrenceRule::Yearly;
    const bool byMonthDay = !m_rule.byMonthDay.isEmpty();
    const bool byDay = !m_rule.byDay.isEmpty();

    // The months of the period: one for MONTHLY (if BYMONTH lets it through); for YEARLY those
    // of BYMONTH, or every month when the days are chosen by BYMONTHDAY or BYDAY, or else the
    // anchor's month.
    int year = 0;
    QList<int> months;
    if (!yearly) {
        const qint64 monthNumber = m_anchorPeriodStart + step;
        // Undoes the numbering of months: 24302 gives year 2025 and a remainder of 2, which is
        // month 3.
        year = static_cast<int>(floorDiv(monthNumber, 12));
        const int month = static_cast<int>(monthNumber - qint64(year) * 12) + 1;
        if (!m_monthMask || (m_monthMask & (1 << month)))
            months << month;
    } else {
        year = static_cast<int>(m_anchorPeriodStart + step);
        if (m_monthMask) {
            for (int m = 1; m <= 12; ++m)
                if (m_monthMask & (1 << m))
                    months << m;
        } else if (byMonthDay || byDay) {
            for (int m = 1; m <= 12; ++m)
                months << m;
        } else {
            months << m_anchorMonth;
        }
    }
    // Searches stop at the end of the year 9999, so later years need no days; QDate is not asked
    // about them.
    if (year < 1 || year > 9999)
        return;

    // A YEARLY rule's BYDAY places count in the year unless BYMONTH narrows them to months.
    const bool placesInYear = yearly && !m_monthMask;
    const QDate newYear(year, 1, 1);
    const qint64 yearStart = newYear.toJulianDay();
    const int yearLength = newYear.daysInYear();

    // With BYMONTHDAY present the branch below applies instead, where the weekdays only filter the
    // days of the month.
    if (placesInYear && byDay && !byMonthDay) {
        const int first = weekdayOf(yearStart);
        for (const RuleWeekday &d : m_rule.byDay) {
            if (d.place != 0) {
                const int n = nthWeekday(d.place, d.weekday, first, yearLength);
                if (n)
                    days << yearStart + n - 1;
            } else {
                // Every such weekday of the year. In a year that starts on a Wednesday (3), the
                // first Monday (1) is day 1 + (1 - 3 + 7) % 7 = 6, then 13, 20 and so on.
                for (int n = 1 + (d.weekday - first + 7) % 7; n <= yearLength; n += 7)
                    days << yearStart + n - 1;
            }
        }
    } else {
        for (int month : months) {
            const QDate firstOfMonth(year, month, 1);
            const qint64 monthStart = firstOfMonth.toJulianDay();
            const int length = firstOfMonth.daysInMonth();
            const int first = weekdayOf(monthStart);
            if (byMonthDay) {
                // A value the month does not have is skipped, not moved to the nearest day:
                // BYMONTHDAY=31 gives nothing in April.
                for (int v : m_rule.byMonthDay) {
                    const int d = resolveMonthDay(v, length);
                    if (!d)
                        continue;
                    const qint64 day = monthStart + d - 1;
                    if (byDay) {
                        // BYDAY narrows BYMONTHDAY: the day must be one of the weekdays named,
                        // in its place where one is given.
                        const int wd = weekdayOf(day);
                        const int dayOfYear = static_cast<int>(day - yearStart) + 1;
                        const bool any = std::any_of(
                            m_rule.byDay.begin(), m_rule.byDay.end(), [&](const RuleWeekday &r) {
                                if (r.weekday != wd)
                                    return false;
                                if (r.place == 0)
                                    return true;
                                // The place is counted in the same stretch that nthWeekday would
                                // use: the whole year, or the month when BYMONTH is given or the
                                // rule is MONTHLY.
                                return placesInYear ? placeMatches(r.place, dayOfYear, yearLength)
                                                    : placeMatches(r.place, d, length);
                            });
                        if (!any)
                            continue;
                    }
                    days << day;
                }
            } else if (byDay) {
                for (const RuleWeekday &d : m_rule.byDay) {
                    if (d.place != 0) {
                        const int n = nthWeekday(d.place, d.weekday, first, length);
                        if (n)
                            days << monthStart + n - 1;
                    } else {
                        for (int n = 1 + (d.weekday - first + 7) % 7; n <= length; n += 7)
                            days << monthStart + n - 1;
                    }
                }
            } else if (m_anchorDayOfMonth <= length) {
                // Without BYMONTHDAY or BYDAY, the anchor's day of the month; months without
                // it are skipped, as RFC 5545 skips dates that do not exist.
                days << monthStart + m_anchorDayOfMonth - 1;
            }
        }
    }
    // Two values can name one day, as BYMONTHDAY=31,-1 does in January, and values from the end
    // break the order of the list. scanFrom returns the first match it meets, so it needs the days
    // sorted.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
}

// COUNT plays no part here; firstFrom asks last for that end.
WallTime RuleExpansion::endOfRule() const
{
    if (m_rule.until.isValid())
        return std::min(m_rule.until, latestReading());
    return latestReading();
}

// The earliest reading from from to limit, both included, or an invalid one. Days and times both
// ascend, so the first that fits is the answer. With afterAnchor, readings up to the anchor are
// passed over, since firstFrom and last deal with the anchor themselves; firstMatchFrom turns this
// off, as it wants the rule's own matches.
WallTime RuleExpansion::scanFrom(const WallTime &from, const WallTime &limit,
                                 bool afterAnchor) const
{
    const qint64 fromDay = floorDiv(from.secs(), SecsPerDay) + JulianDay1970;
    const qint64 limitDay = floorDiv(limit.secs(), SecsPerDay) + JulianDay1970;
    QVarLengthArray<qint64, 64> days;
    const qint64 firstPeriod = periodOf(fromDay);
    const qint64 limitPeriod = periodOf(limitDay);
    const qint64 cap = MaxPeriods[static_cast<size_t>(m_rule.frequency)];
    // The cap ends the search for rules that can never match, such as BYMONTH=2 with
    // BYMONTHDAY=30.
    for (qint64 p = firstPeriod; p < firstPeriod + cap; ++p) {
        periodDays(p, days);
        for (qint64 day : days) {
            if (day < fromDay)
                continue;
            if (day > limitDay)
                return {};
            for (int t : m_times) {
                const WallTime at = WallTime::fromSecs((day - JulianDay1970) * SecsPerDay + t);
                if (at < from || (afterAnchor && at <= m_anchor))
                    continue;
                if (at > limit)
                    return {};
                return at;
            }
        }
        // Past the limit with nothing found: stop before looking at later periods.
        if (limitPeriod <= p)
            return {};
    }
    return {};
}

// For COUNT this steps through the occurrences from the anchor, which takes longer the higher the
// count, so the result is kept in m_last. An endless rule gives an invalid reading.
WallTime RuleExpansion::last() const
{
    if (m_rule.count > 0) {
        if (!m_last) {
            WallTime at = m_anchor;
            // The anchor is number one, so COUNT=3 takes two steps and COUNT=1 none. If the
            // calendar runs out first, the last one found stands.
            for (int n = 1; n < m_rule.count; ++n) {
                const WallTime next = scanFrom(at.addSecs(1), latestReading());
                if (!next.isValid())
                    break;
                at = next;
            }
            m_last = at;
        }
        return *m_last;
    }
    if (!m_rule.until.isValid())
        return {};
    // The last occurrence at or before UNTIL: found by walking the periods back from UNTIL.
    const WallTime end = endOfRule();
    // The anchor counts even when UNTIL lies before it.
    if (end <= m_anchor)
        return m_anchor;
    QVarLengthArray<qint64, 64> days;
    const qint64 endDay = floorDiv(end.secs(), SecsPerDay) + JulianDay1970;
    const qint64 cap = MaxPeriods[static_cast<size_t>(m_rule.frequency)];
    // Starts at the last period that begins on or before the end and goes back; the first reading
    // met that is not past the end is the latest.
    for (qint64 p = periodOf(endDay), n = 0; p >= 0 && n < cap; --p, ++n) {
        periodDays(p, days);
        for (auto day = days.crbegin(); day != days.crend(); ++day) {
            for (auto t = m_times.crbegin(); t != m_times.crend(); ++t) {
                const WallTime at = WallTime::fromSecs((*day - JulianDay1970) * SecsPerDay + *t);
                if (at <= end && at > m_anchor)
                    return at;
                // Readings only get earlier from here, so nothing after the anchor is left to
                // find.
                if (at <= m_anchor)
                    return m_anchor;
            }
        }
    }
    return m_anchor;
}

// Unlike firstFrom, this does not take the anchor for a match and does not apply COUNT.
// firstOwnOccurrence uses it to find the day on which a reminder can start.
WallTime RuleExpansion::firstMatchFrom(const WallTime &from) const
{
    const WallTime limit = endOfRule();
    if (from > limit)
        return {};
    return scanFrom(from, limit, false);
}

WallTime RuleExpansion::firstFrom(const WallTime &from) const
{
    if (from <= m_anchor)
        return m_anchor;
    if (m_rule.count > 0) {
        // The first call may walk the whole COUNT; later ones use the kept result. With it as the
        // limit, scanFrom needs no counting of its own.
        const WallTime lastOne = last();
        if (from > lastOne)
            return {};
        return scanFrom(from, lastOne);
    }
    const WallTime limit = endOfRule();
    if (from > limit)
        return {};
    return scanFrom(from, limit);
}

} // namespace kestrin
