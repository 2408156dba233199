// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/datetimevalue.h"

#include <QString>
#include <array>
#include <cstddef>
#include <memory>

namespace kestrin {

// Defined by the calendar: a reminder's UID, rule, exceptions and warnings (calendar/schedule.h).
class Schedule;

// Longest description a reminder keeps; longer texts are cut to this many characters.
constexpr int MaxDescriptionLength = 64;

// A text that keeps at most N characters of whatever is stored into it.
template <int N> class BoundedText
{
public:
    BoundedText() = default;
    BoundedText(const QString &text) : m_text(text.left(N)) {}
    BoundedText(const char *text) : BoundedText(QString::fromUtf8(text)) {}
    BoundedText(QString &&text) : m_text(text.size() > N ? text.left(N) : std::move(text)) {}
    BoundedText &operator=(const QString &text)
    {
        m_text = text.left(N);
        return *this;
    }
    BoundedText &operator=(QString &&text)
    {
        m_text = text.size() > N ? text.left(N) : std::move(text);
        return *this;
    }
    operator const QString &() const { return m_text; }
    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    int length() const { return static_cast<int>(m_text.size()); }
    friend bool operator==(const BoundedText &a, const BoundedText &b) = default;

private:
    QString m_text;
};

enum Frequency : qint32
{
    FreqOnce = 0,
    FreqDaily = 1,
    FreqWeekly = 2,
    FreqMonthly = 3,
    FreqAnnually = 4,
};

constexpr int FrequencyCount = 5;

// The frequency names, indexed by code.
inline const std::array<QString, FrequencyCount> &FrequencyNames()
{
    static const std::array<QString, FrequencyCount> names = {
        QStringLiteral("Once"), QStringLiteral("Daily"), QStringLiteral("Weekly"),
        QStringLiteral("Monthly"), QStringLiteral("Annually")};
    return names;
}

inline bool isValidFrequency(qint32 code)
{
    return code >= 0 && code < FrequencyCount;
}

// The name of a frequency code; a code no version of the program writes (only a damaged file
// carries one) gets a readable placeholder instead of a read outside the table.
inline QString FrequencyName(qint32 code)
{
    if (isValidFrequency(code))
        return FrequencyNames()[static_cast<size_t>(code)];
    return QStringLiteral("(unknown: %1)").arg(code);
}

// The reminder record. A new reminder has every text empty, every date-time value 0,
// Frequency 0 (Once) and every flag false.
class TAlarmInfo
{
public:
    BoundedText<MaxDescriptionLength> Description;
    TDateTime AlarmTime = 0.0;
    TDateTime StartDate = 0.0;
    qint32 Frequency = FreqOnce;
    bool Forever = false;
    TDateTime UntilDate = 0.0;
    QString PopupText;
    QString SoundFile;
    QString ExecFile;
    bool DeleteAfterLast = false;
    bool LoopSound = false;
    bool Enabled = false;

    // What the reminder has beyond these twelve fields: its UID and, where it has them, a rule
    // beyond the five kinds and warnings. Never written to the data file; the calendar side file
    // keeps it. Shared and immutable, so every copy of the reminder carries the same one, and
    // two reminders compare equal only when they hold the same schedule object.
    std::shared_ptr<const Schedule> schedule;

    friend bool operator==(const TAlarmInfo &, const TAlarmInfo &) = default;

    // A list holds up to millions of reminders: they are made in blocks of their own, without a
    // heap header each, and one released is made again in its place.
    static void *operator new(std::size_t size);
    static void operator delete(void *pointer, std::size_t size) noexcept;
    // In place, as containers make them.
    static void *operator new(std::size_t, void *place) noexcept { return place; }
    static void operator delete(void *, void *) noexcept {}
};

} // namespace kestrin
