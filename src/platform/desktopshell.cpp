#include "desktopshell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace kestrin {

void DesktopShell::open(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.isExecutable()) {
        // The path is the program itself, never part of a command line a shell would read.
        QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath());
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool DesktopShell::openUrl(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

} // namespace kestrin
