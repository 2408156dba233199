// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the options dialog with a settings file that cannot be read whole or written: the
// program goes on with what it can read, the file keeps its bytes, and the user is told once.

#include "dialogs/options.h"
#include "failingfolder.h"
#include "mainwindowharness.h"
#include "platform/autostart_xdg.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

const QByteArray Header = "Windows Registry Editor Version 5.00\n\n";
const QByteArray Section = "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\n";

QByteArray pathLine(const QString &directory)
{
    return "\"Path\"=\"" + directory.toUtf8() + "\"\n";
}

std::vector<FakePrompter::Call> errors(const FakePrompter &prompter)
{
    std::vector<FakePrompter::Call> out;
    for (const FakePrompter::Call &call : prompter.calls)
        if (call.kind == QLatin1String("error"))
            out.push_back(call);
    return out;
}

enum class Unreadable
{
    Fifo,
    Folder,
    LinkToDevice,
    Huge,
};

} // namespace

Q_DECLARE_METATYPE(Unreadable)

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(pinnedLocale()); }

    // The settings folder on a full disk: start-up's default writes and Options > OK fail, and
    // the file keeps its old values byte for byte. Start-up says nothing of it; a change made in
    // Options that cannot be kept is told, each time, and an OK that changes nothing is not.
    void fullDiskAtStartupAndInOptions()
    {
        MainWindowHarness h;
        FailingFolder failing(h.home.configHome() + QStringLiteral("/kestrin"), Failure::FullDisk);
        if (!failing.skipReason().isEmpty())
            QSKIP(qPrintable(failing.skipReason()));
        const QString elsewhere = h.home.path() + QStringLiteral("/notes/");
        h.writeDescriptions(elsewhere, {QStringLiteral("Dentist")});
        // Only Path: start-up writes the two warnings' defaults.
        writeAll(h.registry.filePath(), Header + Section + pathLine(elsewhere));
        const QByteArray old = readAll(h.registry.filePath());
        QVERIFY(failing.fail(old.size()));

        TfrmMain &w = h.start();
        QCOMPARE(readAll(h.registry.filePath()), old);
        QCOMPARE(w.state().store.dataDirectory(), elsewhere);
        QCOMPARE(w.state().alarms.Count(), 1);
        QVERIFY(w.state().ObsoleteWarn);
        QVERIFY(w.state().DeleteWarn);
        QVERIFY2(h.prompter.calls.empty(), "start-up says nothing of the settings it cannot write");

        w.createOptionsDialog();
        TfrmOptions &options = *w.optionsDialog();
        options.cbxDelete->setChecked(false);
        options.Button1Click();
        QCOMPARE(errors(h.prompter).size(), size_t(1));
        const QString told = errors(h.prompter).front().text;
        QVERIFY2(told.contains(h.registry.filePath()), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("No space left on device")), qPrintable(told));
        QVERIFY2(told.endsWith(QStringLiteral("the next start will not have it: the file still "
                                              "holds the settings as they were before.")),
                 qPrintable(told));
        QCOMPARE(readAll(h.registry.filePath()), old);
        QCOMPARE(failing.strayFiles({QStringLiteral("registry.reg")}), QStringList());
        QVERIFY(!w.state().DeleteWarn);
        options.Button1Click();
        QVERIFY2(errors(h.prompter).size() == 1, "an OK that changes nothing is not told");

        failing.restore();
        options.Button1Click();
        QCOMPARE(errors(h.prompter).size(), size_t(1));
        QVERIFY(h.setting(QStringLiteral("DeleteWarn")) == RegValue::dwordValue(0));
        const QByteArray written = readAll(h.registry.filePath());
        QVERIFY(failing.fail(written.size()));
        options.cbxDelete->setChecked(true);
        options.Button1Click();
        failing.restore();
        QCOMPARE(errors(h.prompter).size(), size_t(2));
        QCOMPARE(readAll(h.registry.filePath()), written);
        w.close();
    }

    // Options > OK with both the settings file and the autostart entry in a full folder: each
    // keeps its bytes; the settings failure is told where the OK changed a warning, the entry's
    // at every OK, as its other errors are.
    void fullDiskForTheAutostartEntry()
    {
        MainWindowHarness h;
        FailingFolder failing(h.home.configHome(), Failure::FullDisk);
        if (!failing.skipReason().isEmpty())
            QSKIP(qPrintable(failing.skipReason()));
        writeAll(h.registry.filePath(), Header + Section +
                                            "\"DeleteWarn\"=dword:00000001\n"
                                            "\"ObsoleteWarn\"=dword:00000001\n" +
                                            pathLine(h.dataDirectory()));
        XdgAutostart entry;
        QString error;
        QVERIFY(entry.enable(QStringLiteral("/old/place/kestrin"), error));
        const QByteArray oldSettings = readAll(h.registry.filePath());
        const QByteArray oldEntry = readAll(entry.entryPath());
        QVERIFY(failing.fail(0));

        AppState state;
        state.ObsoleteWarn = state.DeleteWarn = true;
        TfrmOptions options(state, h.registry, entry, h.prompter,
                            QStringLiteral("/usr/bin/kestrin"));
        options.FormActivate();
        QVERIFY(options.cbxRun->isChecked());
        options.cbxObsoleteWarn->setChecked(false);
        options.cbxDelete->setChecked(false);
        options.Button1Click();
        options.Button1Click();
        failing.restore();

        QCOMPARE(readAll(h.registry.filePath()), oldSettings);
        QCOMPARE(readAll(entry.entryPath()), oldEntry);
        const auto told = errors(h.prompter);
        QCOMPARE(told.size(), size_t(3));
        QVERIFY2(told[0].text.contains(h.registry.filePath()), qPrintable(told[0].text));
        for (size_t i : {1, 2}) {
            QVERIFY2(told[i].text.contains(entry.entryPath()), qPrintable(told[i].text));
            QVERIFY2(told[i].text.contains(QStringLiteral("No space left on device")),
                     qPrintable(told[i].text));
        }
        // The running values change all the same.
        QVERIFY(!state.ObsoleteWarn);
        QVERIFY(!state.DeleteWarn);
        QCOMPARE(QDir(h.home.configHome() + QStringLiteral("/autostart")).entryList(QDir::Files),
                 QStringList{"kestrin.desktop"});
    }

    // A settings folder without the right to write, and no settings file: a way to run, so
    // start-up says nothing; a change in Options is told in words that hold when there is no file.
    void settingsFolderThatTakesNoFile()
    {
        MainWindowHarness h;
        FailingFolder failing(QFileInfo(h.registry.filePath()).absolutePath(),
                              Failure::ReadOnlyFolder);
        if (!failing.skipReason().isEmpty())
            QSKIP(qPrintable(failing.skipReason()));
        QVERIFY(failing.fail(0));
        TfrmMain &w = h.start();
        QVERIFY(!w.endRequested());
        QVERIFY(w.state().ObsoleteWarn);
        QVERIFY2(h.prompter.calls.empty(), "start-up says nothing of the settings it cannot write");

        w.createOptionsDialog();
        TfrmOptions &options = *w.optionsDialog();
        options.cbxObsoleteWarn->setChecked(false);
        options.Button1Click();
        failing.restore();
        QCOMPARE(errors(h.prompter).size(), size_t(1));
        const QString told = errors(h.prompter).front().text;
        QVERIFY2(told.startsWith(QStringLiteral("Kestrin could not save its settings to ") +
                                 h.registry.filePath()),
                 qPrintable(told));
        QVERIFY2(told.endsWith(QStringLiteral("no settings file could be written.")),
                 qPrintable(told));
        QVERIFY(!told.contains(QStringLiteral("still holds")));
        QVERIFY(!QFile::exists(h.registry.filePath()));
        QVERIFY(!w.state().ObsoleteWarn);
        w.close();
    }

    // Something that cannot be read where the settings file should be: start-up neither blocks
    // nor replaces it, goes on with the defaults, and says once which file and why.
    void unreadableSettingsFile_data()
    {
        QTest::addColumn<Unreadable>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("named pipe") << Unreadable::Fifo << "named pipe";
        QTest::newRow("folder") << Unreadable::Folder << "folder";
        QTest::newRow("link to a device") << Unreadable::LinkToDevice << "device";
        QTest::newRow("huge file") << Unreadable::Huge << "bytes";
    }
    void unreadableSettingsFile()
    {
        QFETCH(Unreadable, kind);
        QFETCH(QString, why);
        MainWindowHarness h;
        const QString file = h.registry.filePath();
        QDir().mkpath(QFileInfo(file).absolutePath());
        switch (kind) {
        case Unreadable::Fifo:
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            break;
        case Unreadable::Folder:
            QVERIFY(QDir().mkpath(file));
            break;
        case Unreadable::LinkToDevice:
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
            break;
        case Unreadable::Huge:
            writeAll(file, Header + Section + pathLine(QStringLiteral("/somewhere/")));
            QVERIFY(QFile::resize(file, qint64(50) * 1024 * 1024));
            break;
        }
        const QFileInfo before(file);

        TfrmMain &w = h.start();
        QVERIFY(!w.endRequested());
        QCOMPARE(w.state().store.dataDirectory(), h.dataDirectory());
        QVERIFY(w.state().ObsoleteWarn);
        QVERIFY(w.state().DeleteWarn);
        QVERIFY(QFile::exists(h.dataFile(h.dataDirectory())));
        const QFileInfo after(file);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.isFile(), before.isFile());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.lastModified(), before.lastModified());
        const auto told = errors(h.prompter);
        QCOMPARE(told.size(), size_t(1));
        QVERIFY2(told[0].text.contains(file) && told[0].text.contains(why),
                 qPrintable(told[0].text));

        // Options > OK writes nothing over it and says nothing again.
        w.createOptionsDialog();
        w.optionsDialog()->Button1Click();
        QCOMPARE(errors(h.prompter).size(), size_t(1));
        QCOMPARE(QFileInfo(file).lastModified(), before.lastModified());
        w.close();
    }

    // One line Kestrin cannot read no longer costs the others: Path and ObsoleteWarn are used,
    // the file keeps its bytes, and the user is told once that changes will not be saved.
    void oneBadLineKeepsTheOthers()
    {
        MainWindowHarness h;
        const QString elsewhere = h.home.path() + QStringLiteral("/notes/");
        h.writeDescriptions(elsewhere, {QStringLiteral("Dentist"), QStringLiteral("Taxes")});
        const QByteArray bytes = Header + Section + "\"ObsoleteWarn\"=dword:00000000\n" +
                                 "DeleteWarn is off, I think\n" + pathLine(elsewhere);
        writeAll(h.registry.filePath(), bytes);

        TfrmMain &w = h.start();
        QCOMPARE(w.state().store.dataDirectory(), elsewhere);
        QCOMPARE(w.state().alarms.Count(), 2);
        QVERIFY(!w.state().ObsoleteWarn);
        QVERIFY(w.state().DeleteWarn);
        QCOMPARE(readAll(h.registry.filePath()), bytes);
        const auto told = errors(h.prompter);
        QCOMPARE(told.size(), size_t(1));
        QVERIFY2(told[0].text.contains(h.registry.filePath()), qPrintable(told[0].text));
        QVERIFY2(told[0].text.contains(QStringLiteral("will not be saved")),
                 qPrintable(told[0].text));

        w.createOptionsDialog();
        w.optionsDialog()->cbxObsoleteWarn->setChecked(true);
        w.optionsDialog()->Button1Click();
        QCOMPARE(errors(h.prompter).size(), size_t(1));
        QCOMPARE(readAll(h.registry.filePath()), bytes);
        w.close();
    }
};

QTEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
