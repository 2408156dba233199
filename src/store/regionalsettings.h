// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <array>
#include <optional>

namespace kestrin {

// The user's regional formats as the data file, the list view and the popup use them. Derived
// from a QLocale once; core code takes a value of this type and never reads the locale itself.
struct RegionalSettings
{
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    bool twelveHour = false;
    bool hourLeadingZero = true;
    QString amDesignator = QStringLiteral("AM");
    QString pmDesignator = QStringLiteral("PM");
    bool designatorBeforeTime = false;
    std::array<QString, 7> dayNames;    // full names, Monday first (Qt::DayOfWeek - 1)
    std::array<QString, 12> monthNames; // full names, January first

    // English names, 24-hour clock, separators "/" and ":".
    static RegionalSettings defaults();
    static RegionalSettings fromLocale(const QLocale &locale);

    // "mm/dd/yyyy" with the date separator: month first, always.
    QString formatDate(const QDate &date) const;
    // The long time format: hours (leading zero as set), minutes, seconds, designator as set.
    QString formatTime(const QTime &time) const;
    // "dddd, mmmm dd, yyyy" with the day and month names.
    QString formatLongDate(const QDate &date) const;

    // Read a date text: month, day and optionally year; currentYear supplies the year when it is
    // missing and the century when it has fewer than three digits.
    std::optional<QDate> parseDate(const QString &text, int currentYear) const;
    // Read a time text: hours, optional minutes and seconds, an optional designator before or
    // after.
    std::optional<QTime> parseTime(const QString &text) const;

    friend bool operator==(const RegionalSettings &, const RegionalSettings &) = default;
};

} // namespace kestrin
