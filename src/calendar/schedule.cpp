// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/schedule.h"

#include "store/alarminfo.h"

#include <QUuid>
#include <algorithm>

namespace kestrin {

Schedule::Schedule(Parts parts) : m_parts(std::move(parts))
{
    auto &e = m_parts.exceptions;
    // An exception that is no reading of the clock excludes nothing, and could not be written.
    e.removeIf([](const WallTime &w) { return !w.isValid(); });
    std::sort(e.begin(), e.end());
    e.erase(std::unique(e.begin(), e.end()), e.end());
    auto &w = m_parts.warnings;
    w.removeIf([](int minutes) { return minutes <= 0; });
    std::sort(w.begin(), w.end());
    w.erase(std::unique(w.begin(), w.end()), w.end());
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
