// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/keycollator.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrin {

// Reading or removing at a position the list does not have.
class ListIndexError : public std::out_of_range
{
public:
    explicit ListIndexError(int index);
    int index() const { return m_index; }

private:
    int m_index;
};

// Numbers no two states of any lists share: see TSortedList::version().
inline quint64 nextListVersion()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

// An ordered container of (key, owned item) entries, always in ascending key order, at most one
// entry per key. Adding under a key already present keeps that entry's key text and position and
// replaces (and releases) its item. Serves both the reminder list and the remind-again list.
//
// Items are read through at() and changed through edit(), so that the list knows what changed:
// version() changes with every change of the entries or of an item, and the entries added or
// edited since the last markSettled() are marked, for settle() to look at again. An entry that is
// not marked holds a key that its item gave it and that is in order with its neighbours'.
template <class T> class TSortedList
{
public:
    explicit TSortedList(KeyCollator collator = KeyCollator()) : m_collator(std::move(collator)) {}
    // The same list as long as it exists: no other list has this number.
    quint64 serial() const { return m_serial; }
    TSortedList(const TSortedList &) = delete;
    TSortedList &operator=(const TSortedList &) = delete;

    int Count() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    const T *at(int index) const { return entry(index).item.get(); }
    // The item at index, to be changed: the entry is marked as changed.
    T *edit(int index)
    {
        T *item = entry(index).item.get();
        mark(index);
        changed();
        return item;
    }
    // The item at index, for a change to what neither its key nor the data file holds (the
    // schedule kept beside it): version() changes, the entry is not marked for settle().
    T *editAside(int index)
    {
        changed();
        return entry(index).item.get();
    }
    const QString &keyAt(int index) const { return entry(index).key; }

    // Inserts by a halving search, one key comparison per step. Returns the entry's position.
    // A key that sorts after the last entry (a saved file arrives in order) is appended after a
    // single comparison; the halving search would end at the same position.
    int Add(const QString &key, std::unique_ptr<T> item)
    {
        changed();
        if (!m_entries.empty() && m_collator.compare(m_entries.back().key, key) < 0) {
            m_entries.push_back(Entry{key, std::move(item)});
            mark(Count() - 1);
            return Count() - 1;
        }
        bool present = false;
        const int pos = search(key, present);
        if (present) {
            m_entries[static_cast<size_t>(pos)].item = std::move(item);
        } else {
            m_entries.insert(m_entries.begin() + pos, Entry{key, std::move(item)});
            shiftMarks(pos, 1);
        }
        mark(pos);
        return pos;
    }

    // An entry as AddAll takes them.
    struct Entry
    {
        QString key;
        std::unique_ptr<T> item;
    };

    // Adds every (key, item) in turn, with the result that Add would give for each in that order:
    // an equal key later in the sequence replaces the item and keeps the first key text. Into an
    // empty list the items are sorted once instead of being inserted one by one, which moves the
    // entries behind each insertion: a file of 100,000 reminders in reverse order took seconds.
    // settled: each key is the one its item gives, as settle() would make it; when they also come
    // in ascending order, the entries are not marked as changed. Returns whether the entries now
    // are the items in the order given (into an empty list, in ascending order).
    bool AddAll(std::vector<Entry> items, bool settled = false)
    {
        if (!m_entries.empty()) {
            for (Entry &e : items)
                Add(e.key, std::move(e.item));
            return false;
        }
        changed();
        const auto less = [this](const Entry &a, const Entry &b) {
            return m_collator.compare(a.key, b.key) < 0;
        };
        bool ascending = true;
        for (size_t i = 1; i < items.size() && ascending; ++i)
            ascending = less(items[i - 1], items[i]);
        if (ascending) {
            // Taken over as they are: no second vector of a million entries.
            m_entries = std::move(items);
        } else {
            std::stable_sort(items.begin(), items.end(), less);
            m_entries.reserve(items.size());
            for (Entry &e : items) {
                if (!m_entries.empty() && m_collator.compare(m_entries.back().key, e.key) == 0)
                    m_entries.back().item = std::move(e.item);
                else
                    m_entries.push_back(std::move(e));
            }
        }
        m_allMarked = !(settled && ascending) && !m_entries.empty();
        return ascending;
    }

    void AddAll(std::vector<std::pair<QString, std::unique_ptr<T>>> items)
    {
        std::vector<Entry> entries;
        entries.reserve(items.size());
        for (auto &[key, item] : items)
            entries.push_back(Entry{std::move(key), std::move(item)});
        AddAll(std::move(entries));
    }

    void Remove(int index) { Take(index); }

    // Removes the entry at index and hands its item to the caller.
    std::unique_ptr<T> Take(int index)
    {
        entry(index);
        changed();
        auto it = m_entries.begin() + index;
        std::unique_ptr<T> item = std::move(it->item);
        m_entries.erase(it);
        unmark(index);
        if (m_entries.empty())
            m_allMarked = false;
        return item;
    }

    void Empty()
    {
        changed();
        m_entries.clear();
        m_marked.clear();
        m_allMarked = false;
    }

    // Empties the list without releasing its items: for a process about to end, which gives all
    // of its memory back at once (releasing a million reminders one by one takes a second).
    // A build that looks for leaks releases them as Empty() does.
    void abandon()
    {
#if defined(__SANITIZE_ADDRESS__)
        Empty();
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        Empty();
#else
        abandonEntries();
#endif
#else
        abandonEntries();
#endif
    }

    // Position of the entry holding exactly this object, or -1.
    int IndexOf(const T *item) const
    {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].item.get() == item)
                return static_cast<int>(i);
        return -1;
    }

    // Position of the entry whose key equals key (case ignored), or -1.
    int Find(const QString &key) const
    {
        bool present = false;
        const int pos = search(key, present);
        return present ? pos : -1;
    }

    // The first position whose key sorts after key; Count() when there is none.
    int UpperBound(const QString &key) const
    {
        bool present = false;
        const int pos = search(key, present);
        return present ? pos + 1 : pos;
    }

    const KeyCollator &collator() const
    {
        return m_collator;
    }

    // Changes with every change of the entries and of an item changed through edit(); no other
    // state of this list or of any other list has the same number, so it tells a list's state
    // apart from every state it had or another list has.
    quint64 version() const
    {
        return m_version;
    }

    // The positions of the entries added or edited since the last markSettled(), in ascending
    // order; every position when allMarked().
    bool allMarked() const
    {
        return m_allMarked;
    }
    const std::vector<int> &markedPositions() const
    {
        return m_marked;
    }
    bool anyMarked() const
    {
        return m_allMarked || !m_marked.empty();
    }
    void markAll()
    {
        if (!m_entries.empty())
            m_allMarked = true;
        m_marked.clear();
    }
    void markSettled()
    {
        m_allMarked = false;
        m_marked.clear();
    }

    // Gives every entry marked as changed the key keyOf(item), and brings the list to what AddAll
    // of all its items, each under keyOf(item), in their order now, would give in an empty list:
    // entries whose keys now compare equal become one (the key of the first, the item of the
    // last), and every entry is in order. The entries not marked must hold their keyOf(item)
    // already, in order; only the marked ones are compared with their neighbours. Returns whether
    // entries became one. Afterwards only such an entry whose key is not keyOf(item) (the keys
    // differed in letter case) is marked: settled again, it takes its item's key.
    template <class KeyOf> bool settle(KeyOf keyOf)
    {
        if (!anyMarked())
            return false;
        changed();
        if (m_allMarked || m_marked.size() * 8 > m_entries.size())
            return settleAll(keyOf);
        bool inOrder = true;
        for (const int p : m_marked)
            m_entries[static_cast<size_t>(p)].key = keyOf(*m_entries[static_cast<size_t>(p)].item);
        for (const int p : m_marked) {
            const size_t at = static_cast<size_t>(p);
            if ((at > 0 && m_collator.compare(m_entries[at - 1].key, m_entries[at].key) >= 0) ||
                (at + 1 < m_entries.size() &&
                 m_collator.compare(m_entries[at].key, m_entries[at + 1].key) >= 0)) {
                inOrder = false;
                break;
            }
        }
        if (inOrder) {
            markSettled();
            return false;
        }
        const bool merged = settleMoved();
        if (merged)
            markOtherKeys(keyOf);
        return merged;
    }

private:
    const Entry &entry(int index) const
    {
        if (index < 0 || index >= Count())
            throw ListIndexError(index);
        return m_entries[static_cast<size_t>(index)];
    }

    int search(const QString &key, bool &present) const
    {
        int low = 0;
        int high = Count() - 1;
        present = false;
        while (low <= high) {
            const int middle = (low + high) / 2;
            const int c = m_collator.compare(m_entries[static_cast<size_t>(middle)].key, key);
            if (c < 0) {
                low = middle + 1;
            } else {
                high = middle - 1;
                if (c == 0) {
                    present = true;
                    low = middle;
                }
            }
        }
        return low;
    }

    void mark(int index)
    {
        if (m_allMarked)
            return;
        // Past a few, every entry is looked at again anyway (settle): no list of positions as
        // long as the list.
        if (m_marked.size() >= 64 && m_marked.size() * 8 > m_entries.size()) {
            markAll();
            return;
        }
        const auto it = std::lower_bound(m_marked.begin(), m_marked.end(), index);
        if (it == m_marked.end() || *it != index)
            m_marked.insert(it, index);
    }
    // An entry went in at index (by = 1): the marked positions behind it move back.
    void shiftMarks(int index, int by)
    {
        for (int &p : m_marked)
            if (p >= index)
                p += by;
    }
    // The entry at index went: its mark goes, the ones behind it move forward.
    void unmark(int index)
    {
        const auto it = std::lower_bound(m_marked.begin(), m_marked.end(), index);
        if (it != m_marked.end() && *it == index)
            m_marked.erase(it);
        shiftMarks(index + 1, -1);
    }

    void abandonEntries()
    {
        // Moved into storage that is never released; the items in it live until the end.
        auto *kept = new std::vector<Entry>(std::move(m_entries));
        Q_UNUSED(kept);
        m_entries = std::vector<Entry>();
        Empty();
    }

    // Every entry again, as a load of the items in their order would take them.
    template <class KeyOf> bool settleAll(KeyOf keyOf)
    {
        std::vector<Entry> items = std::move(m_entries);
        for (Entry &e : items)
            e.key = keyOf(*e.item);
        const size_t before = items.size();
        m_entries = std::vector<Entry>();
        m_marked.clear();
        m_allMarked = false;
        AddAll(std::move(items));
        markSettled();
        const bool merged = m_entries.size() != before;
        if (merged)
            markOtherKeys(keyOf);
        return merged;
    }

    // Marks the entries whose key is not the one their item gives.
    template <class KeyOf> void markOtherKeys(KeyOf keyOf)
    {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].key != keyOf(*m_entries[i].item))
                mark(static_cast<int>(i));
    }

    // Some marked entries are out of order, or meet another's key. The others are in order and
    // their keys all differ, so every key of the result holds at most one of them: the marked
    // entries are taken out and put in again one by one, in the order they had, each either as a
    // new entry or into the one of its key. An entry that several items meet in keeps the key of
    // the one that came first and the item of the one that came last, as a load keeps them.
    bool settleMoved()
    {
        struct Moved
        {
            int position;
            Entry entry;
        };
        std::vector<Moved> moved;
        moved.reserve(m_marked.size());
        std::vector<Entry> kept;
        std::vector<int> first, last; // the first and last position of what each entry holds
        kept.reserve(m_entries.size());
        first.reserve(m_entries.size());
        last.reserve(m_entries.size());
        size_t next = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (next < m_marked.size() && m_marked[next] == static_cast<int>(i)) {
                moved.push_back({static_cast<int>(i), std::move(m_entries[i])});
                ++next;
                continue;
            }
            kept.push_back(std::move(m_entries[i]));
            first.push_back(static_cast<int>(i));
            last.push_back(static_cast<int>(i));
        }
        m_entries = std::move(kept);
        m_marked.clear();
        m_allMarked = false;
        bool merged = false;
        for (Moved &m : moved) {
            bool present = false;
            const int pos = search(m.entry.key, present);
            const size_t at = static_cast<size_t>(pos);
            if (!present) {
                m_entries.insert(m_entries.begin() + pos, std::move(m.entry));
                first.insert(first.begin() + pos, m.position);
                last.insert(last.begin() + pos, m.position);
                continue;
            }
            merged = true;
            if (m.position < first[at]) {
                m_entries[at].key = std::move(m.entry.key);
                first[at] = m.position;
            }
            if (m.position > last[at]) {
                m_entries[at].item = std::move(m.entry.item);
                last[at] = m.position;
            }
        }
        return merged;
    }

    void changed()
    {
        m_version = nextListVersion();
    }

    KeyCollator m_collator;
    std::vector<Entry> m_entries;
    std::vector<int> m_marked; // ascending
    bool m_allMarked = false;
    quint64 m_serial = nextListVersion();
    quint64 m_version = nextListVersion();
};

} // namespace kestrin
