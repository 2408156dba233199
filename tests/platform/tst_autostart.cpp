// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/autostart_xdg.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace kestrin;
using kestrin::test::readAll;
using kestrin::test::TempHome;
using kestrin::test::writeAll;

namespace {

// Gives the text after "key=" on the first line that starts with it, with its escapes still in
// place. A missing key and an empty value both come back empty. Groups are not told apart, so the
// key should stand only once in the file.
QString entryValue(const QString &entryPath, const QByteArray &key)
{
    const QList<QByteArray> lines = readAll(entryPath).split('\n');
    for (const QByteArray &line : lines) {
        // The match is anchored at the line's start, so "Exec" does not pick up a "TryExec=" line.
        // For "Exec=/k" the value begins at index 5.
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return {};
}

QString execLine(const QString &entryPath)
{
    return entryValue(entryPath, "Exec");
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every row starts
// in a new home with no entry left by the row before.
class TestAutostart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init() { m_home = std::make_unique<TempHome>(); }
    // Destroyed here rather than by the assignment in init, which would build the new home before
    // the old one goes.
    void cleanup() { m_home.reset(); }

    void entryLivesInTheAutostartFolder()
    {
        QCOMPARE(XdgAutostart::defaultEntryPath(),
                 m_home->configHome() + QStringLiteral("/autostart/kestrin.desktop"));
        // Unset rather than pointed elsewhere, so that the fallback to .config under the home
        // folder is what gets tested.
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(XdgAutostart::defaultEntryPath(),
                 m_home->path() + QStringLiteral("/.config/autostart/kestrin.desktop"));
    }

    // The Exec value as the desktop entry format wants it: reserved characters quoted, then
    // ", `, $ and \ escaped inside the quotes, % doubled, and the value's own \ escaped. TryExec
    // is a plain string: the path with only the string's escapes.
    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("tryExec");
        QTest::newRow("plain") << "/usr/bin/kestrin"
                               << "/usr/bin/kestrin"
                               << "/usr/bin/kestrin";
        QTest::newRow("space") << "/opt/My Apps/kestrin"
                               << "\"/opt/My Apps/kestrin\""
                               << "/opt/My Apps/kestrin";
        // Two layers of escaping: the quote becomes \" inside the quoted argument, then the
        // value's own escaping doubles that backslash, so the file holds \\". TryExec has no
        // backslash to escape and keeps the path as it is.
        QTest::newRow("quote") << "/opt/a\"b/kestrin"
                               << "\"/opt/a\\\\\"b/kestrin\""
                               << "/opt/a\"b/kestrin";
        // One backslash becomes two by quoting and four by the value's escaping; TryExec goes
        // through the second layer only and holds two.
        QTest::newRow("backslash") << "/opt/a\\b/kestrin"
                                   << "\"/opt/a\\\\\\\\b/kestrin\""
                                   << "/opt/a\\\\b/kestrin";
        QTest::newRow("dollar") << "/opt/$HOME/kestrin"
                                << "\"/opt/\\\\$HOME/kestrin\""
                                << "/opt/$HOME/kestrin";
        QTest::newRow("backtick") << "/opt/a`b/kestrin"
                                  << "\"/opt/a\\\\`b/kestrin\""
                                  << "/opt/a`b/kestrin";
        // A percent sign is doubled but is no reason for quotes. TryExec takes no field codes, so
        // its percent sign stays single.
        QTest::newRow("percent") << "/opt/100%/kestrin"
                                 << "/opt/100%%/kestrin"
                                 << "/opt/100%/kestrin";
        QTest::newRow("percent and space") << "/opt/100% sure/k"
                                           << "\"/opt/100%% sure/k\""
                                           << "/opt/100% sure/k";
        // A single quote makes the argument need quotes but is not escaped inside them.
        QTest::newRow("single quote") << "/opt/it's/kestrin"
                                      << "\"/opt/it's/kestrin\""
                                      << "/opt/it's/kestrin";
        QTest::newRow("shell characters") << "/opt/a;b&c|d>e/k"
                                          << "\"/opt/a;b&c|d>e/k\""
                                          << "/opt/a;b&c|d>e/k";
        // A raw line break would end the entry's line. It is written as \n with a single
        // backslash, as only the value's escaping applies to it.
        QTest::newRow("line break") << "/opt/a\nb/k"
                                    << "\"/opt/a\\nb/k\""
                                    << "/opt/a\\nb/k";
        QTest::newRow("not ASCII") << "/home/jürgen/bin/kestrin"
                                   << "/home/jürgen/bin/kestrin"
                                   << "/home/jürgen/bin/kestrin";
    }
    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QFETCH(QString, tryExec);
        QCOMPARE(desktopExecValue(program), exec);

        // What is written is read back as the same program, and counts as present.
        XdgAutostart autostart;
        // Shows that the true result at the end comes from enable and not from an entry that was
        // there before.
        QVERIFY(!autostart.isEnabled());
        QVERIFY(autostart.enable(program, m_error));
        QCOMPARE(entryValue(autostart.entryPath(), "Exec"), exec);
        QCOMPARE(entryValue(autostart.entryPath(), "TryExec"), tryExec);
        QCOMPARE(desktopExecProgram(entryValue(autostart.entryPath(), "Exec")), program);
        QVERIFY(autostart.isEnabled());
    }

    void entryPassesTheValidator()
    {
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        XdgAutostart autostart;
        // One path with a space, quotes, a dollar sign, a backslash and a percent sign puts every
        // kind of escaping before the validator at once.
        QVERIFY(autostart.enable(QStringLiteral("/opt/My \"odd\" $dir\\100%/kestrin"), m_error));
        QProcess process;
        process.start(validator, {autostart.entryPath()});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardOutput().constData());
    }

    void relativePathIsMadeAbsolute()
    {
        const QString oldCurrent = QDir::currentPath();
        QDir::setCurrent(m_home->path());
        XdgAutostart autostart;
        const bool enabled = autostart.enable(QStringLiteral("bin/kestrin"), m_error);
        // The current folder belongs to the whole process. It is put back before any check,
        // because a failing QVERIFY returns at once and would leave later tests in a folder that
        // is going away.
        QDir::setCurrent(oldCurrent);
        QVERIFY(enabled);
        QCOMPARE(desktopExecProgram(execLine(autostart.entryPath())),
                 QDir(m_home->path()).filePath(QStringLiteral("bin/kestrin")));
        // An empty path is refused; made absolute like the others, it would name the current
        // folder.
        QVERIFY(!autostart.enable(QString(), m_error));
    }

    // Rewritten when the program has moved, with no second entry.
    void enableRewritesTheEntry()
    {
        XdgAutostart autostart;
        QVERIFY(autostart.enable(QStringLiteral("/old/kestrin"), m_error));
        QVERIFY(autostart.enable(QStringLiteral("/new/kestrin"), m_error));
        QCOMPARE(execLine(autostart.entryPath()), QStringLiteral("/new/kestrin"));
        QCOMPARE(QDir(QFileInfo(autostart.entryPath()).absolutePath()).entryList(QDir::Files),
                 QStringList{"kestrin.desktop"});
    }

    // No row creates the program it names: presence is judged by the entry's text, not by whether
    // the program exists.
    void presence_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("present");
        // Ends with a line break and has no Exec, so each row can append its own lines to the main
        // group.
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=Kestrin\n";
        QTest::newRow("plain") << head + "Exec=/usr/bin/kestrin\n" << true;
        QTest::newRow("quoted with arguments") << head + "Exec=\"/opt/K K/kestrin\" %U\n" << true;
        QTest::newRow("CRLF") << QByteArray(head).replace("\n", "\r\n") + "Exec=/k\r\n" << true;
        QTest::newRow("no Exec") << head << false;
        QTest::newRow("empty Exec") << head + "Exec=\n" << false;
        QTest::newRow("Exec names nothing") << head + "Exec=\"\"\n" << false;
        // A field code is an argument to be filled in at launch, so no program is left to start.
        QTest::newRow("only a field code") << head + "Exec=%U\n" << false;
        QTest::newRow("quote not closed") << head + "Exec=\"/opt/k\n" << false;
        QTest::newRow("hidden") << head + "Exec=/k\nHidden=true\n" << false;
        QTest::newRow("switched off in GNOME")
            << head + "Exec=/k\nX-GNOME-Autostart-enabled=false\n"
            << false;
        // A key belongs to the group header above it, so this Exec is the action's and the main
        // group has none.
        QTest::newRow("Exec in another group")
            << head + "[Desktop Action New]\nExec=/usr/bin/kestrin\n"
            << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }
    void presence()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, present);
        XdgAutostart autostart;
        // Written directly, so that isEnabled also meets text that enable would not produce.
        writeAll(autostart.entryPath(), entry);
        QCOMPARE(autostart.isEnabled(), present);
    }

    void disableRemovesTheEntry()
    {
        XdgAutostart autostart;
        // A local string, as m_error may still hold the message of an earlier test and would spoil
        // the checks for an empty one.
        QString error;
        // Nothing to remove is no error.
        QVERIFY(autostart.disable(error));
        QVERIFY(error.isEmpty());
        QVERIFY(autostart.enable(QStringLiteral("/usr/bin/kestrin"), m_error));
        QVERIFY(autostart.disable(error));
        QVERIFY(error.isEmpty());
        QVERIFY(!QFileInfo::exists(autostart.entryPath()));
        QVERIFY(!autostart.isEnabled());
        // A link to an entry that has gone is removed too.
        QVERIFY(
            QFile::link(m_home->path() + QStringLiteral("/gone.desktop"), autostart.entryPath()));
        QVERIFY(autostart.disable(error));
        // QFileInfo::exists follows links and would be false for a dangling one even if it were
        // still there, so the link itself is looked for.
        QVERIFY(!QFileInfo(autostart.entryPath()).isSymLink());
    }

    // A folder with something in it where the entry should be cannot be removed: the failure
    // says why.
    void disableReportsItsError()
    {
        XdgAutostart autostart;
        // The entry's own path becomes a folder that is not empty. Removing that fails even for
        // root, which a test built on permissions could not count on.
        QVERIFY(QDir().mkpath(autostart.entryPath() + QStringLiteral("/inside")));
        QString error;
        QVERIFY(!autostart.disable(error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!autostart.isEnabled());
    }

    // Something other than a small regular file where the entry should be is no entry: the
    // dialog's look at it neither blocks nor reads without end, and enabling leaves it in place.
    void specialEntryIsNoEntry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to a device") << "device";
        QTest::newRow("huge file") << "huge";
    }
    void specialEntryIsNoEntry()
    {
        QFETCH(QString, kind);
        XdgAutostart autostart;
        const QString path = autostart.entryPath();
        // Neither mkfifo nor QFile::link makes missing parent folders.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (kind == u"fifo") {
            // Opening a pipe for reading normally waits for a writer, and none ever comes here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"device") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            writeAll(path, "[Desktop Entry]\nType=Application\nExec=/usr/bin/kestrin\n");
            // The text at the start is a valid entry, so only the size, grown to 1 GiB with zeros,
            // can make isEnabled say no.
            QVERIFY(QFile::resize(path, qint64(1) << 30));
        }
        QVERIFY(!autostart.isEnabled());
        // The checks below are for the kinds that are not regular files.
        if (kind == u"huge")
            return;
        QVERIFY(!autostart.enable(QStringLiteral("/usr/bin/kestrin"), m_error));
        QVERIFY2(m_error.contains(path), qPrintable(m_error));
        struct stat st
        {
        };
        // lstat looks at the link itself; stat would follow it to the device, and S_ISLNK would
        // never hold.
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(kind == u"fifo" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    }

    // The autostart folder cannot be made where a file stands in its place.
    void enableFailsWithoutItsFolder()
    {
        writeAll(m_home->configHome() + QStringLiteral("/autostart"), "a file");
        XdgAutostart autostart;
        QVERIFY(!autostart.enable(QStringLiteral("/usr/bin/kestrin"), m_error));
        QVERIFY2(m_error.contains(autostart.entryPath()), qPrintable(m_error));
        QVERIFY(!autostart.isEnabled());
    }

private:
    std::unique_ptr<TempHome> m_home;
    // Kept from one test to the next, so it is read only straight after a call that has failed.
    QString m_error;
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
