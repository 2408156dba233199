// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace kestrin {

// Tells when something may have changed the data file: a watch on the file and on its folder,
// since a file put in its place by a rename (as most programs save) is a new file that a watch on
// the old one never sees, and one made where there was none shows only in the folder. Changes
// come in bursts (a write, a rename, a sync tool's steps), so changed() comes once they have been
// quiet for QuietMs. Whoever hears it looks at the file itself: the folder's other files, and
// Kestrin's own saves, are heard too.
class DataFileWatcher final : public QObject
{
    Q_OBJECT
public:
    static constexpr int QuietMs = 250;

    explicit DataFileWatcher(QObject *parent = nullptr);
    // Watches filePath from now on, in place of what was watched before.
    void watch(const QString &filePath);

Q_SIGNALS:
    void changed();

private:
    void heard();
    void rewatch();

    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    QString m_path;
};

} // namespace kestrin
