// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"
#include "store/codepage.h"

#include <functional>

class QWidget;

namespace kestrin {

class Clock;
class Prompter;

// The reminder commands Add, Edit, Remove and Preview. The main window's handlers call these
// with the list view's selection; selectedRow is asked again after any modal box, since a tick
// inside it may have rebuilt the rows.
class ReminderCommands
{
public:
    ReminderCommands(AppState &state, const Clock &clock, Prompter &prompter,
                     AlarmPresenter &presenter, ListChanges &changes, QWidget *owner,
                     CodePage codePage, std::function<int()> selectedRow);
    void add();
    void edit();
    void remove();
    void preview();

private:
    // The selected row, or -1 when none is selected or it lies outside the list.
    int selectedPosition() const;

    AppState &m_state;
    const Clock &m_clock;
    Prompter &m_prompter;
    AlarmPresenter &m_presenter;
    ListChanges &m_changes;
    QWidget *m_owner;
    CodePage m_codePage;
    std::function<int()> m_selectedRow;
};

} // namespace kestrin
