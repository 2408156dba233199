// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/mainwindow.h"
#include "commands/remindercommands.h"

namespace kestrin {

// The window's list as a command's target, saved and shown again as every change is: for the
// requests from outside and for the window's own menu commands that go through the command
// layer (Import, Export).
class WindowTarget final : public CommandTarget
{
public:
    explicit WindowTarget(TfrmMain &window) : m_window(window) {}
    TAlarmList &reminders() override { return m_window.state().alarms; }
    QString saveChange() override { return m_window.saveRequestedChange(); }
    void changeUndone() override { m_window.showListAsItIs(); }
    bool show() override
    {
        m_window.pmiRestoreClick();
        return true;
    }

private:
    TfrmMain &m_window;
};

} // namespace kestrin
