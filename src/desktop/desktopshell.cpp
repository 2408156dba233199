// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopshell.h"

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
        if (QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath()))
            return;
        // Drives formatted for Windows mark every file executable; a document there cannot be
        // started, so it goes to its application like any other.
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool DesktopShell::openUrl(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

} // namespace kestrin
