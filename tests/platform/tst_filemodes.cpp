// SPDX-License-Identifier: GPL-3.0-or-later
// The folders and files Kestrin makes are its user's alone, whatever the umask; a file that is
// there already keeps the mode its owner gave it.
#include "platform/autostart_xdg.h"
#include "platform/paths.h"
#include "platform/regfilebackend.h"
#include "platform/safefile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// The permission bits of path, as ls shows them in octal; -1 when it is missing.
int modeOf(const QString &path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QString octal(int mode)
{
    return QString::number(mode, 8);
}

} // namespace

class TestFileModes : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_savedUmask = ::umask(022); }
    void cleanup() { ::umask(m_savedUmask); }

    void createdFoldersAndFilesArePrivate_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("the usual umask 022") << 022;
        QTest::newRow("no umask") << 0;
        // A umask can even take the owner's own rights; the files must stay usable.
        QTest::newRow("umask 0277") << 0277;
    }
    // Every way Kestrin makes a folder or a file: the data folder, the settings file and its
    // folder, the log-on entry and its folder, a saved file, a copy kept aside.
    void createdFoldersAndFilesArePrivate()
    {
        QFETCH(int, umask);
        TempHome home;
        // Made by someone else before, and left as it was.
        const QString shared = home.path() + QStringLiteral("/shared");
        QVERIFY(QDir().mkpath(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
        ::umask(mode_t(umask));

        const QString nested = shared + QStringLiteral("/a/b");
        QVERIFY(makePrivateFolder(nested));
        QCOMPARE(octal(modeOf(shared)), QStringLiteral("755"));
        QCOMPARE(octal(modeOf(shared + QStringLiteral("/a"))), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(nested)), QStringLiteral("700"));
        QVERIFY(makePrivateFolder(nested)); // there already: no error

        QString why;
        const QString saved = nested + QStringLiteral("/kestrin.dat");
        QVERIFY2(writeFileAtomically(saved, "KSTN", why), qPrintable(why));
        QCOMPARE(octal(modeOf(saved)), QStringLiteral("600"));
        const QString copy = nested + QStringLiteral("/kestrin.dat.damaged-1");
        QVERIFY2(copyToNewFile(saved, copy, why), qPrintable(why));
        QCOMPARE(octal(modeOf(copy)), QStringLiteral("600"));

        // The default data folder, with the folders above it that are missing.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/new/share")));
        const QString data = defaultDataDirectory();
        QCOMPARE(octal(modeOf(home.path() + QStringLiteral("/new"))), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(data)), QStringLiteral("700"));

        const QString registryFile = home.path() + QStringLiteral("/config/kestrin/registry.reg");
        RegFileBackend registry(registryFile);
        QVERIFY(registry.openKey(RegRoot::LocalMachine, QStringLiteral("Software\\Orvane"), true));
        QCOMPARE(octal(modeOf(home.path() + QStringLiteral("/config"))), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(QFileInfo(registryFile).path())), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(registryFile)), QStringLiteral("600"));

        XdgAutostart autostart(home.path() + QStringLiteral("/xdg/autostart/kestrin.desktop"));
        QVERIFY2(autostart.enable(QStringLiteral("/usr/bin/kestrin"), why), qPrintable(why));
        QCOMPARE(octal(modeOf(QFileInfo(autostart.entryPath()).path())), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(autostart.entryPath())), QStringLiteral("600"));
    }

    void existingFileKeepsItsMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("shared for reading") << 0644 << false;
        QTest::newRow("shared with the group") << 0660 << false;
        QTest::newRow("private") << 0600 << false;
        QTest::newRow("through a link") << 0640 << true;
    }
    // A user may have shared the data file on purpose: a save must not take that back, nor give
    // the file the umask's mode.
    void existingFileKeepsItsMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kestrin.dat"));
        writeAll(file, "old");
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
        QString path = file;
        if (throughLink) {
            path = dir.filePath(QStringLiteral("link.dat"));
            QVERIFY(QFile::link(file, path));
        }
        ::umask(077);
        QString why;
        QVERIFY2(writeFileAtomically(path, "new", why), qPrintable(why));
        QCOMPARE(readAll(file), QByteArray("new"));
        QCOMPARE(octal(modeOf(file)), octal(mode));
    }

private:
    mode_t m_savedUmask = 022;
};

QTEST_GUILESS_MAIN(TestFileModes)
#include "tst_filemodes.moc"
