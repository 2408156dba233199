// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/datetimevalue.h"

#include <cmath>

namespace kestrin {

QDate dateTimeEpoch()
{
    // Asked for twice per reminder by every save and load: one calendar conversion, once.
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

TDateTime dateToValue(const QDate &date)
{
    if (!date.isValid())
        return 0.0;
    return static_cast<double>(dateTimeEpoch().daysTo(date));
}

TDateTime timeToValue(const QTime &time)
{
    if (!time.isValid())
        return 0.0;
    return static_cast<double>(time.msecsSinceStartOfDay()) / static_cast<double>(MsecsPerDay);
}

TDateTime toValue(const QDate &date, const QTime &time)
{
    return dateToValue(date) + timeToValue(time);
}

namespace {
// Total milliseconds since the epoch, rounded, so the day and time parts agree with each other.
qint64 totalMsecs(TDateTime value)
{
    if (!std::isfinite(value))
        return 0;
    constexpr double limit = 9.2e18 / MsecsPerDay;
    if (value > limit || value < -limit)
        return 0;
    return static_cast<qint64>(std::llround(value * static_cast<double>(MsecsPerDay)));
}

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Day numbers of 1 January 1 and 31 December 9999.
constexpr qint64 kFirstDayNumber = -693593;
constexpr qint64 kLastDayNumber = 2958465;
} // namespace

qint64 valueToDayNumber(TDateTime value)
{
    return floorDiv(totalMsecs(value), MsecsPerDay);
}

int valueToMsecsOfDay(TDateTime value)
{
    const qint64 ms = totalMsecs(value);
    return static_cast<int>(ms - floorDiv(ms, MsecsPerDay) * MsecsPerDay);
}

QDate valueToDate(TDateTime value)
{
    return dateTimeEpoch().addDays(valueToDayNumber(value));
}

QTime valueToTime(TDateTime value)
{
    return QTime::fromMSecsSinceStartOfDay(valueToMsecsOfDay(value));
}

bool dayNumberToDate(qint64 day, int &year, int &month, int &dayOfMonth)
{
    if (day < kFirstDayNumber || day > kLastDayNumber)
        return false;
    // Counted in eras of 400 years (146,097 days) from 1 March of the year 0, so the leap day
    // is the last day of a counted year and every step is a plain division. Inside the range
    // above the day is never before that start, so no division meets a negative number.
    const int z = static_cast<int>(day - kFirstDayNumber) + 306;
    const int era = z / 146097;
    const int dayOfEra = z - era * 146097;
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int monthFromMarch = (5 * dayOfYear + 2) / 153;
    dayOfMonth = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return true;
}

} // namespace kestrin
