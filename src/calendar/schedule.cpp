// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/schedule.h"

#include "store/alarminfo.h"

#include <QUuid>
#include <algorithm>

namespace kestrin {

namespace {

// Sorted, without repeats and without what keep refuses; left alone (and not detached, which
// costs a copy even of an empty list) when it is so already, as nearly always.
template <typename T, typename Keep> void normalise(QList<T> &list, Keep keep)
{
    const QList<T> &read = list;
    const bool fine = std::all_of(read.begin(), read.end(), keep) &&
                      std::adjacent_find(read.begin(), read.end(), [](const T &a, const T &b) {
                          return !(a < b);
                      }) == read.end();
    if (fine)
        return;
    list.removeIf([&keep](const T &v) { return !keep(v); });
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace

Schedule::Schedule(Parts parts) : m_parts(std::move(parts))
{
    // An exception that is no reading of the clock excludes nothing, and could not be written.
    normalise(m_parts.exceptions, [](const WallTime &w) { return w.isValid(); });
    normalise(m_parts.warnings, [](int minutes) { return minutes > 0; });
    if (m_parts.stamp.isValid() && m_parts.stamp.timeSpec() != Qt::UTC)
        m_parts.stamp = m_parts.stamp.toUTC();
}

const QByteArray &Schedule::ruleText() const
{
    if (m_ruleText.isEmpty() && m_parts.rule)
        m_ruleText = m_parts.rule->toString().toLatin1();
    return m_ruleText;
}

std::shared_ptr<const Schedule> Schedule::make(Parts parts)
{
    return std::make_shared<const Schedule>(std::move(parts));
}

QString Schedule::newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::shared_ptr<const Schedule> Schedule::fresh(const QDateTime &nowUtc)
{
    Parts parts;
    parts.uid = newUid();
    // Whole seconds, as DTSTAMP keeps them, so that a stamp read back compares equal.
    parts.stamp = QDateTime::fromSecsSinceEpoch(nowUtc.toSecsSinceEpoch(), Qt::UTC);
    return make(std::move(parts));
}

bool Schedule::hasModel() const
{
    return m_parts.rule || !m_parts.exceptions.isEmpty() || !m_parts.warnings.isEmpty() ||
           !m_parts.kept.isEmpty();
}

std::shared_ptr<const Schedule> scheduleOf(const TAlarmInfo &alarm, const QDateTime &nowUtc)
{
    return alarm.schedule ? alarm.schedule : Schedule::fresh(nowUtc);
}

} // namespace kestrin
