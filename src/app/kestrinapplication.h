// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <functional>

namespace kestrin {

// The application object. Whatever escapes an event handler (window events, commands, timer
// ticks) is caught here and handed to the failure handler instead of ending the program.
class KestrinApplication final : public QApplication
{
    Q_OBJECT
public:
    using FailureHandler = std::function<void(const QString &message)>;

    KestrinApplication(int &argc, char **argv);
    void setFailureHandler(FailureHandler handler) { m_failureHandler = std::move(handler); }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    void fail(const QString &message);

    FailureHandler m_failureHandler;
};

// The program entry: sets up the application, creates the main window and runs the event loop.
int runKestrin(int argc, char *argv[]);

} // namespace kestrin
