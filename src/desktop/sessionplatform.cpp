// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/sessionplatform.h"

#include "desktop/x11display.h"

namespace kestrin {

namespace {

// Read the way Qt reads them: an empty QT_QPA_PLATFORM counts for nothing, and "-platform" (or
// "--platform") counts only with a name after it.
bool userNamedPlatform(const QProcessEnvironment &environment, const QStringList &arguments)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return true;
    // Starts past the program name and stops before the last argument, since a name must follow:
    // with two arguments, the second being "-platform", 1 + 1 < 2 is false and nothing counts.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("-platform") || arg == QLatin1String("--platform"))
            return true;
    }
    return false;
}

} // namespace

QString sessionPlatform(const QProcessEnvironment &environment, const QStringList &arguments,
                        const std::function<bool(const QString &display)> &x11Reachable)
{
    // The same test Qt makes before it prefers its Wayland plugin.
    const bool wayland =
        environment.contains(QStringLiteral("WAYLAND_DISPLAY")) ||
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    // A WAYLAND_DISPLAY that is set but empty still counts as Wayland here.
    if (!wayland || userNamedPlatform(environment, arguments))
        return {};
    const QString display = environment.value(QStringLiteral("DISPLAY"));
    // Calling an empty std::function would throw, so it is tested before the display is probed.
    if (display.isEmpty() || !x11Reachable || !x11Reachable(display))
        return {};
    return QStringLiteral("xcb");
}

QString sessionPlatform(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return sessionPlatform(QProcessEnvironment::systemEnvironment(), arguments,
                           x11DisplayReachable);
}

// m_argv points into the two byte arrays and the caller's argv, so the arrays must stay unmodified
// and argv must outlive this object.
ApplicationArguments::ApplicationArguments(int argc, char **argv, const QString &platform)
    : m_platform(platform.toLocal8Bit())
{
    for (int i = 0; i < argc; ++i) {
        m_argv.push_back(argv[i]);
        // With platform "xcb", {prog, file} becomes {prog, -platform, xcb, file} and argc 4; an
        // argc of 0 gets no option.
        if (i == 0 && !m_platform.isEmpty()) {
            m_argv.push_back(m_platformOption.data());
            m_argv.push_back(m_platform.data());
        }
    }
    // Counted before the closing null is added, so argv[argc] is null as in main().
    m_argc = static_cast<int>(m_argv.size());
    m_argv.push_back(nullptr);
}

} // namespace kestrin
