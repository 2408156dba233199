// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/remindercommands.h"

#include <QObject>
#include <QPointer>
#include <deque>

namespace kestrin {

class Clock;
class InstanceGuard;
class TfrmMain;

// The running program's end of the requests from outside: the command line's (through the
// instance hand-over) and other programs' (through the session bus). They wait until start-up
// has made the window, then run one at a time on its list, saved and shown as every change is;
// once the window has closed they are refused.
class RemoteControl final : public QObject, public CommandSink
{
    Q_OBJECT
public:
    explicit RemoteControl(const Clock &clock, QObject *parent = nullptr);
    ~RemoteControl() override;

    void submit(const CommandRequest &request, Reply reply,
                std::function<bool()> wanted = {}) override;
    // Requests that arrive through the hand-over socket.
    void listenTo(InstanceGuard &guard);
    // Start-up is over: what waits runs now.
    void setWindow(TfrmMain *window);
    // The program ends: what waits, and what comes, is refused.
    void windowGone();

private:
    struct Pending
    {
        CommandRequest request;
        Reply reply;
        std::function<bool()> wanted;
    };
    void runWaiting();

    const Clock &m_clock;
    QPointer<TfrmMain> m_window;
    std::deque<Pending> m_waiting;
    bool m_busy = false;
    bool m_gone = false;
};

} // namespace kestrin
