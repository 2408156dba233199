// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopshell.h"
#include "testsupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace kestrin;

// Stands in for the desktop's default applications: records what would have been opened.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // In the order of the calls. Tests compare the whole list, so a second, unwanted open fails
    // them too.
    QList<QUrl> urls;
    // QDesktopServices finds this method by the name "open" at run time, so it must stay invokable
    // and take a single QUrl.
    Q_INVOKABLE void open(const QUrl &url) { urls << url; }
};

// Each test hands DesktopShell a real path or link and then looks for one of two results: a URL in
// m_catcher, or the traces a started program leaves on disk.
class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The same schemes must be listed in cleanup(), as handlers are registered for the whole
        // process.
        for (const char *scheme : {"file", "https", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_catcher, "open");
        // One catcher serves all the tests, so the previous test's URLs have to go.
        m_catcher.urls.clear();
    }
    void cleanup()
    {
        for (const char *scheme : {"file", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void programStartsDirectlyInItsFolder()
    {
        test::TempHome home;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A name a shell would split into two commands.
        const QString folder = dir.filePath(QStringLiteral("a b;touch x"));
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/run me;touch y");
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The relative name puts the marker in the script's working directory, and its content
        // names that directory.
        script.write("#!/bin/sh\npwd > marker\n");
        // Linux refuses to execute a file that is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString oldCurrent = QDir::currentPath();
        // The current folder is now the parent, so a program that merely inherited it would leave
        // its marker in the wrong place.
        QDir::setCurrent(dir.path());

        DesktopShell().open(program);

        const QString marker = folder + QStringLiteral("/marker");
        // The script runs in a process of its own, so its result is polled for. The shell creates
        // the marker before pwd writes to it, hence the check on size.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && QFileInfo(marker).size() > 0, 20000);
        QFile written(marker);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(written.readAll()).trimmed(), QDir(folder).canonicalPath());
        QDir::setCurrent(oldCurrent);
        // A shell given the bare path would run "touch y" as its last command, in the current
        // folder or the program's own; both are searched.
        for (const QString &where : {dir.path(), folder})
            for (const char *stray : {"x", "y"})
                QVERIFY2(!QFile::exists(where + QLatin1Char('/') + QLatin1String(stray)),
                         "a shell read the path");
        QVERIFY(m_catcher.urls.isEmpty());
    }

    void documentGoesToItsApplication()
    {
        test::TempHome home;
        QTemporaryDir dir;
        const QString document = dir.filePath(QStringLiteral("notes; rm -rf x.txt"));
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content is a script but the file never gets the executable mark, so it must be
        // opened, not run.
        file.write("#!/bin/sh\ntouch ran\n");
        file.close();

        DesktopShell().open(document);

        QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl::fromLocalFile(document)});
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("ran"))));
    }

    // On drives formatted for Windows every file carries the executable mark.
    void markedDocumentStillOpens()
    {
        test::TempHome home;
        QTemporaryDir dir;
        const QString document = dir.filePath(QStringLiteral("minutes.txt"));
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Minutes of the meeting\n");
        file.close();
        // The reverse case: the mark is there, but the content is plain text.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        DesktopShell().open(document);

        QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl::fromLocalFile(document)});
    }

    void folderIsNotStarted()
    {
        test::TempHome home;
        QTemporaryDir dir;
        // A folder carries the executable mark too, as the right to enter it, so that mark alone
        // must not make it a program.
        DesktopShell().open(dir.path());
        QCOMPARE(m_catcher.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    }

    void linksGoToTheDesktop()
    {
        test::TempHome home;
        DesktopShell shell;
        QVERIFY(shell.openUrl(QStringLiteral("https://example.org/kestrin")));
        QVERIFY(shell.openUrl(QStringLiteral("mailto:someone@example.org")));
        QCOMPARE(m_catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/kestrin")),
                                              QUrl(QStringLiteral("mailto:someone@example.org"))}));
    }

private:
    UrlCatcher m_catcher;
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
