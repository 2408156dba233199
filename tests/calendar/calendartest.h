// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the calendar tests share: the time zone they run in, and reminders in a few words.

#include "calendar/occurrences.h"
#include "calendar/schedule.h"
#include "store/alarminfo.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <ctime>

namespace kestrin::test {

// Local time is Berlin's in every calendar test, daylight saving included; set before Qt
// reads the zone.
inline void useBerlinTime()
{
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

inline QByteArray fixture(const QString &name)
{
    QFile f(QStringLiteral(KESTRIN_CALENDAR_FIXTURES "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(name));
    return f.readAll();
}

// "Weekly 2026-06-01 09:20:00 until 2026-12-30 rule FREQ=... except 2026-06-03 09:20:00 warn
// 15,60": what the due rules and the data file see, and the schedule's model.
inline QString describe(const TAlarmInfo &a)
{
    QString out = FrequencyName(a.Frequency) + QLatin1Char(' ') +
                  valueToDate(a.StartDate).toString(Qt::ISODate) + QLatin1Char(' ') +
                  valueToTime(a.AlarmTime).toString(Qt::ISODate);
    if (a.Frequency != FreqOnce && !a.Forever)
        out += QStringLiteral(" until ") + valueToDate(a.UntilDate).toString(Qt::ISODate);
    if (!a.schedule)
        return out;
    if (a.schedule->rule())
        out += QStringLiteral(" rule ") + a.schedule->rule()->toString();
    if (!a.schedule->exceptions().isEmpty()) {
        QStringList e;
        for (const WallTime &w : a.schedule->exceptions())
            e << w.toString();
        out += QStringLiteral(" except ") + e.join(QLatin1Char(','));
    }
    if (!a.schedule->warnings().isEmpty()) {
        QStringList w;
        for (int m : a.schedule->warnings())
            w << QString::number(m);
        out += QStringLiteral(" warn ") + w.join(QLatin1Char(','));
    }
    return out;
}

} // namespace kestrin::test
