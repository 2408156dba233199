// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reminder lists of a given size for the benchmarks and the data-file generator: every field
// filled the way a user fills it, with a mix of frequencies, end dates, sounds and files, so the
// file sizes and the work per reminder are those of a real list, only longer.

#include "store/alarmlist.h"
#include "store/datafile.h"
#include "store/datetimevalue.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <memory>
#include <random>

namespace kestrin::bench {

// The locale the figures are taken in: a real collation (not the C locale's byte order), so the
// key comparisons cost what they cost for a user.
inline QLocale benchLocale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

inline DataFileFormat benchFormat()
{
    DataFileFormat format;
    format.regional = RegionalSettings::defaults();
    format.codePage = CodePage::Cp1252;
    format.currentYear = 2026;
    return format;
}

// The description of reminder i of n: distinct, and sorted in the order of i, as a saved file
// holds them.
inline QString benchDescription(int i)
{
    return QStringLiteral("Reminder %1").arg(i, 6, 10, QLatin1Char('0'));
}

inline std::unique_ptr<TAlarmInfo> benchReminder(int i, std::mt19937 &rng,
                                                 const QDate &firstStart = QDate(2020, 1, 1))
{
    static const char *const texts[] = {
        "Call the dentist about the appointment",
        "Team meeting in room 4",
        "Take the medicine",
        "Pay the electricity bill before the end of the month, the reference is on the letter",
        "Birthday",
    };
    auto a = std::make_unique<TAlarmInfo>();
    a->Description = benchDescription(i);
    a->AlarmTime = timeToValue(QTime(static_cast<int>(rng() % 24), static_cast<int>(rng() % 60)));
    const QDate start = firstStart.addDays(static_cast<qint64>(rng() % 2500));
    a->StartDate = dateToValue(start);
    a->Frequency = static_cast<qint32>(rng() % FrequencyCount);
    a->Forever = rng() % 2 == 0;
    a->UntilDate =
        dateToValue(a->Forever ? start : start.addDays(static_cast<qint64>(rng() % 400)));
    a->PopupText = QString::fromLatin1(texts[rng() % std::size(texts)]);
    if (rng() % 4 == 0)
        a->SoundFile = QStringLiteral("/usr/share/sounds/freedesktop/stereo/bell.oga");
    if (rng() % 8 == 0)
        a->ExecFile = QStringLiteral("/home/user/Documents/notes-%1.txt").arg(i);
    a->DeleteAfterLast = rng() % 3 == 0;
    a->LoopSound = rng() % 5 == 0;
    a->Enabled = rng() % 10 != 0;
    return a;
}

// Fills list with n reminders starting on or after firstStart; the same arguments always give
// the same list.
inline void fillBenchList(TAlarmList &list, int n, const QDate &firstStart = QDate(2020, 1, 1))
{
    std::mt19937 rng(20260101u + static_cast<unsigned>(n));
    list.Empty();
    for (int i = 0; i < n; ++i)
        addAlarm(list, benchReminder(i, rng, firstStart));
}

} // namespace kestrin::bench
