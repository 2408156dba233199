// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QTime>

// A date-time value is a count of days since 30 December 1899 00:00 local time; the fraction is
// the time of day. Dates are whole days, times of day have integer part 0. This is the form the
// reminder record keeps and the one older data files were designed around.
namespace kestrin {

using TDateTime = double;

constexpr qint64 MsecsPerDay = 24LL * 60 * 60 * 1000;

// The epoch day, 30 December 1899.
QDate dateTimeEpoch();

TDateTime dateToValue(const QDate &date);
TDateTime timeToValue(const QTime &time);
TDateTime toValue(const QDate &date, const QTime &time);

// The whole-day part as a date; values before the epoch round towards minus infinity.
QDate valueToDate(TDateTime value);
// The time-of-day part rounded to the nearest millisecond, so 10:30:01 never decodes as
// 10:29:59.999.
QTime valueToTime(TDateTime value);

// The two parts as numbers, split exactly as valueToDate and valueToTime split them: the days
// since the epoch, and the milliseconds into that day (0 to MsecsPerDay - 1).
qint64 valueToDayNumber(TDateTime value);
int valueToMsecsOfDay(TDateTime value);

// The Gregorian date of a day number (days since the epoch), without going through QDate: a
// save converts two dates per reminder. Only for the years 1 to 9999, the ones a date text can
// show; false, and nothing set, for a day outside them.
bool dayNumberToDate(qint64 day, int &year, int &month, int &dayOfMonth);

} // namespace kestrin
