#include "paths.h"

#include "regfilebackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestrin {

#ifdef Q_OS_WIN
std::unique_ptr<RegistryBackend> createWinRegistryBackend();
#endif

QString xdgDirectory(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + u'/' + fallback);
}

QString runtimeDirectory()
{
#ifdef Q_OS_WIN
    // There the runtime location is the home folder itself; the user's temporary folder is
    // just as private and keeps the socket out of sight.
    return QDir::tempPath();
#else
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::tempPath();
    return dir;
#endif
}

QString executablePath()
{
    if (QCoreApplication::instance()) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return path;
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString withTrailingSeparator(const QString &directory)
{
    if (directory.isEmpty() || directory.endsWith(u'/'))
        return directory;
#ifdef Q_OS_WIN
    if (directory.endsWith(u'\\'))
        return directory;
    return directory + u'\\';
#else
    return directory + u'/';
#endif
}

QString dataDirectoryFromSetting(const QString &setting)
{
    if (setting.isEmpty())
        return setting;
#ifdef Q_OS_WIN
    const QChar separator = u'\\';
    const bool belowHome =
        setting.startsWith(QStringLiteral("~/")) || setting.startsWith(QStringLiteral("~\\"));
#else
    const QChar separator = u'/';
    const bool belowHome = setting.startsWith(QStringLiteral("~/"));
#endif
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    // A home of "/" already ends in the separator.
    const auto inHome = [&](const QString &rest) {
        return home.endsWith(separator) ? home + rest : home + separator + rest;
    };
    QString directory = setting;
    if (setting == u'~')
        directory = home;
    else if (belowHome)
        directory = inHome(setting.mid(2));
    else if (!QDir::isAbsolutePath(setting))
        directory = inHome(setting);
    return withTrailingSeparator(directory);
}

QString defaultDataDirectory()
{
#ifdef Q_OS_WIN
    const QString directory = QDir::toNativeSeparators(QFileInfo(executablePath()).absolutePath());
#else
    const QString directory =
        xdgDirectory("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/kestrin");
    QDir().mkpath(directory);
#endif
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

std::unique_ptr<RegistryBackend> createRegistryBackend()
{
#ifdef Q_OS_WIN
    return createWinRegistryBackend();
#else
    return std::make_unique<RegFileBackend>(registryFilePath());
#endif
}

} // namespace kestrin
