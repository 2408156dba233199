// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kestrin {

// The Qt platform plugin to ask for, or empty to leave Qt its own choice. On a Wayland session
// with a reachable XWayland display this is "xcb": a native Wayland client can neither keep the
// popup on top nor centre a window. A platform the user names (QT_QPA_PLATFORM, -platform) wins.
// arguments is the command line with the program first; x11Reachable is asked only when the
// answer depends on it.
QString sessionPlatform(const QProcessEnvironment &environment, const QStringList &arguments,
                        const std::function<bool(const QString &display)> &x11Reachable);

// The same for this process: its environment, its command line and the real display.
QString sessionPlatform(int argc, char **argv);

// The command line for the application object: the program's own, with "-platform <name>" after
// the program's name when a platform is given. It outlives the application, which keeps argv.
class ApplicationArguments
{
public:
    ApplicationArguments(int argc, char **argv, const QString &platform);
    ApplicationArguments(const ApplicationArguments &) = delete;
    ApplicationArguments &operator=(const ApplicationArguments &) = delete;

    int &argc() { return m_argc; }
    char **argv() { return m_argv.data(); }

private:
    QByteArray m_platformOption = QByteArrayLiteral("-platform");
    QByteArray m_platform;
    int m_argc = 0;
    std::vector<char *> m_argv;
};

} // namespace kestrin
