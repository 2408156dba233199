// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/alarmlistmodel.h"
#include "app/alarmlistview.h"
#include "app/helpwindow.h"
#include "app/mainwindow.h"
#include "app/menus.h"
#include "app/services.h"
#include "app/trayicon.h"
#include "dialogs/about.h"
#include "dialogs/options.h"
#include "mainwindowharness.h"
#include "modal.h"
#include "platform/autostart_xdg.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "store/codepage.h"
#include "store/reminderstore.h"
#include "testsupport.h"
#include "widgets/aolbutton.h"
#include "widgets/overbutton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDirIterator>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// One reminder in the data file before the window starts.
void writeReminder(MainWindowHarness &f, const QString &description)
{
    TAlarmInfo a;
    a.Description = description;
    a.StartDate = dateToValue(QDate(2001, 4, 1));
    a.PopupText = QStringLiteral("text");
    f.writeFile({a});
}

// Stands in for the main window: notes which of its handlers ran.
class RecordingWindow : public QObject
{
public:
    // Kept as a list and not as the last name, so that a handler that runs twice, or a second
    // handler that runs along with the right one, shows up in the comparison.
    QStringList ran;
    void btnAddClick() { ran << QStringLiteral("add"); }
    void btnDeleteClick() { ran << QStringLiteral("remove"); }
    void btnEditClick() { ran << QStringLiteral("edit"); }
    void btnPreviewClick() { ran << QStringLiteral("preview"); }
    void btnOptionsClick() { ran << QStringLiteral("options"); }
    void btnHideClick() { ran << QStringLiteral("hide"); }
    void btnExitClick() { ran << QStringLiteral("exit"); }
    void Contents1Click() { ran << QStringLiteral("contents"); }
    void btnAboutClick() { ran << QStringLiteral("about"); }
    void pmiRestoreClick() { ran << QStringLiteral("restore"); }
    void btnHelpClick() { ran << QStringLiteral("help"); }
    void Import1Click() { ran << QStringLiteral("import"); }
    void Export1Click() { ran << QStringLiteral("export"); }
    void SyncNow1Click() { ran << QStringLiteral("sync now"); }
    void SyncConflicts1Click() { ran << QStringLiteral("sync conflicts"); }
};

// What one menu entry should look like. Separators are listed too, with their object names, so
// their places in the menu are checked like those of the items.
struct Item
{
    QString name;
    QString caption; // empty: a separator
    QKeySequence shortcut;
};

// Compares a menu with its table entry by entry, in order. A failed check returns from this helper
// only; the calling test function goes on, but Qt Test still counts it as failed.
void compareMenu(const QMenu *menu, const std::vector<Item> &expected)
{
    const QList<QAction *> actions = menu->actions();
    // Must come before the loop: it returns on a mismatch, so at() below never gets an index past
    // the end of the menu.
    QCOMPARE(actions.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const QAction *a = actions.at(qsizetype(i));
        const Item &e = expected[i];
        QCOMPARE(a->objectName(), e.name);
        QCOMPARE(a->isSeparator(), e.caption.isEmpty());
        if (!a->isSeparator())
            QCOMPARE(a->text(), e.caption);
        // Checked for separators as well; their rows hold {}, an empty sequence, so a stray
        // shortcut on one would fail.
        QCOMPARE(a->shortcut(), e.shortcut);
        QVERIFY(a->isEnabled());
        QVERIFY(!a->isCheckable());
    }
}

// Finds the help window by object name among the top-level widgets. A hidden one does not count,
// so null means that no help is on screen, not that no window exists.
QWidget *helpWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("HelpWindow") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// Works at three levels: MainMenus alone on a bare menu bar for layout and wiring, the whole main
// window from the harness for shortcuts, closing and the options dialog, and the help functions
// called directly without a main window.
class TestMenus : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuBarAsDesigned();
    void trayMenuAsDesigned();
    void everyItemRunsItsHandler_data();
    void everyItemRunsItsHandler();

    void shortcutsReachTheirHandlers();
    void nothingRunsAfterTheCloseSteps();
    void optionsShowsTheSameDialogLoadedAfresh();

    void helpShowsTheFrontPageInOneWindow();
    void helpLinksLeadToPages();
};

void TestMenus::init()
{
    // Fixes the default locale, so that the regional settings of the machine running the tests do
    // not decide the outcome.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestMenus::cleanup()
{
    // Help opened with a null parent has no owner to delete it. A window left over would make the
    // next test's "no help yet" check fail. Hidden ones are deleted too, unlike in helpWindow().
    // Deleting inside the loop works because topLevelWidgets() returns a list of its own.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("HelpWindow"))
            delete w;
}

void TestMenus::menuBarAsDesigned()
{
    QMenuBar bar;
    MainMenus menus(&bar, &bar);
    const QList<QAction *> top = bar.actions();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top.at(0)->text(), QStringLiteral("&Reminders"));
    QCOMPARE(top.at(1)->text(), QStringLiteral("&Help"));
    compareMenu(menus.Reminders1(), {
                                        {"Add1", "&Add", QKeySequence(Qt::Key_Insert)},
                                        {"Remove1", "&Remove", QKeySequence(Qt::Key_Delete)},
                                        {"Edit1", "&Edit", {}},
                                        {"Preview1", "&Preview", {}},
                                        {"N7", "", {}},
                                        {"Import1", "&Import...", {}},
                                        {"Export1", "Expor&t...", {}},
                                        {"SyncNow1", "Sy&nc now", {}},
                                        {"SyncConflicts1", "Sync &conflicts...", {}},
                                        {"N5", "", {}},
                                        {"Options1", "&Options", {}},
                                        {"N4", "", {}},
                                        {"Hide1", "&Hide", {}},
                                        {"Exit1", "&Exit", {}},
                                    });
    compareMenu(menus.Help2(), {
                                   {"Contents1", "&Contents", QKeySequence(Qt::Key_F1)},
                                   {"N3", "", {}},
                                   {"About2", "&About", QKeySequence(Qt::SHIFT | Qt::Key_F1)},
                               });
}

void TestMenus::trayMenuAsDesigned()
{
    QMenuBar bar;
    MainMenus menus(&bar, &bar);
    compareMenu(menus.PopupMenu(), {
                                       {"pmiRestore", "&Restore", {}},
                                       {"Closeandexit1", "Close and e&xit...", {}},
                                       {"N2", "", {}},
                                       {"Addnewreminder1", "Add new reminder", {}},
                                       {"N6", "", {}},
                                       {"Options2", "&Options", {}},
                                       {"N1", "", {}},
                                       {"About1", "&About", {}},
                                       {"Help1", "&Help", {}},
                                   });
    QAction *restore = menus.item(QStringLiteral("pmiRestore"));
    QCOMPARE(menus.PopupMenu()->defaultAction(), restore);
    QVERIFY(restore->font().bold());
    // Only the default action may stand out, so every other entry, separators included, must have
    // a normal font.
    for (QAction *a : menus.PopupMenu()->actions())
        if (a != restore)
            QVERIFY(!a->font().bold());
}

void TestMenus::everyItemRunsItsHandler_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("handler");
    // Several items share a handler: Closeandexit1 in the tray menu and Exit1 in the menu bar both
    // expect "exit", and Add1 and Addnewreminder1 both expect "add".
    const std::pair<const char *, const char *> rows[] = {
        {"Add1", "add"},           {"Remove1", "remove"},      {"Edit1", "edit"},
        {"Preview1", "preview"},   {"Import1", "import"},      {"Export1", "export"},
        {"Options1", "options"},   {"Hide1", "hide"},          {"Exit1", "exit"},
        {"Contents1", "contents"}, {"About2", "about"},        {"pmiRestore", "restore"},
        {"Closeandexit1", "exit"}, {"Addnewreminder1", "add"}, {"Options2", "options"},
        {"About1", "about"},       {"Help1", "help"},
    };
    for (const auto &[item, handler] : rows)
        QTest::newRow(item) << QString::fromLatin1(item) << QString::fromLatin1(handler);
}

void TestMenus::everyItemRunsItsHandler()
{
    QFETCH(QString, item);
    QFETCH(QString, handler);
    RecordingWindow window;
    QMenuBar bar;
    MainMenus menus(&bar, &bar);
    // RecordingWindow is no TfrmMain and has no Q_OBJECT, so connectTo has to find the handlers by
    // their member names. A handler newly connected there needs a member of the same name in
    // RecordingWindow, or this no longer compiles.
    menus.connectTo(&window);
    QAction *action = menus.item(item);
    QVERIFY(action);
    action->trigger();
    // Exactly one entry is expected. For Closeandexit1 the list must be {"exit"}: an empty list
    // means the item is not connected, a longer one that it is connected more than once.
    QCOMPARE(window.ran, QStringList{handler});
}

void TestMenus::shortcutsReachTheirHandlers()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    writeReminder(f, QStringLiteral("dentist"));
    TfrmMain &frm = f.startActive();

    QString seen;
    // Has to be set up before the key is sent: the dialog is modal, so keyClick does not return
    // until something has closed it. By then seen holds the dialog's name.
    closeNextModal(seen);
    QTest::keyClick(&frm, Qt::Key_Insert);
    QCOMPARE(seen, QStringLiteral("frmAlarm"));

    seen.clear();
    closeNextModal(seen);
    // A window's shortcuts work only while it is the active window, and the dialog just closed had
    // taken that over. The same step is repeated before each of the keys below.
    QApplication::setActiveWindow(&frm);
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    QTest::keyClick(&frm, Qt::Key_F1, Qt::ShiftModifier);
    QCOMPARE(seen, QStringLiteral("frmAbout"));

    // Makes sure that Shift+F1 opened only the about box, so that the window found after plain F1
    // is the work of that key.
    QVERIFY(!helpWindow());
    QApplication::setActiveWindow(&frm);
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    QTest::keyClick(&frm, Qt::Key_F1);
    // Help is not modal: keyClick has returned and the window is still open, so no closeNextModal
    // is needed here.
    QVERIFY(helpWindow());

    // Delete asks about the selected reminder (answered No: it stays).
    QApplication::setActiveWindow(&frm);
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    frm.ListViewAlarm->setFocus();
    frm.ListViewAlarm->setCurrentIndex(frm.model().index(0, 0));
    // The prompter of the harness answers from this list in place of a real message box, and
    // records each question in calls.
    f.prompter.answers = {Prompter::Answer::No};
    QTest::keyClick(frm.ListViewAlarm, Qt::Key_Delete);
    QCOMPARE(f.prompter.calls.size(), size_t(1));
    QVERIFY(f.prompter.calls.front().text.contains(QStringLiteral("dentist")));
    QCOMPARE(frm.state().alarms.Count(), 1);
}

void TestMenus::nothingRunsAfterTheCloseSteps()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    writeReminder(f, QStringLiteral("dentist"));
    TfrmMain &frm = f.startActive();
    frm.ListViewAlarm->setCurrentIndex(frm.model().index(0, 0));
    QVERIFY(frm.close());
    QVERIFY(frm.isClosed());

    // Whatever would open a window is noted and closed again, so a fault cannot hang the test.
    QStringList opened;
    QTimer watch;
    // A modal dialog runs its own event loop, in which this timer keeps firing. So a dialog opened
    // by one of the triggers below is closed within about 10 ms, and the loop goes on to the next
    // action.
    QObject::connect(&watch, &QTimer::timeout, &watch, [&opened] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            opened << w->objectName();
            if (auto *d = qobject_cast<QDialog *>(w))
                d->done(QDialog::Rejected);
        }
    });
    watch.start(10);

    // trigger() does nothing on a disabled action, and click() nothing on a disabled button. The
    // test therefore holds whether the closed window disables its controls or its handlers return
    // early.
    for (QAction *action : frm.menus().PopupMenu()->actions() +
                               frm.menus().Reminders1()->actions() + frm.menus().Help2()->actions())
        if (!action->isSeparator())
            action->trigger();
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             frm.btnAdd, frm.btnDelete, frm.btnEdit, frm.btnPreview, frm.btnAbout, frm.btnHelp,
             frm.btnOptions, frm.btnHide, frm.btnExit})
        button->click();
    // The signals are emitted directly, since a closed window gets no double click and its tray
    // icon no real request. This reaches the handlers by the paths that involve neither a menu nor
    // a button.
    emit frm.ListViewAlarm->doubleClicked(frm.model().index(0, 0));
    emit frm.tray().restoreRequested();
    // Gives queued calls a chance to run and the 10 ms timer several turns, so that a window
    // opened late is still noted before the checks.
    QTest::qWait(50);

    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u',')));
    QVERIFY(!frm.isVisible());
    QVERIFY(!helpWindow());
    QVERIFY(f.prompter.calls.empty());
}

void TestMenus::optionsShowsTheSameDialogLoadedAfresh()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    TfrmMain &frm = f.startActive();
    // Created ahead of time, so that the test has the pointer before the first showing, both as
    // the context of the timer and to compare with at the end.
    frm.createOptionsDialog();
    TfrmOptions *dialog = frm.optionsDialog();
    QVERIFY(dialog);

    bool shownWith = false;
    // Must be called before the dialog is opened. The zero timer cannot fire until an event loop
    // runs, and the next one is the dialog's own, so the inner code finds the dialog already open
    // and loaded. The references it captures stay valid because trigger() and click() return only
    // after the dialog is done.
    const auto cancelAndNote = [&] {
        QTimer::singleShot(0, dialog, [&] {
            QCOMPARE(QApplication::activeModalWidget(), dialog);
            shownWith = dialog->cbxDelete->isChecked();
            dialog->cbxDelete->setChecked(!shownWith); // forgotten by Cancel
            dialog->done(2);
        });
    };
    // The setting is changed behind the dialog's back, in the state itself. The check box can show
    // it only if the dialog reads the state again when it opens: checked here, unchecked in the
    // second round.
    frm.state().DeleteWarn = true;
    cancelAndNote();
    frm.menus().item(QStringLiteral("Options1"))->trigger();
    QVERIFY(shownWith);

    frm.state().DeleteWarn = false;
    cancelAndNote();
    // The second round goes through the button instead of the menu item, so both ways in must lead
    // to the same dialog object.
    frm.btnOptions->click();
    QVERIFY(!shownWith);
    QCOMPARE(frm.optionsDialog(), dialog);
}

void TestMenus::helpShowsTheFrontPageInOneWindow()
{
    QCOMPARE(helpTopicUrl(HelpFrontPage), QUrl(QStringLiteral("qrc:/help/index.html")));
    showHelpTopic(nullptr, HelpFrontPage);
    QWidget *first = helpWindow();
    QVERIFY(first);
    auto *browser = first->findChild<QTextBrowser *>(QStringLiteral("HelpBrowser"));
    QVERIFY(browser);
    // The URL shows only what was asked for; the title and the text below show that the page was
    // really found in the resources and loaded.
    QCOMPARE(browser->source(), QUrl(QStringLiteral("qrc:/help/index.html")));
    QCOMPARE(browser->documentTitle(), QStringLiteral("Kestrin! help"));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Adding and editing reminders")));

    // Away from the front page, Help brings it back in the same window.
    browser->setSource(QUrl(QStringLiteral("qrc:/help/options.html")));
    showHelpTopic(nullptr, HelpFrontPage);
    // The same pointer means that the open window was used again and no second one was made.
    QCOMPARE(helpWindow(), first);
    QCOMPARE(browser->source(), QUrl(QStringLiteral("qrc:/help/index.html")));
}

void TestMenus::helpLinksLeadToPages()
{
    helpTopicUrl(HelpFrontPage); // registers the resources
    // Captures the target up to the closing quote or the first #, so "options.html#top" gives
    // "options.html" and "#top" gives an empty string.
    const QRegularExpression href(QStringLiteral("href=\"([^\"#]*)"));
    int pages = 0;
    // Without the Subdirectories flag only pages directly in :/help are visited. This fits the
    // check below, which looks up each target relative to that directory.
    QDirIterator it(QStringLiteral(":/help"), {QStringLiteral("*.html")});
    while (it.hasNext()) {
        const QString page = it.next();
        ++pages;
        QFile file(page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("<title>")), qPrintable(page));
        for (auto m = href.globalMatch(text); m.hasNext();) {
            const QString target = m.next().captured(1);
            if (target.isEmpty() || target.contains(u':'))
                continue; // an anchor on the same page, or a link outside the help
            QVERIFY2(QFile::exists(QStringLiteral(":/help/") + target),
                     qPrintable(page + QStringLiteral(" -> ") + target));
        }
    }
    // If the resources were not registered, the loop would find no page, check nothing and pass.
    // The lower bound turns that into a failure, while pages can still be added freely.
    QVERIFY(pages >= 5);
}

// Creates a full QApplication, which the menus, dialogs and help window need as widgets.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
