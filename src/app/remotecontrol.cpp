// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/remotecontrol.h"

#include "app/mainwindow.h"
#include "app/synccontroller.h"
#include "app/windowtarget.h"
#include "desktop/instanceguard.h"
#include "platform/clock.h"
#include "store/codepage.h"

namespace kestrin {

namespace {

// Takes command requests, queues them and runs them one at a time against the main window,
// answering through the callback that came with each. listenTo turns bytes from the instance guard
// into requests for submit, and runWaiting drains the queue. Requests that arrive before setWindow
// has supplied a window stay queued until it does. After windowGone nothing more is run: what
// still waits, and what is submitted later, gets the closing reply.
CommandReply closing()
{
    return CommandReply::failed(CommandStatus::Failed, QStringLiteral("Kestrin is closing."));
}

} // namespace

RemoteControl::RemoteControl(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
}

RemoteControl::~RemoteControl()
{
    windowGone();
}

void RemoteControl::listenTo(InstanceGuard &guard)
{
    connect(&guard, &InstanceGuard::requestReceived, this,
            [this](const QByteArray &bytes, const InstanceGuard::Reply &reply,
                   const InstanceGuard::StillWanted &wanted) {
                QString error;
                const std::optional<CommandRequest> request = requestFromBytes(bytes, error);
                if (!request) {
                    reply(
                        replyToBytes(CommandReply::failed(CommandStatus::InvalidArgument, error)));
                    return;
                }
                // The lambda keeps its own copy of reply, because the answer may come long after
                // this handler has returned, when the request is queued or is a sync.
                submit(
                    *request, [reply](const CommandReply &r) { reply(replyToBytes(r)); }, wanted);
            });
}

void RemoteControl::submit(const CommandRequest &request, Reply reply, std::function<bool()> wanted)
{
    if (m_gone) {
        reply(closing());
        return;
    }
    m_waiting.push_back({request, std::move(reply), std::move(wanted)});
    runWaiting();
}

void RemoteControl::setWindow(TfrmMain *window)
{
    m_window = window;
    runWaiting();
}

void RemoteControl::windowGone()
{
    // Set before the queue is emptied, so a request submitted from inside one of these replies is
    // refused at once and not queued again.
    m_gone = true;
    m_window.clear();
    while (!m_waiting.empty()) {
        const Pending pending = std::move(m_waiting.front());
        m_waiting.pop_front();
        pending.reply(closing());
    }
}

void RemoteControl::runWaiting()
{
    // One at a time: a request that arrives while another runs (inside a window's event loop)
    // waits for it.
    if (m_busy)
        return;
    m_busy = true;
    while (m_window && !m_waiting.empty()) {
        // Taken off the queue before it runs, so a nested call that changes m_waiting cannot touch
        // the request in hand.
        const Pending pending = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (pending.wanted && !pending.wanted())
            continue; // its sender gave up waiting: it is not run behind its back
        // The window can be on its way out before windowGone is called; requests reaching it then
        // get the same answer.
        if (m_window->isClosed() || m_window->endRequested()) {
            pending.reply(closing());
            continue;
        }
        if (pending.request.kind == CommandKind::Sync) {
            // Answered when the sync is over; the next request need not wait for the network.
            m_window->runSync([reply = pending.reply](const QString &error) {
                reply(error.isEmpty() ? CommandReply{}
                                      : CommandReply::failed(CommandStatus::Failed, error));
            });
            continue;
        }
        WindowTarget target(*m_window);
        // The clock is read when the command runs, not when it was submitted, so time spent in the
        // queue counts.
        CommandReply reply =
            runCommand(pending.request, target, m_clock.now(), codePageForLocale(QLocale()));
        if (pending.request.kind == CommandKind::List && reply.ok() && m_window->syncController())
            m_window->syncController()->markList(reply);
        pending.reply(reply);
    }
    m_busy = false;
}

} // namespace kestrin
