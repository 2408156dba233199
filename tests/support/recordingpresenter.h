// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"

#include <QStringList>
#include <functional>

namespace kestrin::test {

// Presents nothing: records what it was asked to present, by description, and runs whileOpen
// while each "popup" is open, as the event loop of a modal popup would run nested ticks.
class RecordingPresenter final : public AlarmPresenter
{
public:
    enum class Kind
    {
        Alarm,       // ShowAlarm
        RemindAgain, // ShowRemindAgain
        Copy,        // showCopy
        Warning,     // ShowWarning
    };
    struct Popup
    {
        Kind kind;
        QString description;
        bool allowAgain;
        // The remind-again entry shown; null for the other kinds.
        const TRemindAgain *entry;
    };

    // state: the lists the indexes point into.
    explicit RecordingPresenter(AppState &state) : state(&state) {}
    // The lists are set later (a window's own, once it exists).
    RecordingPresenter() = default;

    void ShowAlarm(int index, bool allowAgain) override;
    bool ShowRemindAgain(int index, bool allowAgain) override;
    void showCopy(const TAlarmInfo &copy) override;
    void ShowWarning(int index, int minutesBefore, const QDateTime &occurrence) override;
    int openPopups() const override { return popupsOpen; }

    AppState *state = nullptr;
    QStringList shown;       // by ShowAlarm
    QStringList shownAgain;  // by ShowRemindAgain
    QStringList shownCopies; // by showCopy
    // By ShowWarning: "Dentist in 15 at 2026-06-01 09:15" (the occurrence, local time).
    QStringList warnings;
    // Whether every ShowAlarm allowed a remind-again.
    bool allowAgainSeen = true;
    // What openPopups() says.
    int popupsOpen = 0;
    // Runs while each popup is open. For a remind-again popup, true means it was closed with a
    // number of minutes chosen (and the callback has re-armed the entry); otherwise ignored.
    std::function<bool(const Popup &)> whileOpen;
};

} // namespace kestrin::test
