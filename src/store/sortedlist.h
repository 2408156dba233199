// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/keycollator.h"

#include <QString>
#include <algorithm>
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

// An ordered container of (key, owned item) entries, always in ascending key order, at most one
// entry per key. Adding under a key already present keeps that entry's key text and position and
// replaces (and releases) its item. Serves both the reminder list and the remind-again list.
template <class T> class TSortedList
{
public:
    explicit TSortedList(KeyCollator collator = KeyCollator()) : m_collator(std::move(collator)) {}
    TSortedList(const TSortedList &) = delete;
    TSortedList &operator=(const TSortedList &) = delete;

    int Count() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    T *at(int index) const { return entry(index).item.get(); }
    const QString &keyAt(int index) const { return entry(index).key; }

    // Inserts by a halving search, one key comparison per step. Returns the entry's position.
    // A key that sorts after the last entry (a saved file arrives in order) is appended after a
    // single comparison; the halving search would end at the same position.
    int Add(const QString &key, std::unique_ptr<T> item)
    {
        if (!m_entries.empty() && m_collator.compare(m_entries.back().key, key) < 0) {
            m_entries.push_back(Entry{key, std::move(item)});
            return Count() - 1;
        }
        bool present = false;
        const int pos = search(key, present);
        if (present) {
            m_entries[static_cast<size_t>(pos)].item = std::move(item);
        } else {
            m_entries.insert(m_entries.begin() + pos, Entry{key, std::move(item)});
        }
        return pos;
    }

    // Adds every (key, item) in turn, with the result that Add would give for each in that order:
    // an equal key later in the sequence replaces the item and keeps the first key text. Into an
    // empty list the items are sorted once instead of being inserted one by one, which moves the
    // entries behind each insertion: a file of 100,000 reminders in reverse order took seconds.
    void AddAll(std::vector<std::pair<QString, std::unique_ptr<T>>> items)
    {
        if (!m_entries.empty()) {
            for (auto &[key, item] : items)
                Add(key, std::move(item));
            return;
        }
        const auto less = [this](const auto &a, const auto &b) {
            return m_collator.compare(a.first, b.first) < 0;
        };
        bool ascending = true;
        for (size_t i = 1; i < items.size() && ascending; ++i)
            ascending = less(items[i - 1], items[i]);
        if (!ascending)
            std::stable_sort(items.begin(), items.end(), less);
        m_entries.reserve(items.size());
        for (auto &[key, item] : items) {
            if (!ascending && !m_entries.empty() &&
                m_collator.compare(m_entries.back().key, key) == 0)
                m_entries.back().item = std::move(item);
            else
                m_entries.push_back(Entry{std::move(key), std::move(item)});
        }
    }

    void Remove(int index) { Take(index); }

    // Removes the entry at index and hands its item to the caller.
    std::unique_ptr<T> Take(int index)
    {
        entry(index);
        auto it = m_entries.begin() + index;
        std::unique_ptr<T> item = std::move(it->item);
        m_entries.erase(it);
        return item;
    }

    void Empty() { m_entries.clear(); }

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

    const KeyCollator &collator() const { return m_collator; }

private:
    struct Entry
    {
        QString key;
        std::unique_ptr<T> item;
    };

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

    KeyCollator m_collator;
    std::vector<Entry> m_entries;
};

} // namespace kestrin
