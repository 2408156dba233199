// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/signalwatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kestrin {

namespace {

int pipeFds[2] = {-1, -1};
constexpr int WatchedSignals[] = {SIGTERM, SIGHUP, SIGINT};

void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    for (int sig : WatchedSignals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(sig, &action, nullptr) != 0)
            return;
    }
    // Past a file size limit a write then fails, and the save says so, instead of the signal's
    // default action ending the program with the changes unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    m_notifier = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
}

SignalWatcher::~SignalWatcher()
{
    // The loop has ended by now, so the time limit set after a signal is no longer needed.
    ::alarm(0);
    for (int sig : WatchedSignals)
        std::signal(sig, SIG_DFL);
}

void SignalWatcher::readPipe()
{
    unsigned char byte = 0;
    while (::read(pipeFds[0], &byte, 1) == 1) {
        emit terminationRequested(byte);
        // The save has run; should ending stall (a nested loop that does not give way), the
        // default action of SIGALRM ends the process.
        ::alarm(GraceSeconds);
    }
}

} // namespace kestrin
