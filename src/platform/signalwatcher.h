// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace kestrin {

// Turns SIGTERM, SIGHUP and SIGINT into a Qt signal on the event loop, so the program can save
// before it ends (a log-off or a shutdown sends one of them). The handler only writes the
// signal's number into a pipe; all the work happens on the event loop.
class SignalWatcher final : public QObject
{
    Q_OBJECT
public:
    // Seconds the program may take to end after a signal before the process ends regardless.
    static constexpr unsigned GraceSeconds = 5;

    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kestrin
