// SPDX-License-Identifier: GPL-3.0-or-later
// The reminder list of the main window: its cells and hints, the model behind it, the refresh
// from the file, the check boxes, and the buttons beside it.
#include "app/alarmlistmodel.h"
#include "app/alarmlistview.h"
#include "app/mainwindow.h"
#include "app/services.h"
#include "dialogs/options.h"
#include "mainwindowharness.h"
#include "modal.h"
#include "platform/autostart_xdg.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "reminders.h"
#include "store/codepage.h"
#include "store/reminderstore.h"
#include "testsupport.h"
#include "widgets/aolbutton.h"
#include "widgets/overbutton.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Builds the reminder most tests here share: due at 14:05:09, starting 20 March 2001 and ending 31
// December 2001, not endless, with a popup text. The expected cell texts below are worked out from
// these values, so a change here breaks them.
TAlarmInfo reminder(const QString &description, qint32 frequency = FreqDaily, bool enabled = true)
{
    return test::makeReminder({.description = description,
                               .at = QTime(14, 5, 9),
                               .start = QDate(2001, 3, 20),
                               .frequency = frequency,
                               .noEndDate = false,
                               .until = QDate(2001, 12, 31),
                               .enabled = enabled,
                               .popupText = QStringLiteral("text")});
}

// While it lives, no file of this process may grow beyond bytes: a save fails part of the way,
// as on a full disk.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered. The hard limit is copied from the old value, since a process
    // without privileges could not raise it again when the object goes.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the saving code can see and report.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the old handler returns. The other way round, there would be a
    // moment when a write past the limit could kill the test run.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would put the old limit and handler back when it died, while the first object still
    // counted on the low limit.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Finds where to click for the check box of a row: the style is asked where it draws the indicator
// inside the description cell. The result is in viewport coordinates, because visualRect() gives
// those, so the click must be sent to the viewport and not to the view. The row must be laid out,
// so the window has to be shown first.
QPoint checkBoxCentre(QTreeView *view, int row)
{
    const QModelIndex index = view->model()->index(row, ColDescription);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    // Without this feature flag the style reserves no space for an indicator, and the rectangle it
    // returns would not be that of the box.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return view->style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view)
        .center();
}

} // namespace

class TestReminderList : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this by its name before each test function and before each data row. The other
    // slots are run by name too, and one ending in _data fills the table for the slot without that
    // ending, so both names must change together.
    void init();

    void cellTexts_data();
    void cellTexts();
    void actionsText_data();
    void actionsText();

    void modelPassesTester();
    void windowLayout();

    void refreshShowsTheFileInListOrder();
    void refreshBringsBackWhatTheFileHolds();
    void refreshWithoutFileKeepsTheList();
    void refreshLeavesNoRowSelected();

    void clickedBoxChangesEnabledInMemoryOnly();
    void spaceTogglesOnPressAndCopiesOnRelease();
    void anyKeyReleaseCopiesEveryRow();
    void restingPointerSelectsItsRow();

    void hintsGoToTheThirdPanel_data();
    void hintsGoToTheThirdPanel();
    void noToolTips();
    void glyphButtonAcceleratorClicks();
    void flatButtonsDrawTheirEdges();
};

void TestReminderList::init()
{
    // The expected texts, such as the slash in dates and the PM of the 12-hour clock, are American
    // English, so the tests must not depend on the locale of the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestReminderList::cellTexts_data()
{
    // The type of each column must be the very type that QFETCH names in cellTexts(); a mismatch
    // aborts the test. That is why the frequency constants are wrapped in qint32() in the rows.
    QTest::addColumn<QChar>("dateSeparator");
    QTest::addColumn<bool>("twelveHour");
    QTest::addColumn<qint32>("frequency");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<QStringList>("cells"); // columns 2 to 5

    const QChar slash = QLatin1Char('/');
    QTest::newRow("daily, until") << slash << false << qint32(FreqDaily) << false
                                  << QStringList{"14:05:09", "03/05/2001", "Daily", "12/31/2001"};
    QTest::newRow("daily forever") << slash << false << qint32(FreqDaily) << true
                                   << QStringList{"14:05:09", "03/05/2001", "Daily", "Forever"};
    // A reminder that rings once has an end whatever its Forever flag says: the flag is true here,
    // yet the cell shows the date and not "Forever".
    QTest::newRow("once ignores forever")
        << slash << false << qint32(FreqOnce) << true
        << QStringList{"14:05:09", "03/05/2001", "Once", "12/31/2001"};
    QTest::newRow("weekly") << slash << false << qint32(FreqWeekly) << true
                            << QStringList{"14:05:09", "03/05/2001", "Weekly", "Forever"};
    QTest::newRow("monthly") << slash << false << qint32(FreqMonthly) << false
                             << QStringList{"14:05:09", "03/05/2001", "Monthly", "12/31/2001"};
    QTest::newRow("annually") << slash << false << qint32(FreqAnnually) << true
                              << QStringList{"14:05:09", "03/05/2001", "Annually", "Forever"};
    // The separator changes both date columns but not the time, which keeps its colons.
    QTest::newRow("dash separator") << QChar(u'-') << false << qint32(FreqDaily) << false
                                    << QStringList{"14:05:09", "03-05-2001", "Daily", "12-31-2001"};
    QTest::newRow("dot separator") << QChar(u'.') << false << qint32(FreqDaily) << false
                                   << QStringList{"14:05:09", "03.05.2001", "Daily", "12.31.2001"};
    // 14:05:09 becomes 2:05:09 PM: the hour loses 12 and has no leading zero, while the dates stay
    // as in the first row.
    QTest::newRow("12-hour clock")
        << slash << true << qint32(FreqDaily) << false
        << QStringList{"2:05:09 PM", "03/05/2001", "Daily", "12/31/2001"};
    // Only a damaged file holds these: a readable name, never a read outside the names.
    QTest::newRow("code 5") << slash << false << qint32(5) << false
                            << QStringList{"14:05:09", "03/05/2001", "(unknown: 5)", "12/31/2001"};
    // The flag is true here as well, and the cell still shows the end date: with an unknown code,
    // Forever is not believed.
    QTest::newRow("code -1") << slash << false << qint32(-1) << true
                             << QStringList{"14:05:09", "03/05/2001", "(unknown: -1)",
                                            "12/31/2001"};
}

// Formats one reminder under the row's regional settings. The description is compared apart from
// the other cells, as it is the same in every row of the table.
void TestReminderList::cellTexts()
{
    QFETCH(QChar, dateSeparator);
    QFETCH(bool, twelveHour);
    QFETCH(qint32, frequency);
    QFETCH(bool, endless);
    QFETCH(QStringList, cells);

    RegionalSettings regional = RegionalSettings::defaults();
    regional.dateSeparator = dateSeparator;
    regional.twelveHour = twelveHour;
    // The two clocks differ in the leading zero as well, so this follows the clock chosen by the
    // row.
    regional.hourLeadingZero = !twelveHour;

    // A description of 64 characters must come back whole, with nothing cut off or added.
    TAlarmInfo a = reminder(QString(64, QLatin1Char('x')), frequency);
    // The 5th of March replaces the helper's 20th, so that day and month both have one digit and
    // the expected 03/05/2001 proves the padding with zeros. The field holds a converted value,
    // not a QDate.
    a.StartDate = dateToValue(QDate(2001, 3, 5));
    a.Forever = endless;

    QCOMPARE(AlarmCellText(a, ColDescription, regional), QString(64, QLatin1Char('x')));
    const QStringList got{AlarmCellText(a, ColTime, regional), AlarmCellText(a, ColDate, regional),
                          AlarmCellText(a, ColFrequency, regional),
                          AlarmCellText(a, ColUntil, regional)};
    QCOMPARE(got, cells);
}

void TestReminderList::actionsText_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("text");
    QTest::newRow("neither") << ""
                             << ""
                             << "-";
    // The paths lead to no file, yet the action is listed: what counts is whether the field is
    // filled, not whether the file exists.
    QTest::newRow("sound") << "/no/such/bell.wav"
                           << ""
                           << "Sound";
    QTest::newRow("exec") << ""
                          << "/no/such/notes.txt"
                          << "Exec";
    QTest::newRow("both") << "bell.wav"
                          << "notes.txt"
                          << "Sound + Exec";
}

void TestReminderList::actionsText()
{
    QFETCH(QString, sound);
    QFETCH(QString, exec);
    QFETCH(QString, text);
    TAlarmInfo a = reminder(QStringLiteral("a"));
    a.SoundFile = sound;
    a.ExecFile = exec;
    // Checked directly and again through the cell function, so the column cannot drift from the
    // text it is meant to show.
    QCOMPARE(ActionsText(a), text);
    QCOMPARE(AlarmCellText(a, ColActions, RegionalSettings::defaults()), text);
}

// Walks the model through its life: filled, a box changed, the boxes copied to the list, the list
// shortened behind its back, rebuilt, and detached. The tester listens throughout and turns a
// broken rule of the item model interface into a test failure.
void TestReminderList::modelPassesTester()
{
    TAlarmList list;
    // Added as b, a, c; the list sorts them, so row 0 is "a" further down.
    for (const char *d : {"b", "a", "c"})
        addAlarm(list, std::make_unique<TAlarmInfo>(reminder(QString::fromLatin1(d))));
    AlarmListModel model(RegionalSettings::defaults());
    // Attached while the model is still empty, so that the change made by setList() is watched as
    // well.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setList(&list);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 6);

    const QStringList headers{"Desciption", "Time", "Date", "Frequency", "Until", "Action(s)"};
    for (int c = 0; c < 6; ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers.at(c));
    QCOMPARE(model.index(0, ColDescription).data().toString(), QStringLiteral("a"));
    QCOMPARE(model.index(0, ColActions).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignCenter);
    // Only the description column carries a box, and even there the text itself cannot be edited.
    QVERIFY(model.flags(model.index(0, ColDescription)) & Qt::ItemIsUserCheckable);
    QVERIFY(!(model.flags(model.index(0, ColTime)) & Qt::ItemIsUserCheckable));
    QVERIFY(!(model.flags(model.index(0, ColDescription)) & Qt::ItemIsEditable));

    // Setting the check state changes what the model holds for row 1 and leaves the reminder
    // alone; copyChecks() is the step that carries it over. The same call on the time column is
    // refused.
    QVERIFY(model.setData(model.index(1, ColDescription), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!model.setData(model.index(1, ColTime), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(list.at(1)->Enabled); // the box only, until copied
    model.copyChecks();
    QVERIFY(!list.at(1)->Enabled);

    // The list shrinks under rows not yet rebuilt: nothing reads past it.
    list.Remove(2);
    QVERIFY(!model.index(2, ColDescription).data().isValid());
    model.copyChecks();
    // Until this call the model goes on with the rows it built for three reminders; reset() builds
    // them again from the two that are left.
    model.reset();
    QCOMPARE(model.rowCount(), 2);
    // A null list is allowed and gives an empty model. The list belongs to the test, and the model
    // only points to it.
    model.setList(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

// Pins the fixed geometry and the settings of the list and buttons. The window is really shown
// first, because the layout of the central widget and status bar is settled only then.
void TestReminderList::windowLayout()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    TfrmMain &frm = f.startShown();
    QCOMPARE(frm.windowTitle(), QStringLiteral("Kestrin! v1.0"));
    QVERIFY(!(frm.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(frm.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(frm.minimumSize(), frm.maximumSize());
    QCOMPARE(frm.centralWidget()->width(), TfrmMain::ClientWidth);
    // The status bar lies outside the central widget, so the client height is the sum of the two.
    QCOMPARE(frm.centralWidget()->height() + frm.statusBar()->height(), TfrmMain::ClientHeight);

    QCOMPARE(frm.ListViewAlarm->geometry(), QRect(8, 16, 553, 181));
    QCOMPARE(frm.ListViewAlarm->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(frm.ListViewAlarm->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(frm.ListViewAlarm->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!frm.ListViewAlarm->isSortingEnabled());
    QVERIFY(!frm.ListViewAlarm->header()->sectionsClickable());
    // Together these make 150 + 75 + 70 + 70 + 70 + 96 = 531, which fits in the list's width of
    // 553. They are lower bounds: a section may be wider, but not narrower.
    const int widths[] = {150, 75, 70, 70, 70, 96};
    for (int c = 0; c < 6; ++c)
        QVERIFY(frm.ListViewAlarm->header()->sectionSize(c) >= widths[c]);

    struct Button
    {
        QAbstractButton *button;
        QString caption;
        QRect geometry;
    };
    // The upper row is 25 high and repeats every 76 pixels (132, 208, 284, 360); the lower is 23
    // high and repeats every 84 (80, 164, 248, 332, 416).
    const Button buttons[] = {
        {frm.btnAdd, "&Add", {132, 208, 75, 25}},
        {frm.btnDelete, "&Remove", {208, 208, 75, 25}},
        {frm.btnEdit, "&Edit", {284, 208, 75, 25}},
        {frm.btnPreview, "&Preview", {360, 208, 75, 25}},
        {frm.btnAbout, "About", {80, 252, 75, 23}},
        {frm.btnHelp, "Help", {164, 252, 75, 23}},
        {frm.btnOptions, "Options", {248, 252, 75, 23}},
        {frm.btnHide, "Hide", {332, 252, 75, 23}},
        {frm.btnExit, "Exit...", {416, 252, 75, 23}},
    };
    for (const Button &b : buttons) {
        QCOMPARE(b.button->text(), b.caption);
        QCOMPARE(b.button->geometry(), b.geometry);
        // A click on a button must not take the keyboard focus away from the list.
        QCOMPARE(b.button->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(frm.panelText(0), QStringLiteral("-= Kestrin! 1.0 =-"));
}

// Starts from an empty file, then replaces the file behind the running window and refreshes. The
// new rows can only have come from reading the file again, since nothing touched the list in
// memory.
void TestReminderList::refreshShowsTheFileInListOrder()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    f.writeFile({});
    TfrmMain &frm = f.start();
    QCOMPARE(frm.model().rowCount(), 0);
    QCOMPARE(frm.panelText(1), QStringLiteral("#: 0"));

    // Added out of order and in mixed case; the rows follow the list's order.
    f.writeFile({reminder("delta"), reminder("Bravo", FreqOnce, false), reminder("alpha"),
                 reminder("Charlie")});
    frm.RefreshListView();
    QCOMPARE(frm.panelText(1), QStringLiteral("#: 4"));
    QStringList rows;
    for (int r = 0; r < frm.model().rowCount(); ++r)
        rows << frm.model().index(r, ColDescription).data().toString();
    QCOMPARE(rows, (QStringList{"alpha", "Bravo", "Charlie", "delta"}));
    // Row 1 is Bravo, the one written as disabled, so the state has moved with its reminder in the
    // sort.
    QCOMPARE(frm.model().index(1, ColDescription).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Unchecked);
    QCOMPARE(frm.model().index(0, ColDescription).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Checked);
    QCOMPARE(frm.model().index(1, ColTime).data().toString(), QStringLiteral("2:05:09 PM"));
}

void TestReminderList::refreshBringsBackWhatTheFileHolds()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    f.writeFile({reminder("alpha"), reminder("bravo")});
    TfrmMain &frm = f.start();
    QCOMPARE(frm.state().alarms.Count(), 2);

    // A change whose save failed does not survive the refresh: the file still holds the old list.
    frm.state().alarms.Remove(0);
    // With alpha removed, index 0 is now bravo. The file therefore has two things to undo: a
    // missing reminder and a changed frequency.
    frm.state().alarms.edit(0)->Frequency = FreqWeekly;
    {
        // Sixteen bytes are too few for the data file, so the save breaks off. The inner block
        // ends the limit before the checks run.
        const FileSizeLimit limit(16);
        frm.saveAndRefresh();
    }
    // One failed save gives one error box, even though the list is also refreshed in the same
    // call.
    QCOMPARE(f.prompter.calls.size(), size_t(1));
    QCOMPARE(f.prompter.calls.front().kind, QStringLiteral("error"));
    QCOMPARE(frm.state().alarms.Count(), 2);
    QCOMPARE(frm.model().rowCount(), 2);
    // Row 1 is bravo again, and Daily as in the file: the Weekly set in memory is gone.
    QCOMPARE(frm.model().index(1, ColFrequency).data().toString(), QStringLiteral("Daily"));
    QCOMPARE(frm.panelText(1), QStringLiteral("#: 2"));
}

// With no file to read, a refresh must not empty the list. Bravo exists only in memory, so a count
// of 2 shows that the rows were built from there.
void TestReminderList::refreshWithoutFileKeepsTheList()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    f.writeFile({reminder("alpha")});
    TfrmMain &frm = f.start();
    QVERIFY(QFile::remove(f.dataDirectory() + QStringLiteral("kestrin.dat")));
    addAlarm(frm.state().alarms, std::make_unique<TAlarmInfo>(reminder("bravo")));
    frm.RefreshListView();
    QCOMPARE(frm.model().rowCount(), 2);
    QCOMPARE(frm.panelText(1), QStringLiteral("#: 2"));
}

void TestReminderList::refreshLeavesNoRowSelected()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    f.writeFile({reminder("alpha"), reminder("bravo"), reminder("charlie")});
    TfrmMain &frm = f.startShown();
    frm.ListViewAlarm->setFocus();
    // The current cell is in the time column, but the view selects whole rows, so selectedRow()
    // gives 1.
    frm.ListViewAlarm->setCurrentIndex(frm.model().index(1, ColTime));
    QCOMPARE(frm.selectedRow(), 1);
    frm.RefreshListView();
    QCOMPARE(frm.selectedRow(), -1);
    QVERIFY(frm.ListViewAlarm->selectionModel()->selectedIndexes().isEmpty());
}

// A click on a box reaches the reminder at once, without the key release that the keyboard needs,
// but the file keeps its old value until the window closes.
void TestReminderList::clickedBoxChangesEnabledInMemoryOnly()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    f.writeFile({reminder("alpha"), reminder("bravo")});
    TfrmMain &frm = f.startShown();

    // Row 1 is bravo. Alpha is checked as well, to show that the click changed no other row.
    QTest::mouseClick(frm.ListViewAlarm->viewport(), Qt::LeftButton, {},
                      checkBoxCentre(frm.ListViewAlarm, 1));
    QVERIFY(frm.state().alarms.at(0)->Enabled);
    QVERIFY(!frm.state().alarms.at(1)->Enabled);
    QVERIFY(f.readFile().at(1).Enabled); // not saved

    // The window's close writes it.
    frm.close();
    QVERIFY(!f.readFile().at(1).Enabled);
    QVERIFY(f.readFile().at(0).Enabled);
}

// The space bar works in two steps: the press flips the box in the model, the release copies the
// boxes to the list. Neither writes the file, which the last check confirms.
void TestReminderList::spaceTogglesOnPressAndCopiesOnRelease()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    f.writeFile({reminder("alpha"), reminder("bravo")});
    TfrmMain &frm = f.startShown();
    frm.ListViewAlarm->setFocus();
    // The focused cell need not be the one with the box.
    frm.ListViewAlarm->setCurrentIndex(frm.model().index(0, ColUntil));

    QTest::keyPress(frm.ListViewAlarm, Qt::Key_Space);
    QVERIFY(!frm.model().isChecked(0));
    QVERIFY(frm.state().alarms.at(0)->Enabled);
    QTest::keyRelease(frm.ListViewAlarm, Qt::Key_Space);
    QVERIFY(!frm.state().alarms.at(0)->Enabled);
    QVERIFY(frm.state().alarms.at(1)->Enabled);
    QVERIFY(f.readFile().at(0).Enabled);
}

// The copy on release is not bound to the space bar or to the current row. Boxes changed on rows 1
// and 2 reach the list when Down is released, though row 0 was current when it was pressed.
void TestReminderList::anyKeyReleaseCopiesEveryRow()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    f.writeFile({reminder("alpha"), reminder("bravo", FreqDaily, false), reminder("charlie")});
    TfrmMain &frm = f.startShown();
    frm.ListViewAlarm->setFocus();
    frm.ListViewAlarm->setCurrentIndex(frm.model().index(0, ColDescription));
    // Set through the model and not by a click, so that the boxes differ from the list and nothing
    // has copied them yet.
    frm.model().setData(frm.model().index(1, ColDescription), Qt::Checked, Qt::CheckStateRole);
    frm.model().setData(frm.model().index(2, ColDescription), Qt::Unchecked, Qt::CheckStateRole);
    QVERIFY(!frm.state().alarms.at(1)->Enabled);

    QTest::keyClick(frm.ListViewAlarm, Qt::Key_Down);
    QVERIFY(frm.state().alarms.at(0)->Enabled);
    QVERIFY(frm.state().alarms.at(1)->Enabled);
    QVERIFY(!frm.state().alarms.at(2)->Enabled);
}

void TestReminderList::restingPointerSelectsItsRow()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    f.writeFile({reminder("alpha"), reminder("bravo"), reminder("charlie")});
    TfrmMain &frm = f.startShown();
    QWidget *viewport = frm.ListViewAlarm->viewport();
    // The pointer goes to a column without a box: resting anywhere on the row should do.
    const QRect row2 = frm.ListViewAlarm->visualRect(frm.model().index(2, ColFrequency));
    QTest::mouseMove(viewport, row2.center());
    QCOMPARE(frm.selectedRow(), -1); // not at once
    // The selection comes after a delay, so the check polls and gives up after 3000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(frm.selectedRow(), 2, 3000);
}

void TestReminderList::hintsGoToTheThirdPanel_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("hint");
    // The first column is the object name of the control, which the test looks up; renaming a
    // control in the window means changing it here.
    QTest::newRow("list") << "ListViewAlarm"
                          << "This is the list of your reminders";
    QTest::newRow("add") << "btnAdd"
                         << "Adding new reminders into list";
    QTest::newRow("remove") << "btnDelete"
                            << "Removing selected item from the list";
    QTest::newRow("edit") << "btnEdit"
                          << "Edit the selected reminder";
    QTest::newRow("preview") << "btnPreview"
                             << "Selected reminder preview";
    QTest::newRow("about") << "btnAbout"
                           << "About Kestrin!";
    QTest::newRow("help") << "btnHelp"
                          << "Help documentation";
    QTest::newRow("options") << "btnOptions"
                             << "Configure Kestrin!";
    QTest::newRow("hide") << "btnHide"
                          << "Hide from screen to taskbar";
    QTest::newRow("exit") << "btnExit"
                          << "Close and exit...";
}

void TestReminderList::hintsGoToTheThirdPanel()
{
    QFETCH(QString, control);
    QFETCH(QString, hint);
    MainWindowHarness f(MainWindowHarness::NoSweep);
    TfrmMain &frm = f.startShown();
    auto *w = frm.findChild<QWidget *>(control);
    QVERIFY(w);
    // The events are made by hand and sent directly, so the test needs no real pointer.
    // sendEvent() returns after the control has handled them, which is why the panel can be read
    // at once.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(w->mapToGlobal(QPoint(2, 2))));
    QApplication::sendEvent(w, &enter);
    QCOMPARE(frm.panelText(2), hint);
    // Leaving must clear the panel, or the hint of the last control would stay there.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
    QCOMPARE(frm.panelText(2), QString());
}

void TestReminderList::noToolTips()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    TfrmMain &frm = f.startShown();
    // The button is given a tooltip on purpose. Without a text there would be nothing to show, and
    // the test would pass for the wrong reason.
    frm.btnAdd->setToolTip(QStringLiteral("a tooltip that must not show"));
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), frm.btnAdd->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(frm.btnAdd, &help);
    QCoreApplication::processEvents();
    // Qt shows tooltips in a private class of its own, so the label can be found only by its class
    // name among the top-level windows.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!(w->inherits("QTipLabel") && w->isVisible()), "a tooltip is shown");
}

void TestReminderList::glyphButtonAcceleratorClicks()
{
    MainWindowHarness f(MainWindowHarness::NoSweep);
    TfrmMain &frm = f.startShown();
    // Shortcuts work only in the active window, so the test waits until it is before pressing a
    // key.
    QApplication::setActiveWindow(&frm);
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    QString opened;
    // Must be set up before the key is pressed: the dialog is modal and runs its own event loop,
    // so without something to close it the test would hang.
    closeNextModal(opened);
    QTest::keyClick(&frm, Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(opened, QStringLiteral("frmAlarm"));
    // The flat buttons have no accelerator.
    for (TAOLButton *b : {frm.btnAbout, frm.btnHelp, frm.btnOptions, frm.btnHide, frm.btnExit})
        QVERIFY(b->shortcut().isEmpty());

    // A menu title's letter is the menu's: "&Remove" yields Alt+R to "&Reminders", since a
    // shared accelerator would go to each in turn.
    QVERIFY(frm.btnDelete->shortcut().isEmpty());
    QCOMPARE(frm.btnEdit->shortcut(), QKeySequence(Qt::ALT | Qt::Key_E));
}

// Looks at the painted pixels: a light upper left and dark lower right corner make the button look
// raised, and the two swap while it is held.
void TestReminderList::flatButtonsDrawTheirEdges()
{
    TAOLButton button(QStringLiteral("Help"));
    button.resize(75, 23);
    // grab() paints the button into an image without showing it. For a size of 75 by 23 the last
    // pixel is at (74, 22).
    const auto corners = [&] {
        const QImage image = button.grab().toImage();
        return std::pair{image.pixelColor(0, 0), image.pixelColor(74, 22)};
    };
    auto [topLeft, bottomRight] = corners();
    QCOMPARE(topLeft, QColor(Qt::white));
    QCOMPARE(bottomRight, QColor(Qt::black));
    // Only the pressed look is wanted; setDown() gives that without a click.
    button.setDown(true); // held
    std::tie(topLeft, bottomRight) = corners();
    QCOMPARE(topLeft, QColor(Qt::black));
    QCOMPARE(bottomRight, QColor(Qt::white));
}

// The test class is defined in this source file, so the moc output has to be included after it;
// without that the link fails.
QTEST_MAIN(TestReminderList)
#include "tst_reminderlist.moc"
