// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"
#include "store/datafile.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <memory>
#include <optional>

namespace kestrin::test {

// What a test reminder has that the test cares about; a time or date left null stays at the
// stored zero, as a reminder nobody filled in would.
struct ReminderFields
{
    QString description = {};
    QTime at = {};
    QDate start = {};
    qint32 frequency = FreqOnce;
    // Forever: repeats with no end date.
    bool noEndDate = true;
    QDate until = {};
    bool deleteAfterLast = false;
    bool enabled = true;
    // Unset: "text of " and the description.
    std::optional<QString> popupText = {};
};

TAlarmInfo makeReminder(const ReminderFields &fields);
std::unique_ptr<TAlarmInfo> newReminder(const ReminderFields &fields);

// A daily reminder at 9:00 from 20 March 2001, its popup text "Text of " and the description.
std::unique_ptr<TAlarmInfo> dailyAtNine(const QString &description, bool enabled = true);

// The locale the start-up tests pin.
inline QLocale pinnedLocale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// The data file's texts in the pinned locale, in 2001.
DataFileFormat pinnedFormat();

} // namespace kestrin::test
