// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and replacing files only when they are regular files, and never blocking on the way.
#include "platform/safefile.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrin;
using namespace kestrin::test;

// Checks that special files are refused for reading, replacing and copying, and that regular files
// pass through with the right contents. Each test works in a temporary directory of its own, which
// goes away when the test function returns. A refusal shows as a false result with its reason in
// the string passed last, and the tests then look at the disk to see that nothing was changed or
// left over. In the tests of regular files the order of steps matters, since each step starts from
// the files that the one before it left.
class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    void specialFiles_data()
    {
        // The first column tells makeSpecialFile what to create; the second is a word that must
        // occur in the refusal. For a link it names what the link leads to, not the link.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe") << "fifo"
                                    << "named pipe";
        QTest::newRow("folder") << "folder"
                                << "folder";
        QTest::newRow("device through a link") << "link to /dev/zero"
                                               << "device";
        QTest::newRow("pipe through a link") << "link to a fifo"
                                             << "named pipe";
        QTest::newRow("socket") << "socket"
                                << "socket";
    }

    // A pipe without a writer would block the open for ever, /dev/zero would be read until
    // memory runs out, and a save would put a regular file in the device's place.
    void specialFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // A Unix socket's path must fit in a small fixed array of about a hundred bytes, so the
        // directory's name is kept short for the socket row.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sf-XXXXXX"));
        const QString path = dir.filePath(QStringLiteral("kestrin.dat"));
        // Only the current row is skipped; the other kinds are still tested.
        if (!makeSpecialFile(kind, path))
            QSKIP("this kind of file cannot be made here");

        QVERIFY(notRegularFileReason(path).contains(reason));
        QFile file;
        QString why;
        QVERIFY(!openRegularFileForReading(file, path, why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        // A refusal must not leave the caller with an open file.
        QVERIFY(!file.isOpen());

        QVERIFY(!writeFileAtomically(path, "KSTN10", why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        const QFileInfo after(path);
        // isFile() follows links, so a regular file saved over the link would give true here with
        // isSymLink() false, and fail.
        QVERIFY(!after.isFile() || after.isSymLink());
        // Looks for a temporary file left by the refused save. QDir::System adds entries such as
        // pipes and sockets, which a plain listing leaves out.
        QVERIFY(QDir(dir.path())
                    .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral(".tmp"))
                    .isEmpty());
    }

    void regularFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kestrin.dat"));
        QString why;
        // The first write creates the file, the second replaces one that exists; both go through
        // the same call.
        QVERIFY2(writeFileAtomically(path, "first", why), qPrintable(why));
        QVERIFY(writeFileAtomically(path, "second", why));
        QCOMPARE(readAll(path), QByteArray("second"));

        // A link to a regular file is followed: the file is replaced, the link stays a link.
        const QString link = dir.filePath(QStringLiteral("link.dat"));
        QVERIFY(QFile::link(path, link));
        QFile file;
        QVERIFY2(openRegularFileForReading(file, link, why), qPrintable(why));
        QCOMPARE(file.readAll(), QByteArray("second"));
        // The same QFile is used again for the missing file below, so it must not stay open on the
        // old contents.
        file.close();
        QVERIFY(writeFileAtomically(link, "third", why));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(path), QByteArray("third"));

        // A missing file is refused as well, and the caller still gets a reason to show.
        QVERIFY(!openRegularFileForReading(file, dir.filePath(QStringLiteral("none")), why));
        QVERIFY(!why.isEmpty());
    }

    // Keeping a file aside never replaces what has the new name already, leaves nothing
    // unfinished beside it, and copies only regular files.
    void keepingAsideNeverReplaces()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("kestrin.dat"));
        const QString to = dir.filePath(QStringLiteral("kept"));
        // 3145745 bytes: 17 more than three whole mebibytes, so a copy made in blocks of a power
        // of two must also handle a short last block.
        const QByteArray bytes(3 * 1024 * 1024 + 17, 'k');
        writeAll(from, bytes);
        QString why;
        QVERIFY2(copyToNewFile(from, to, why), qPrintable(why));
        QCOMPARE(readAll(to), bytes);
        // From here the two files differ, so a copy or rename that wrongly replaced the target
        // would show in its contents.
        writeAll(from, "other");
        QVERIFY(!copyToNewFile(from, to, why));
        QVERIFY(!renameToNewName(from, to, why));
        QVERIFY2(why.contains(QLatin1String("exists")), qPrintable(why));
        QCOMPARE(readAll(to), bytes);
        QCOMPARE(readAll(from), QByteArray("other"));
        // Reads the directory afresh at each call, sorted by name. Hidden and system entries are
        // included so that a leftover, or the pipe made below, is listed too.
        const auto names = [&] {
            return QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        QCOMPARE(names(), QStringList({QStringLiteral("kept"), QStringLiteral("kestrin.dat")}));

        const QString again = dir.filePath(QStringLiteral("kept-2"));
        QVERIFY2(renameToNewName(from, again, why), qPrintable(why));
        QCOMPARE(readAll(again), QByteArray("other"));
        QVERIFY(!QFileInfo::exists(from));

        // The rename has freed this name, so the pipe can take it. The refused copy must then
        // leave no "kept-3" in the listing.
        QVERIFY(makeSpecialFile(QStringLiteral("fifo"), from));
        QVERIFY(!copyToNewFile(from, dir.filePath(QStringLiteral("kept-3")), why));
        QVERIFY2(why.contains(QLatin1String("named pipe")), qPrintable(why));
        QCOMPARE(names(), QStringList({QStringLiteral("kept"), QStringLiteral("kept-2"),
                                       QStringLiteral("kestrin.dat")}));
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
