// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/listmerge.h"

#include <algorithm>
#include <cstring>

namespace kestrin {

namespace {

// Every load and save takes the prints of the whole list, so they are made eight bytes at a
// step; each step is one to one in the state, so inputs that differ in one word never meet.
// The prints are only compared within one run of the program.
class Print
{
public:
    void add(quint64 v)
    {
        m_h = (m_h ^ v) * 0x9e3779b97f4a7c15ULL;
        m_h ^= m_h >> 29;
    }
    void add(QStringView text)
    {
        add(quint64(text.size()));
        const char *at = reinterpret_cast<const char *>(text.data());
        size_t left = size_t(text.size()) * sizeof(QChar);
        for (; left >= 8; left -= 8, at += 8) {
            quint64 v;
            std::memcpy(&v, at, 8);
            add(v);
        }
        if (left) {
            quint64 v = 0;
            std::memcpy(&v, at, left);
            add(v);
        }
    }
    quint64 value() const { return m_h; }

private:
    quint64 m_h = 0x4b53544e31303030ULL;
};

} // namespace

quint64 alarmPrint(const TAlarmInfo &a)
{
    Print p;
    p.add(a.Description.text());
    // The file keeps the time in whole seconds and the dates as days.
    p.add(quint64(valueToMsecsOfDay(a.AlarmTime) / 1000));
    p.add(quint64(valueToDayNumber(a.StartDate)));
    p.add(quint64(valueToDayNumber(a.UntilDate)));
    p.add(quint64(quint32(a.Frequency)) | quint64(a.Forever) << 32 |
          quint64(a.DeleteAfterLast) << 33 | quint64(a.LoopSound) << 34 | quint64(a.Enabled) << 35);
    p.add(a.PopupText);
    p.add(a.SoundFile);
    p.add(a.ExecFile);
    return p.value();
}

ListPrints::ListPrints(const TAlarmList &list)
{
    m_entries.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        m_entries.emplace_back(list.keyAt(i), alarmPrint(*list.at(i)));
}

namespace {

struct Candidate
{
    std::unique_ptr<TAlarmInfo> alarm;
    bool ours = false;
};

// The three lists are each in ascending key order with one entry per key, so one walk through
// all three meets every key once, with its entry on each side that has one.
class Walk
{
public:
    Walk(const ListPrints &base, const TAlarmList &ours, const TAlarmList &theirs)
        : m_base(base), m_ours(ours), m_theirs(theirs), m_collator(ours.collator())
    {
    }

    MergeResult run()
    {
        while (m_b < m_base.Count() || m_o < m_ours.Count() || m_t < m_theirs.Count()) {
            const QString *key = nullptr;
            const auto lowest = [&](const QString *k) {
                if (k && (!key || compare(*k, *key) < 0))
                    key = k;
            };
            lowest(m_b < m_base.Count() ? &m_base.keyAt(m_b) : nullptr);
            lowest(m_o < m_ours.Count() ? &m_ours.keyAt(m_o) : nullptr);
            lowest(m_t < m_theirs.Count() ? &m_theirs.keyAt(m_t) : nullptr);
            const QString k = *key;
            const bool inBase = m_b < m_base.Count() && compare(m_base.keyAt(m_b), k) == 0;
            const bool inOurs = m_o < m_ours.Count() && compare(m_ours.keyAt(m_o), k) == 0;
            const bool inTheirs = m_t < m_theirs.Count() && compare(m_theirs.keyAt(m_t), k) == 0;
            decide(k, inBase ? std::optional<quint64>(m_base.printAt(m_b)) : std::nullopt,
                   inOurs ? m_ours.at(m_o) : nullptr, inTheirs ? m_theirs.at(m_t) : nullptr);
            m_b += inBase;
            m_o += inOurs;
            m_t += inTheirs;
        }
        finish();
        return std::move(m_result);
    }

private:
    // Equal texts are equal keys without asking the collation, which is slow.
    int compare(const QString &a, const QString &b) const
    {
        return a == b ? 0 : m_collator.compare(a, b);
    }

    void take(const TAlarmInfo &alarm, bool ours)
    {
        // Keyed by its description again, it may move: see finish().
        if (alarm.Description.text() != *m_key)
            m_moved = true;
        m_candidates.push_back({std::make_unique<TAlarmInfo>(alarm), ours});
    }

    void conflict(MergeConflict::Kind kind, const TAlarmInfo &named, const TAlarmInfo *other)
    {
        m_result.conflicts.push_back(
            {kind, named.Description.text(),
             other ? std::optional<TAlarmInfo>(*other) : std::optional<TAlarmInfo>()});
    }

    void decide(const QString &key, std::optional<quint64> base, const TAlarmInfo *ours,
                const TAlarmInfo *theirs)
    {
        m_key = &key;
        const std::optional<quint64> o = ours ? std::optional(alarmPrint(*ours)) : std::nullopt;
        const std::optional<quint64> t = theirs ? std::optional(alarmPrint(*theirs)) : std::nullopt;
        if (ours && theirs) {
            if (*o == *t || o == base) {
                take(*theirs, false);
            } else if (t == base) {
                take(*ours, true);
                m_result.keptOwn = true;
            } else {
                take(*ours, true);
                m_result.keptOwn = true;
                conflict(base ? MergeConflict::Kind::ChangedOnBoth
                              : MergeConflict::Kind::AddedOnBoth,
                         *ours, theirs);
            }
        } else if (ours) {
            if (!base) {
                take(*ours, true); // added here
                m_result.keptOwn = true;
            } else if (o != base) {
                take(*ours, true);
                m_result.keptOwn = true;
                conflict(MergeConflict::Kind::ChangedHereRemovedThere, *ours, nullptr);
            }
            // else removed there and unchanged here: it goes
        } else if (theirs) {
            if (!base) {
                take(*theirs, false); // added there
            } else {
                m_result.keptOwn = true; // removed here, and it stays removed
                if (t != base)
                    conflict(MergeConflict::Kind::RemovedHereChangedThere, *theirs, theirs);
            }
        }
    }

    // Reminders are matched by key, but the merged list is keyed by description: a reminder of
    // ours renamed and not yet read back may now meet one of theirs. Ours wins there too.
    void finish()
    {
        const auto less = [this](const Candidate &a, const Candidate &b) {
            return compare(a.alarm->Description, b.alarm->Description) < 0;
        };
        m_result.alarms.reserve(m_candidates.size());
        // Taken in key order, they are in order unless one was renamed since it was keyed.
        if (!m_moved) {
            for (Candidate &c : m_candidates)
                m_result.alarms.push_back(std::move(c.alarm));
            return;
        }
        std::stable_sort(m_candidates.begin(), m_candidates.end(), less);
        for (size_t i = 0; i < m_candidates.size();) {
            size_t end = i + 1;
            while (end < m_candidates.size() && !less(m_candidates[i], m_candidates[end]))
                ++end;
            // Of ours the later one stays, as a reload of the saved list would keep it.
            size_t kept = end - 1;
            for (size_t j = i; j < end; ++j)
                if (m_candidates[j].ours)
                    kept = j;
            for (size_t j = i; j < end; ++j) {
                if (j != kept && !m_candidates[j].ours) {
                    m_result.keptOwn = true;
                    conflict(MergeConflict::Kind::AddedOnBoth, *m_candidates[kept].alarm,
                             m_candidates[j].alarm.get());
                }
            }
            m_result.alarms.push_back(std::move(m_candidates[kept].alarm));
            i = end;
        }
    }

    const ListPrints &m_base;
    const TAlarmList &m_ours;
    const TAlarmList &m_theirs;
    const KeyCollator &m_collator;
    int m_b = 0;
    int m_o = 0;
    int m_t = 0;
    const QString *m_key = nullptr; // of the entries being decided
    bool m_moved = false;
    std::vector<Candidate> m_candidates;
    MergeResult m_result;
};

} // namespace

MergeResult mergeAlarms(const ListPrints &base, const TAlarmList &ours, const TAlarmList &theirs)
{
    return Walk(base, ours, theirs).run();
}

} // namespace kestrin
