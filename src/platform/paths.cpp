// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kestrin {

// Works out where the program's files belong, from environment variables, the running executable
// and a user setting. xdgDirectory supplies the base that configDirectory extends and
// registryFilePath extends again; the setting's folder passes through withTrailingSeparator last,
// so callers can append a file name directly.
QString xdgDirectory(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + u'/' + fallback);
}

QString executablePath()
{
    // applicationFilePath needs the application object, so a call made before it exists goes to
    // the /proc link, which gives an empty path where it cannot be resolved.
    if (QCoreApplication::instance()) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return path;
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString withTrailingSeparator(const QString &directory)
{
    // "/" ends a folder everywhere; the native separator is the one added.
    if (directory.isEmpty() || directory.endsWith(u'/') || directory.endsWith(QDir::separator()))
        return directory;
    return directory + QDir::separator();
}

QString dataDirectoryFromSetting(const QString &setting)
{
    if (setting.isEmpty())
        return setting;
    const QChar separator = QDir::separator();
    const bool belowHome =
        setting.startsWith(QStringLiteral("~/")) || setting.startsWith(QString(u'~') + separator);
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    // A home of "/" already ends in the separator.
    const auto inHome = [&](const QString &rest) {
        return home.endsWith(separator) ? home + rest : home + separator + rest;
    };
    // With a home of /home/u, "~/x" and "x" both give /home/u/x/, and an absolute "/srv/x" gives
    // /srv/x/. "~bob" is no shorthand here: it is relative and gives /home/u/~bob/.
    QString directory = setting;
    if (setting == u'~')
        directory = home;
    else if (belowHome)
        directory = inHome(setting.mid(2));
    else if (!QDir::isAbsolutePath(setting))
        directory = inHome(setting);
    return withTrailingSeparator(directory);
}

QString configDirectory()
{
    return xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/kestrin");
}

QString registryFilePath()
{
    return configDirectory() + QStringLiteral("/registry.reg");
}

} // namespace kestrin
