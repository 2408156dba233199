// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"

#include <stdexcept>
#include <vector>

namespace kestrin::test {

// The two ways tests stand in for the main window's save-and-reload after a reminder changes.

// Saving and reloading as the main window does: the list is written to a "file" and rebuilt from
// it with new objects. A failed save leaves the file as it was, so the reload restores it.
class FileChanges final : public ListChanges
{
public:
    explicit FileChanges(AppState &state) : m_state(state) { commit(); }

    void saveAndRefresh() override
    {
        if (++saves > maxSaves)
            throw std::runtime_error("saved over and over: the walk is not moving on");
        if (!failSave)
            commit();
        m_state.alarms.Empty();
        for (const TAlarmInfo &a : m_file)
            addAlarm(m_state.alarms, std::make_unique<TAlarmInfo>(a));
    }

    // Takes the list as it is now as the file's contents.
    void commit()
    {
        m_file.clear();
        for (int i = 0; i < m_state.alarms.Count(); ++i)
            m_file.push_back(*m_state.alarms.at(i));
    }

    bool failSave = false;
    int saves = 0;
    int maxSaves = 50;

private:
    AppState &m_state;
    std::vector<TAlarmInfo> m_file;
};

// Save, then rebuild the list from the file with new objects, as the main window does.
class StoreChanges final : public ListChanges
{
public:
    explicit StoreChanges(AppState &state) : m_state(state) {}
    void saveAndRefresh() override
    {
        ++saves;
        m_state.store.SaveAlarms(m_state.alarms);
        m_state.store.LoadAlarms(m_state.alarms);
    }
    int saves = 0;

private:
    AppState &m_state;
};

} // namespace kestrin::test
