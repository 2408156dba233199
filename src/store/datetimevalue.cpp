#include "datetimevalue.h"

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
} // namespace

QDate valueToDate(TDateTime value)
{
    return dateTimeEpoch().addDays(floorDiv(totalMsecs(value), MsecsPerDay));
}

QTime valueToTime(TDateTime value)
{
    const qint64 ms = totalMsecs(value);
    const qint64 ofDay = ms - floorDiv(ms, MsecsPerDay) * MsecsPerDay;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ofDay));
}

} // namespace kestrin
