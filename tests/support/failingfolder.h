// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Folders whose writes can be made to fail part of the way: a read-only folder, a full disk, a
// file that may not grow; and the rows and the reminder of the tests that save into them. POSIX
// only.

#include "reminders.h"

#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTest>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::test {

enum class Failure
{
    ReadOnlyFolder, // the folder takes no new files
    FullDisk,       // the file system has no room left
    SizeLimit,      // the process may not write a file beyond a size (RLIMIT_FSIZE)
};

// A folder whose writes can be made to fail, and made to work again. A full disk and, for root
// (whom permissions do not stop), a read-only folder are a small tmpfs mounted on the folder;
// without root a read-only folder is one without write permission, and a full disk is skipped.
class FailingFolder
{
public:
    FailingFolder(const QString &path, Failure failure) : m_path(path), m_failure(failure)
    {
        QDir().mkpath(path);
        const bool root = ::geteuid() == 0;
        if (failure == Failure::FullDisk || (failure == Failure::ReadOnlyFolder && root)) {
            if (!root) {
                m_skip = QStringLiteral("only root can mount a small file system to fill");
                return;
            }
            if (::mount("tmpfs", m_path.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0) {
                m_skip = QStringLiteral("no tmpfs can be mounted here");
                return;
            }
            m_mounted = true;
        }
    }
    ~FailingFolder()
    {
        restore();
        if (m_mounted)
            ::umount2(m_path.toLocal8Bit().constData(), MNT_DETACH);
    }
    FailingFolder(const FailingFolder &) = delete;
    FailingFolder &operator=(const FailingFolder &) = delete;

    const QString &skipReason() const { return m_skip; }

    // From now on a save of a file larger than maxSize bytes fails.
    bool fail(qint64 maxSize)
    {
        switch (m_failure) {
        case Failure::ReadOnlyFolder:
            if (m_mounted)
                return remount(MS_RDONLY);
            return ::chmod(m_path.toLocal8Bit().constData(), 0555) == 0;
        case Failure::FullDisk: {
            // Fill what is left; only a file no larger than maxSize, already there, still fits.
            QFile filler(m_path + QStringLiteral("/filler"));
            if (!filler.open(QIODevice::WriteOnly))
                return false;
            const QByteArray block(1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            Q_UNUSED(maxSize);
            return true;
        }
        case Failure::SizeLimit: {
            ::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit then fails with EFBIG
            ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
            rlimit limit = m_oldLimit;
            limit.rlim_cur = static_cast<rlim_t>(maxSize);
            m_limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
            return m_limited;
        }
        }
        return false;
    }

    void restore()
    {
        switch (m_failure) {
        case Failure::ReadOnlyFolder:
            if (m_mounted)
                remount(0);
            else
                ::chmod(m_path.toLocal8Bit().constData(), 0755);
            break;
        case Failure::FullDisk:
            QFile::remove(m_path + QStringLiteral("/filler"));
            break;
        case Failure::SizeLimit:
            if (m_limited)
                ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
            m_limited = false;
            break;
        }
    }

    // Files other than those named and the filler: what a failed save left behind.
    QStringList strayFiles(const QStringList &expected) const
    {
        QStringList files = QDir(m_path).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : expected)
            files.removeAll(name);
        files.removeAll(QStringLiteral("filler"));
        return files;
    }

private:
    bool remount(unsigned long flags)
    {
        return ::mount("tmpfs", m_path.toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | flags,
                       "size=64k") == 0;
    }

    QString m_path;
    Failure m_failure;
    QString m_skip;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_oldLimit{};
};

} // namespace kestrin::test

Q_DECLARE_METATYPE(kestrin::test::Failure)

namespace kestrin::test {

// The rows of a test that saves a data file into a failing folder (columns failure and
// textLength): each failure with a small file, written in one go from the file's write buffer
// when the save completes, and with a large one, which goes out while it is written, so that the
// failure shows at different steps.
inline void addFailureRows()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("textLength");
    for (const int length : {1000, 20000}) {
        const QByteArray size = length < 16384 ? " (small file)" : " (large file)";
        QTest::newRow("read-only folder" + size) << Failure::ReadOnlyFolder << length;
        QTest::newRow("full disk" + size) << Failure::FullDisk << length;
        QTest::newRow("file size limit" + size) << Failure::SizeLimit << length;
    }
}

// A reminder whose popup text of textLength characters makes the file grow past its old size.
inline std::unique_ptr<TAlarmInfo> bigAlarm(int textLength)
{
    auto a = dailyAtNine(QStringLiteral("Long letter"));
    a->PopupText = QString(textLength, QLatin1Char('x'));
    return a;
}

} // namespace kestrin::test
