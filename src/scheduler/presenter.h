/*
 * Blocks each Show call until its popup closes, while nested calls started from that popup's event
 * loop raise the shared open count.
 */
#pragma once

#include "alarmpresenter.h"
#include "appstate.h"
#include "regionalsettings.h"

class QWidget;

namespace kestrin {

class SoundPlayer;
class Shell;

// Presents reminders with the real popup (TfrmAlarmEvent): sound, file, modal popup.
class PopupPresenter final : public AlarmPresenter
{
public:
    PopupPresenter(AppState &state, SoundPlayer &sound, Shell &shell, QWidget *owner,
                   const RegionalSettings &regional);
    void ShowAlarm(int index, bool allowAgain) override;
    bool ShowRemindAgain(int index, bool allowAgain) override;
    void ShowCopy(const TAlarmInfo &copy) override;
    int OpenPopups() const override { return m_open; }

private:
    // Borrowed, not owned: the state, sound player and shell must outlive the presenter.
    AppState &m_state;
    SoundPlayer &m_sound;
    Shell &m_shell;
    QWidget *m_owner;
    RegionalSettings m_regional;
    int m_open = 0;
};

} // namespace kestrin
