// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/datafilewatcher.h"

#include <QFileInfo>

namespace kestrin {

DataFileWatcher::DataFileWatcher(QObject *parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(QuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &DataFileWatcher::changed);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &DataFileWatcher::heard);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &DataFileWatcher::heard);
}

void DataFileWatcher::watch(const QString &filePath)
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_path = filePath;
    rewatch();
}

void DataFileWatcher::heard()
{
    rewatch();
    m_quiet.start();
}

// The watch on a file that was replaced or removed ends with it; the one on the file that has
// its name now starts here. A data file that is a link into a synced folder is replaced in the
// folder it leads to, so that folder is watched too.
void DataFileWatcher::rewatch()
{
    if (m_path.isEmpty())
        return;
    const QFileInfo file(m_path);
    QStringList wanted{file.absolutePath()};
    const QString target = file.canonicalFilePath();
    if (!target.isEmpty())
        wanted << QFileInfo(target).absolutePath();
    if (file.exists())
        wanted << m_path;
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    QStringList missing;
    for (const QString &path : std::as_const(wanted))
        if (!watched.contains(path) && !missing.contains(path) && QFileInfo::exists(path))
            missing << path;
    if (!missing.isEmpty())
        m_watcher.addPaths(missing);
}

} // namespace kestrin
