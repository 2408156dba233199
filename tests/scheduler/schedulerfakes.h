#pragma once

#include "alarmpresenter.h"
#include "appstate.h"
#include "reminders.h"

#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kestrin::test {

inline std::unique_ptr<TAlarmInfo> makeAlarm(const QString &description, const QDate &start,
                                             const QTime &at, qint32 frequency = FreqOnce,
                                             bool deleteAfterLast = false, bool enabled = true)
{
    return newReminder({.description = description,
                        .at = at,
                        .start = start,
                        .frequency = frequency,
                        .until = start,
                        .deleteAfterLast = deleteAfterLast,
                        .enabled = enabled});
}

inline QStringList descriptions(const TAlarmList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.at(i)->Description;
    return out;
}

// Saving and reloading as the main window does: the list is written to a "file" and rebuilt from
// it with new objects. A failed save leaves the file as it was, so the reload restores it.
class FileChanges final : public ListChanges
{
public:
    explicit FileChanges(AppState &state) : m_state(state) { commit(); }

    void SaveAndRefresh() override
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

// Records the reminders it was shown, by description, and can run code while a popup is open,
// as the event loop of a modal popup would.
class ScriptedPresenter final : public AlarmPresenter
{
public:
    explicit ScriptedPresenter(AppState &state) : m_state(state) {}

    void ShowAlarm(int index, bool allowAgain) override
    {
        const QString d = m_state.alarms.at(index)->Description;
        shown << d;
        allowAgainSeen = allowAgainSeen && allowAgain;
        if (whileAlarmOpen)
            whileAlarmOpen(d);
    }

    bool ShowRemindAgain(int index, bool) override
    {
        TRemindAgain *entry = m_state.remindAgain.at(index);
        const QString d = entry->Reminder->Description;
        shownAgain << d;
        return whileAgainOpen ? whileAgainOpen(d, entry) : false;
    }

    void ShowCopy(const TAlarmInfo &copy) override { shownCopies << copy.Description; }
    int OpenPopups() const override { return openPopups; }

    QStringList shown;
    QStringList shownAgain;
    QStringList shownCopies;
    int openPopups = 0; // what OpenPopups() says
    bool allowAgainSeen = true;
    std::function<void(const QString &)> whileAlarmOpen;
    // Returns whether the popup closed with minutes chosen.
    std::function<bool(const QString &, TRemindAgain *)> whileAgainOpen;

private:
    AppState &m_state;
};

} // namespace kestrin::test
