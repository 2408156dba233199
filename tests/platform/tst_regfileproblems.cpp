// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file when it is not what it should be: lines that do not parse, something other
// than a regular file in its place, a huge file, a disk that takes no more. Whatever it is stays
// as it is, every call returns at once, and what went wrong is handed out once.

#include "failingfolder.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrin;
using kestrin::test::FailingFolder;
using kestrin::test::Failure;
using kestrin::test::readAll;
using kestrin::test::writeAll;

namespace {

const QString Key = QStringLiteral("Software\\Orvane\\Kestrin!\\");
const QByteArray Header = "Windows Registry Editor Version 5.00\r\n\r\n";
const QByteArray Section = "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\r\n";
const QByteArray GoodValues = "\"ObsoleteWarn\"=dword:00000000\r\n\"Path\"=\"/home/me/notes/\"\r\n";

enum class Special
{
    Fifo,
    Folder,
    Socket,
    LinkToDevice,
    LinkToFifo,
    LinkToNowhere,
};

// Puts the special thing at path; false when this system cannot make it.
bool makeSpecial(Special kind, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Special::Fifo:
        return ::mkfifo(native.constData(), 0600) == 0;
    case Special::Folder:
        return QDir().mkpath(path);
    case Special::Socket: {
        sockaddr_un address{};
        if (size_t(native.size()) >= sizeof(address.sun_path))
            return false;
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, native.constData(), sizeof(address.sun_path));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The socket file stays when the socket is closed.
        const bool bound =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    }
    case Special::LinkToDevice:
        // Reading it would go on for ever.
        return QFile::link(QStringLiteral("/dev/zero"), path);
    case Special::LinkToFifo:
        return makeSpecial(Special::Fifo, path + QStringLiteral(".fifo")) &&
               QFile::link(path + QStringLiteral(".fifo"), path);
    case Special::LinkToNowhere:
        return QFile::link(path + QStringLiteral(".gone"), path);
    }
    return false;
}

// What stat and lstat say the thing at path is, to see that it was left as it was.
QString kindOf(const QString &path)
{
    struct stat target
    {
    }, link{};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &link) != 0)
        return QStringLiteral("missing");
    const int followed = ::stat(native.constData(), &target);
    return QStringLiteral("%1/%2")
        .arg(link.st_mode & S_IFMT)
        .arg(followed == 0 ? target.st_mode & S_IFMT : 0);
}

} // namespace

Q_DECLARE_METATYPE(Special)

class TestRegFileProblems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_file = m_dir->filePath(QStringLiteral("registry.reg"));
    }

    // A line or a section that does not parse is skipped, everything else is read; the file is
    // never rewritten, and the user hears of it once, with the line at fault.
    void valuesThatParseAreRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("badLine");
        QTest::newRow("garbage line")
            << Header + Section + "\"ObsoleteWarn\"=dword:00000000\r\nthis is no setting\r\n" +
                   "\"Path\"=\"/home/me/notes/\"\r\n"
            << 5;
        QTest::newRow("dword not hex")
            << Header + Section + GoodValues + "\"DeleteWarn\"=dword:0000000x\r\n"
            << 6;
        QTest::newRow("string cut off")
            << Header + Section + GoodValues + "\"DeleteWarn\"=\"/home/me/.loc" << 6;
        QTest::newRow("not UTF-8")
            << Header + Section + "\"Name\"=\"J\xFCrgen\"\r\n" + GoodValues << 4;
        QTest::newRow("bad section, values dropped with it")
            << Header + "[HKEY_NOWHERE\\Software]\r\n\"DeleteWarn\"=dword:00000000\r\n" + Section +
                   GoodValues
            << 3;
        QTest::newRow("value before a section")
            << Header + "\"DeleteWarn\"=dword:00000000\r\n" + Section + GoodValues << 3;
        QTest::newRow("no heading") << Section + GoodValues << 1;
        QTest::newRow("older format") << "REGEDIT4\r\n\r\n" + Section + GoodValues << 1;
    }
    void valuesThatParseAreRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, badLine);
        writeAll(m_file, bytes);
        RegFileBackend reg(m_file);

        QCOMPARE(RegReadInteger(reg, RegRoot::LocalMachine, Key, "ObsoleteWarn", 1), 0);
        QString path;
        RegReadString(reg, RegRoot::LocalMachine, Key, "Path", path);
        QCOMPARE(path, QStringLiteral("/home/me/notes/"));
        // DeleteWarn is not read: its default cannot be written, so the read fails.
        QCOMPARE(RegReadInteger(reg, RegRoot::LocalMachine, Key, "DeleteWarn", 1), -1);
        QCOMPARE(RegWriteInteger(reg, RegRoot::LocalMachine, Key, "ObsoleteWarn", 1), -1);
        QCOMPARE(RegWriteString(reg, RegRoot::LocalMachine, Key, "Path", "/x/"), -1);
        QCOMPARE(readAll(m_file), bytes);

        const QList<RegistryProblem> problems = reg.takeProblems();
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].kind, RegistryProblem::Kind::Unparsable);
        QCOMPARE(problems[0].file, m_file);
        QVERIFY2(problems[0].reason.contains(QStringLiteral("line %1 ").arg(badLine)),
                 qPrintable(problems[0].reason));
        QVERIFY(RegProblemText(problems[0]).contains(m_file));
        RegReadString(reg, RegRoot::LocalMachine, Key, "Path", path);
        QVERIFY2(reg.takeProblems().isEmpty(), "told once");

        // Mended, it is written again; broken again, it is news again.
        writeAll(m_file, Header + Section + GoodValues);
        QCOMPARE(RegWriteInteger(reg, RegRoot::LocalMachine, Key, "DeleteWarn", 0), 0);
        QVERIFY(reg.takeProblems().isEmpty());
        writeAll(m_file, bytes);
        RegReadString(reg, RegRoot::LocalMachine, Key, "Path", path);
        QCOMPARE(reg.takeProblems().size(), 1);
    }

    // Nothing but a regular file (or a link to one) is read, none blocks a call, none is
    // replaced; the user is told once which file and why.
    void specialFilesAreLeftAlone_data()
    {
        QTest::addColumn<Special>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("named pipe") << Special::Fifo << "named pipe";
        QTest::newRow("folder") << Special::Folder << "folder";
        QTest::newRow("socket") << Special::Socket << "socket";
        QTest::newRow("link to a device") << Special::LinkToDevice << "device";
        QTest::newRow("link to a named pipe") << Special::LinkToFifo << "named pipe";
        QTest::newRow("link to nothing") << Special::LinkToNowhere << "does not exist";
    }
    void specialFilesAreLeftAlone()
    {
        QFETCH(Special, kind);
        QFETCH(QString, why);
        if (!makeSpecial(kind, m_file))
            QSKIP("this system cannot make it");
        const QString before = kindOf(m_file);
        RegFileBackend reg(m_file);

        QCOMPARE(RegReadInteger(reg, RegRoot::LocalMachine, Key, "ObsoleteWarn", 1), -1);
        QString path = QStringLiteral("stale");
        RegReadString(reg, RegRoot::LocalMachine, Key, "Path", path);
        QCOMPARE(path, QString());
        QCOMPARE(RegWriteString(reg, RegRoot::LocalMachine, Key, "Path", "/x/"), -1);
        QCOMPARE(RegWriteInteger(reg, RegRoot::LocalMachine, Key, "DeleteWarn", 0), -1);
        QVERIFY(!reg.deleteValue(RegRoot::LocalMachine, Key, "Path"));
        QCOMPARE(kindOf(m_file), before);
        // Nothing was written beside it either.
        QStringList expected{QStringLiteral("registry.reg")};
        if (kind == Special::LinkToFifo)
            expected << QStringLiteral("registry.reg.fifo");
        QCOMPARE(
            QDir(m_dir->path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            expected);

        const QList<RegistryProblem> problems = reg.takeProblems();
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].kind, RegistryProblem::Kind::Unreadable);
        QCOMPARE(problems[0].file, m_file);
        QVERIFY2(problems[0].reason.contains(why), qPrintable(problems[0].reason));
    }

    // A link to a regular file is followed: read through, and written through to its target.
    void linkToAFileIsFollowed()
    {
        const QString target = m_dir->filePath(QStringLiteral("elsewhere.reg"));
        writeAll(target, Header + Section + GoodValues);
        QVERIFY(QFile::link(target, m_file));
        RegFileBackend reg(m_file);
        QString path;
        RegReadString(reg, RegRoot::LocalMachine, Key, "Path", path);
        QCOMPARE(path, QStringLiteral("/home/me/notes/"));
        QCOMPARE(RegWriteInteger(reg, RegRoot::LocalMachine, Key, "DeleteWarn", 0), 0);
        QVERIFY(QFileInfo(m_file).isSymLink());
        QVERIFY(readAll(target).contains("\"DeleteWarn\"=dword:00000000"));
        QVERIFY(reg.takeProblems().isEmpty());
    }

    // Past the limit the file is not read at all, so even a huge one costs nothing, and it is
    // never rewritten; below it a very long Path is kept whole.
    void hugeFileIsNotRead_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("one byte over") << RegFileBackend::MaxFileSize + 1;
        QTest::newRow("1 GiB") << (qint64(1) << 30);
    }
    void hugeFileIsNotRead()
    {
        QFETCH(qint64, size);
        writeAll(m_file, Header + Section + GoodValues);
        QVERIFY(QFile::resize(m_file, size));
        const QDateTime modified = QFileInfo(m_file).lastModified();
        RegFileBackend reg(m_file);

        QCOMPARE(RegReadInteger(reg, RegRoot::LocalMachine, Key, "ObsoleteWarn", 1), -1);
        QString path;
        RegReadString(reg, RegRoot::LocalMachine, Key, "Path", path);
        QCOMPARE(path, QString());
        QCOMPARE(RegWriteString(reg, RegRoot::LocalMachine, Key, "Path", "/x/"), -1);
        QCOMPARE(QFileInfo(m_file).size(), size);
        QCOMPARE(QFileInfo(m_file).lastModified(), modified);
        const QList<RegistryProblem> problems = reg.takeProblems();
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].kind, RegistryProblem::Kind::Unreadable);
        QVERIFY2(problems[0].reason.contains(QString::number(size)),
                 qPrintable(problems[0].reason));
    }
    void longPathIsKept()
    {
        RegFileBackend reg(m_file);
        const QString longPath = u'/' + QString(1024 * 1024, u'p') + u'/';
        QCOMPARE(RegWriteString(reg, RegRoot::LocalMachine, Key, "Path", longPath), 0);
        QString path;
        RegReadString(reg, RegRoot::LocalMachine, Key, "Path", path);
        QCOMPARE(path, longPath);
        QVERIFY(reg.takeProblems().isEmpty());
    }

    // A write that fails part of the way leaves the file as it was and nothing beside it, and is
    // told once for a run of failures.
    void failedWriteKeepsTheFile_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::newRow("full disk") << Failure::FullDisk;
        QTest::newRow("file size limit") << Failure::SizeLimit;
        QTest::newRow("read-only folder") << Failure::ReadOnlyFolder;
    }
    void failedWriteKeepsTheFile()
    {
        QFETCH(Failure, failure);
        const QString folder = m_dir->filePath(QStringLiteral("kestrin"));
        FailingFolder failing(folder, failure);
        if (!failing.skipReason().isEmpty())
            QSKIP(qPrintable(failing.skipReason()));
        const QString file = folder + QStringLiteral("/registry.reg");
        writeAll(file, Header + Section + GoodValues);
        const QByteArray old = readAll(file);
        RegFileBackend reg(file);

        QVERIFY(failing.fail(old.size() / 2));
        QCOMPARE(RegReadInteger(reg, RegRoot::LocalMachine, Key, "DeleteWarn", 1), -1);
        QCOMPARE(RegWriteInteger(reg, RegRoot::LocalMachine, Key, "ObsoleteWarn", 1), -1);
        QCOMPARE(RegWriteString(reg, RegRoot::LocalMachine, Key, "Path", "/elsewhere/"), -1);
        QString path;
        RegReadString(reg, RegRoot::LocalMachine, Key, "Path", path);
        const QList<RegistryProblem> problems = reg.takeProblems();
        QCOMPARE(readAll(file), old);
        QCOMPARE(failing.strayFiles({QStringLiteral("registry.reg")}), QStringList());
        QCOMPARE(path, QStringLiteral("/home/me/notes/"));
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].kind, RegistryProblem::Kind::WriteFailed);
        QCOMPARE(problems[0].file, file);
        QVERIFY(!problems[0].reason.isEmpty());
        QVERIFY(problems[0].fileExists);
        // The last write's failure stays to be asked for, although the run was handed out.
        QVERIFY(reg.lastWriteFailure());
        QCOMPARE(reg.lastWriteFailure()->reason, problems[0].reason);

        // A write that works ends the run: the next failure is news again.
        failing.restore();
        QCOMPARE(RegWriteInteger(reg, RegRoot::LocalMachine, Key, "ObsoleteWarn", 1), 0);
        QVERIFY(reg.takeProblems().isEmpty());
        QVERIFY(!reg.lastWriteFailure());
        const QByteArray now = readAll(file);
        QVERIFY(failing.fail(now.size() / 2));
        QCOMPARE(RegWriteInteger(reg, RegRoot::LocalMachine, Key, "DeleteWarn", 0), -1);
        failing.restore();
        QCOMPARE(reg.takeProblems().size(), 1);
        QCOMPARE(readAll(file), now);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

QTEST_GUILESS_MAIN(TestRegFileProblems)
#include "tst_regfileproblems.moc"
