// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/options.h"
#include "modal.h"
#include "platform/autostart_xdg.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "store/appstate.h"
#include "store/settings.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A log-on entry that cannot be removed, with the reason the system gave.
class UnremovableAutostart final : public Autostart
{
public:
    // Reports no entry, so the dialog loads its box unchecked and an OK goes on to remove the
    // entry, which is the call that fails here.
    bool isEnabled() override { return false; }
    bool enable(const QString &, QString &) override { return true; }
    bool disable(QString &error) override
    {
        // Counted so that a test can show the removal was really tried, and tried once.
        ++disableCalls;
        error = QStringLiteral("Permission denied");
        return false;
    }
    int disableCalls = 0;
};

// What the Sync group hands the program.
class RecordingSyncHost final : public SyncAccountHost
{
public:
    QString syncStatusText() const override { return QStringLiteral("Last sync: never"); }
    void accountChanged(const QString &url, const QString &user, const QString &password) override
    {
        // One list for each call, in the order address, user, password. The number of lists tells
        // how often the program was informed.
        changes << QStringList{url, user, password};
    }
    void syncNow() override { ++syncs; }
    // Does nothing and does not call Found, as no test here looks for calendars; createCalendar()
    // does the same with Made.
    void findCalendars(const QString &, const QString &, const QString &, Found) override {}
    void createCalendar(const QString &, const QString &, const QString &, const QString &,
                        Made) override
    {
    }
    QList<QStringList> changes;
    int syncs = 0;
};

// A dialog left open is cancelled, as its Cancel button would.
int execWith(TfrmOptions &dialog, const std::function<void()> &fn)
{
    // For a dialog that the function did not close, the result is still StillOpen; closeWith
    // decides just how it is closed afterwards.
    return test::execWith(dialog, fn, {.closeWith = QDialog::Rejected});
}

// Finds a button by its object name. The result is null for an unknown name, and the tests use it
// without a check, so the names must match those in the dialog.
QPushButton *button(TfrmOptions &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

// One dialog serves all showings within a test, as in the running program, so the tests can check
// what a second showing loads. Settings and log-on entry are real files in a temporary home made
// anew for each row.
class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void captionsAndButtons();
    void loadsOnEveryShowing_data();
    void loadsOnEveryShowing();
    void okStoresEverything_data();
    void okStoresEverything();
    void okRewritesTheEntryForTheProgramsPath();
    void cancelWritesNothing();
    void removalErrorIsShownAndTheDialogCloses();
    void keys_data();
    void keys();
    void syncAccountIsStored();
    void syncAddressRefusedStoresNothing();

private:
    QString registryPath() const { return m_home->configHome() + QStringLiteral("/kestrin/r.reg"); }
    QString entryPath() const
    {
        return m_home->configHome() + QStringLiteral("/autostart/kestrin.desktop");
    }
    void writeEntry(const QString &exec) const;
    QString entryExec() const { return entryValue("Exec"); }
    QString entryValue(const QByteArray &key) const;
    // Gives -1 for a flag that was never stored, which the tests need to tell apart from a stored
    // 0.
    qint32 storedFlag(const char *name) const;

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<RegFileBackend> m_registry;
    std::unique_ptr<XdgAutostart> m_autostart;
    FakePrompter m_prompter;
    AppState m_state;
    // The dialog works on the state, registry, autostart and prompter above. It is declared last,
    // so it is also destroyed before them.
    std::unique_ptr<TfrmOptions> m_dialog;
};

void TestOptions::init()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Must come before the next two lines, because registryPath() and entryPath() are built from
    // the home's path.
    m_home = std::make_unique<TempHome>();
    m_registry = std::make_unique<RegFileBackend>(registryPath());
    m_autostart = std::make_unique<XdgAutostart>(entryPath());
    m_prompter = FakePrompter();
    // cancelWritesNothing() relies on both warnings being on at the start. The state object is
    // reused between tests, so they are set again each time.
    m_state.ObsoleteWarn = true;
    m_state.DeleteWarn = true;
    // The program's path contains a space on purpose: the entry must then have it in quotes.
    m_dialog = std::make_unique<TfrmOptions>(m_state, *m_registry, *m_autostart, m_prompter,
                                             QStringLiteral("/opt/Kestrin app/kestrin"));
}

void TestOptions::cleanup()
{
    // The dialog goes first, while the home and its files are still there.
    m_dialog.reset();
    m_home.reset();
}

void TestOptions::writeEntry(const QString &exec) const
{
    // A new home need not have the autostart folder yet, and opening the file for writing would
    // not create it.
    QDir().mkpath(QFileInfo(entryPath()).absolutePath());
    QFile file(entryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Writes no TryExec line. An empty argument leaves "Exec=" with nothing behind it, an entry
    // that names no program.
    file.write("[Desktop Entry]\nType=Application\nName=Kestrin\nExec=" + exec.toUtf8() + "\n");
}

// Keeps two cases apart: "(none)" when the file cannot be opened, and a null string when the file
// is there but lacks the key.
QString TestOptions::entryValue(const QByteArray &key) const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(none)");
    // The equals sign is part of the comparison and the key must start the line, so a search for
    // Exec does not stop at "TryExec=". The value begins one character after the key.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return QString();
}

qint32 TestOptions::storedFlag(const char *name) const
{
    return RegReadInteger(*m_registry, RegRoot::LocalMachine, SettingsKey,
                          QString::fromLatin1(name), -1);
}

void TestOptions::captionsAndButtons()
{
    TfrmOptions &d = *m_dialog;
    QCOMPARE(d.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QCOMPARE(d.cbxObsoleteWarn->text(),
             QStringLiteral("&Warn about obsolete (out of date) reminders"));
    QCOMPARE(d.cbxDelete->text(), QStringLiteral("Warn before &deleting items from list"));
    QCOMPARE(d.cbxRun->text(), QStringLiteral("&Run on Windows startup"));
    QCOMPARE(button(d, "Button1")->text(), QStringLiteral("&o k"));
    QCOMPARE(button(d, "Button2")->text(), QStringLiteral("&Cancel"));
    // The default button is Cancel, so Enter pressed on a check box leaves without storing; keys()
    // tries this.
    QVERIFY(button(d, "Button2")->isDefault());
    QVERIFY(!button(d, "Button1")->isDefault());
    // A substitute font may widen the captions, never cut them.
    for (QCheckBox *box : {d.cbxObsoleteWarn, d.cbxDelete, d.cbxRun}) {
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
        QVERIFY(box->parentWidget()->rect().contains(box->geometry()));
    }
    QCOMPARE(button(d, "Button1")->nextInFocusChain(), button(d, "Button2"));
}

void TestOptions::loadsOnEveryShowing_data()
{
    QTest::addColumn<bool>("obsolete");
    QTest::addColumn<bool>("deleteWarn");
    QTest::addColumn<QString>("entry"); // the Exec value; "(none)": no entry file
    QTest::addColumn<bool>("run");
    QTest::newRow("no entry") << true << false << "(none)" << false;
    QTest::newRow("entry") << false << true << "/usr/bin/kestrin" << true;
    // The entry file exists here, yet the box must stay unchecked, so the presence of the file
    // alone does not count.
    QTest::newRow("entry naming no program") << true << true << "" << false;
}

void TestOptions::loadsOnEveryShowing()
{
    QFETCH(bool, obsolete);
    QFETCH(bool, deleteWarn);
    QFETCH(QString, entry);
    QFETCH(bool, run);
    TfrmOptions &d = *m_dialog;

    // The boxes as the user left them last time, which loading overwrites.
    d.cbxObsoleteWarn->setChecked(!obsolete);
    d.cbxDelete->setChecked(!deleteWarn);
    d.cbxRun->setChecked(!run);
    m_state.ObsoleteWarn = obsolete;
    m_state.DeleteWarn = deleteWarn;
    if (entry != QLatin1String("(none)"))
        writeEntry(entry);

    // Filled while the dialog is open, as the boxes are loaded when it is shown.
    bool seen[3] = {};
    QCOMPARE(execWith(d,
                      [&] {
                          seen[0] = d.cbxObsoleteWarn->isChecked();
                          seen[1] = d.cbxDelete->isChecked();
                          seen[2] = d.cbxRun->isChecked();
                      }),
             StillOpen);
    QCOMPARE(seen[0], obsolete);
    QCOMPARE(seen[1], deleteWarn);
    QCOMPARE(seen[2], run);

    // Removed outside the program while the dialog was closed.
    QFile::remove(entryPath());
    // The same dialog object is shown again. A box that kept its state from the first showing
    // would still be checked in the row with a valid entry.
    QCOMPARE(execWith(d, [&] { seen[2] = d.cbxRun->isChecked(); }), StillOpen);
    QVERIFY(!seen[2]);
}

void TestOptions::okStoresEverything_data()
{
    QTest::addColumn<bool>("obsolete");
    QTest::addColumn<bool>("deleteWarn");
    QTest::addColumn<bool>("run");
    QTest::addColumn<bool>("entryBefore");
    QTest::newRow("all on") << true << true << true << false;
    QTest::newRow("all off, entry removed") << false << false << false << true;
    // Switching off an entry that does not exist must pass without an error message.
    QTest::newRow("off without entry") << true << false << false << false;
    QTest::newRow("on over an entry") << false << true << true << true;
}

void TestOptions::okStoresEverything()
{
    QFETCH(bool, obsolete);
    QFETCH(bool, deleteWarn);
    QFETCH(bool, run);
    QFETCH(bool, entryBefore);
    TfrmOptions &d = *m_dialog;
    // The state starts with the opposite values, so the comparisons after OK fail if a value is
    // not written.
    m_state.ObsoleteWarn = !obsolete;
    m_state.DeleteWarn = !deleteWarn;
    if (entryBefore)
        writeEntry(QStringLiteral("/usr/bin/kestrin"));

    const int result = execWith(d, [&] {
        d.cbxObsoleteWarn->setChecked(obsolete);
        d.cbxDelete->setChecked(deleteWarn);
        d.cbxRun->setChecked(run);
        QTest::mouseClick(button(d, "Button1"), Qt::LeftButton);
    });
    QCOMPARE(result, 1);
    QCOMPARE(m_state.ObsoleteWarn, obsolete);
    QCOMPARE(m_state.DeleteWarn, deleteWarn);
    // A flag that OK did not store would read as -1 and match neither 1 nor 0.
    QCOMPARE(storedFlag("ObsoleteWarn"), obsolete ? 1 : 0);
    QCOMPARE(storedFlag("DeleteWarn"), deleteWarn ? 1 : 0);
    QCOMPARE(entryExec(),
             run ? QStringLiteral("\"/opt/Kestrin app/kestrin\"") : QStringLiteral("(none)"));
    QCOMPARE(m_autostart->isEnabled(), run);
    QVERIFY(m_prompter.calls.empty());
}

void TestOptions::okRewritesTheEntryForTheProgramsPath()
{
    // The program was moved since the entry was written, by a version that wrote no TryExec:
    // the entry still counts, and OK rewrites it whole.
    writeEntry(QStringLiteral("/home/me/old/kestrin"));
    TfrmOptions &d = *m_dialog;
    QCOMPARE(execWith(d,
                      [&] {
                          QVERIFY(d.cbxRun->isChecked());
                          d.Button1Click();
                      }),
             1);
    QCOMPARE(entryExec(), QStringLiteral("\"/opt/Kestrin app/kestrin\""));
    // TryExec holds the bare path, while Exec has quotes around it because of the space.
    QCOMPARE(entryValue("TryExec"), QStringLiteral("/opt/Kestrin app/kestrin"));
}

void TestOptions::cancelWritesNothing()
{
    TfrmOptions &d = *m_dialog;
    const int result = execWith(d, [&] {
        d.cbxObsoleteWarn->setChecked(false);
        d.cbxDelete->setChecked(false);
        d.cbxRun->setChecked(true);
        QTest::mouseClick(button(d, "Button2"), Qt::LeftButton);
    });
    // Cancel has its own result, 2, and not the 0 of QDialog::Rejected; o k gives 1.
    QCOMPARE(result, 2);
    QVERIFY(m_state.ObsoleteWarn);
    QVERIFY(m_state.DeleteWarn);
    // The file must not even exist: writing the old values back unchanged would also count as a
    // write.
    QVERIFY(!QFile::exists(registryPath()));
    QVERIFY(!QFile::exists(entryPath()));

    // Starts as true, so that only the second showing, which loads the box unchecked again, can
    // make the check below pass.
    bool run = true;
    QCOMPARE(execWith(d, [&] { run = d.cbxRun->isChecked(); }), StillOpen);
    QVERIFY(!run);
}

// A log-on entry that cannot be removed is reported, but does not keep the dialog open or undo the
// warnings.
void TestOptions::removalErrorIsShownAndTheDialogCloses()
{
    UnremovableAutostart autostart;
    // Needs a dialog of its own, as m_dialog was built with the real autostart.
    TfrmOptions d(m_state, *m_registry, autostart, m_prompter, QStringLiteral("/usr/bin/kestrin"));
    const int result = execWith(d, [&] {
        d.cbxDelete->setChecked(false);
        d.Button1Click();
    });
    QCOMPARE(result, 1);
    QCOMPARE(autostart.disableCalls, 1);
    QCOMPARE(m_prompter.calls.size(), size_t(1));
    QCOMPARE(m_prompter.calls.front().kind, QStringLiteral("error"));
    QCOMPARE(m_prompter.calls.front().text, QStringLiteral("Permission denied"));
    // The warnings were stored before.
    QVERIFY(!m_state.DeleteWarn);
    QCOMPARE(storedFlag("DeleteWarn"), 0);
}

void TestOptions::keys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Esc does not close") << "cbxDelete" << int(Qt::Key_Escape) << StillOpen;
    // A check box has no use for Enter, so the key reaches the default button, which is Cancel.
    QTest::newRow("Enter on a check box is Cancel") << "cbxDelete" << int(Qt::Key_Return) << 2;
    QTest::newRow("Enter on o k") << "Button1" << int(Qt::Key_Return) << 1;
    QTest::newRow("Enter on Cancel") << "Button2" << int(Qt::Key_Return) << 2;
}

void TestOptions::keys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, result);
    TfrmOptions &d = *m_dialog;
    // With this value an o k stores 0, while a way out that stores nothing leaves the flag at -1.
    m_state.DeleteWarn = false;
    const int got = execWith(d, [&] {
        // Focus moves (and with them the default button) only in the active window.
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto *w = d.findChild<QWidget *>(focus);
        QVERIFY(w);
        // A push button that gets the focus becomes the default button, which is why Enter on o k
        // gives 1 instead of 2.
        w->setFocus();
        QTest::keyClick(w, Qt::Key(key));
    });
    QCOMPARE(got, result);
    // Only o k stores: the stored flag follows the box, which loading set from the running value.
    QCOMPARE(storedFlag("DeleteWarn"), result == 1 ? 0 : -1);
}

// The address and user go to the settings, the password only to the program (which keeps it
// in the desktop's secret store), never to the settings file.
void TestOptions::syncAccountIsStored()
{
    RecordingSyncHost host;
    TfrmOptions &d = *m_dialog;
    // The function judges an address: an empty answer accepts it, any other text is the complaint
    // to show.
    d.setSyncHost(&host, [](const QString &) { return QString(); });
    const int result = execWith(d, [&] {
        QCOMPARE(d.lblSyncStatus->text(), QStringLiteral("Last sync: never"));
        // Typed with a space on either side, which must be gone both in the settings and in what
        // the host receives.
        d.edtSyncUrl->setText(QStringLiteral(" https://dav.example/cal/ "));
        d.edtSyncUser->setText(QStringLiteral("ann"));
        d.edtSyncPassword->setText(QStringLiteral("s3cret-Pw"));
        QTest::mouseClick(button(d, "Button1"), Qt::LeftButton);
    });
    QCOMPARE(result, 1);
    Settings settings(*m_registry);
    QCOMPARE(settings.readSyncUrl(), QStringLiteral("https://dav.example/cal/"));
    QCOMPARE(settings.readSyncUser(), QStringLiteral("ann"));
    QCOMPARE(host.changes, (QList<QStringList>{{"https://dav.example/cal/", "ann", "s3cret-Pw"}}));
    // Searches the raw file rather than a single value, so the password would be found under any
    // name it was stored as plain text.
    QFile file(registryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("s3cret"));

    // Emptied: the values go, and the next showing has nothing in the group.
    execWith(d, [&] {
        // Address and user are loaded again, but the password field stays empty, as nothing in the
        // settings could fill it.
        QCOMPARE(d.edtSyncUrl->text(), QStringLiteral("https://dav.example/cal/"));
        QVERIFY(d.edtSyncPassword->text().isEmpty());
        d.edtSyncUrl->clear();
        d.edtSyncUser->clear();
        QTest::mouseClick(button(d, "Button1"), Qt::LeftButton);
    });
    bool ok = false;
    // Asks the registry directly, because the value must be removed. Through readSyncUrl() a
    // stored empty string would look the same.
    QVERIFY(
        !m_registry->readValue(RegRoot::LocalMachine, SettingsKey, QStringLiteral("SyncUrl"), ok));
    QCOMPARE(host.changes.size(), 2);
    // The host is told of the emptied account too, with three empty strings, so it learns that the
    // account is gone.
    QCOMPARE(host.changes.last(), (QStringList{"", "", ""}));
}

// An address that may not be used is said, and OK stores nothing at all until it is mended.
void TestOptions::syncAddressRefusedStoresNothing()
{
    RecordingSyncHost host;
    TfrmOptions &d = *m_dialog;
    // Accepts addresses that begin with https and gives a complaint for the rest, such as the one
    // typed below.
    d.setSyncHost(&host, [](const QString &url) {
        return url.startsWith(QLatin1String("https:")) ? QString() : QStringLiteral("Use https.");
    });
    m_state.DeleteWarn = true;
    const int result = execWith(d, [&] {
        // A change outside the Sync group. It must not be stored either while the address is
        // refused.
        d.cbxDelete->setChecked(false);
        d.edtSyncUrl->setText(QStringLiteral("http://dav.example/cal/"));
        QTest::mouseClick(button(d, "Button1"), Qt::LeftButton);
        QVERIFY(d.isVisible());
        // Starting a sync checks the address as well, which gives the second message and leaves
        // the host's count of syncs at 0.
        QTest::mouseClick(d.btnSyncNow, Qt::LeftButton);
    });
    QCOMPARE(result, StillOpen);
    QCOMPARE(m_prompter.calls.size(), size_t(2));
    QVERIFY(m_state.DeleteWarn);
    // Still -1, so the address was checked before the first flag was written.
    QCOMPARE(storedFlag("DeleteWarn"), -1);
    QVERIFY(Settings(*m_registry).readSyncUrl().isEmpty());
    QVERIFY(host.changes.isEmpty());
    QCOMPARE(host.syncs, 0);
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
