// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/popuppresenter.h"
#include "calendar/schedule.h"
#include "popupdriver.h"
#include "scheduler/alarmtick.h"
#include "scheduler/remindagainqueue.h"
#include "schedulerfakes.h"
#include "testsupport.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace kestrin;
using test::chooseAndClose;
using test::makeAlarm;
using test::minutesBox;
using test::whenPopupShown;

namespace {

// What a popup showed, read while it was open; compared once it has closed, so a failed check
// never leaves a modal popup waiting.
struct Seen
{
    // These start out empty, so a popup that was never read fails the comparisons with its
    // expected texts.
    QString caption, text, time, date, freq;
    bool choiceEnabled = false, min1Enabled = false, min2Enabled = false, closeEnabled = false;
    // Both start at -2 because -1 is a real answer: a popup from the reminder list has againIndex
    // -1 and one from the queue has reminderIndex -1. A value still at -2 means that look() never
    // ran.
    int reminderIndex = -2, againIndex = -2;
    // Copies of the fakes' logs taken while the popup is open. Comparing them with the logs after
    // the presenter returns separates what happens on opening from what happens on closing.
    QStringList soundCalls, opened;
};

// Makes no checks itself, because it runs inside the popup's modal loop. The lists are copied by
// value, so calls the fakes log later do not change the snapshot.
Seen look(TfrmAlarmEvent *p, const test::FakeSoundPlayer &sound, const test::FakeShell &shell)
{
    Seen s;
    s.caption = p->windowTitle();
    s.text = p->memoText->toPlainText();
    s.time = p->lblTime->text();
    s.date = p->lblDate->text();
    s.freq = p->lblFreq->text();
    s.choiceEnabled = p->cobMin->isEnabled();
    s.min1Enabled = p->lblMin1->isEnabled();
    s.min2Enabled = p->lblMin2->isEnabled();
    s.closeEnabled = p->Button1->isEnabled();
    s.reminderIndex = p->reminderIndex();
    s.againIndex = p->againIndex();
    s.soundCalls = sound.calls;
    s.opened = shell.opened;
    return s;
}

} // namespace

// Most tests here follow one pattern: whenPopupShown() is armed with a callback, then the
// presenter is called and returns once the popup has closed. The arming must come first and the
// callback must close the popup, or the presenter's call would never return. What the callback saw
// is compared afterwards.
class TestPopup : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    test::FakeClock m_clock; // 15 March 2001 10:30
    RegionalSettings m_english = RegionalSettings::defaults();
    // Taken from the fake clock, so the tests give the same result on whatever day they run.
    QDate today() const { return m_clock.now().date(); }

    // Everything a presenter needs, built afresh for each test or row, so that queues and call
    // logs start empty.
    struct Fixture
    {
        explicit Fixture(const RegionalSettings &regional)
            : state(KeyCollator(QLocale::c())), presenter(state, sound, shell, &owner, regional)
        {
        }
        // Members are initialised in the order they are declared. The presenter is given the four
        // above it, so it has to stay last; it is then also the first to be destroyed.
        QWidget owner;
        AppState state;
        test::FakeSoundPlayer sound;
        test::FakeShell shell;
        PopupPresenter presenter;
    };

private slots:
    // With the C locale as the default, the expected texts do not depend on the machine's
    // settings. Tests that want another language pass it in explicitly.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void window();
    // Qt Test pairs a slot ending in _data with the slot of the same name without it, and runs
    // that test once for each row.
    void labels_data();
    void labels();
    void minutesByPosition_data();
    void minutesByPosition();
    void escAndTitleBar();
    void soundAndFile_data();
    void soundAndFile();
    void previewQueuesNothing();
    void remindAgainPopup();
    void warningPopup();
    void listReloadedWhileOpen_data();
    void listReloadedWhileOpen();
    void tickWithRealPopups();
    void comesUpWithoutTheKeyboard();
    void ignoresInputAtFirst();
    void minutesItemsAreSixteenPixels();
};

// Pins the popup as its constructor leaves it: no presenter is involved and it is never shown, so
// the value labels still hold their "-" placeholders.
void TestPopup::window()
{
    AppState state{KeyCollator(QLocale::c())};
    TfrmAlarmEvent popup(state, nullptr);

    QCOMPARE(popup.objectName(), QStringLiteral("frmAlarmEvent"));
    QCOMPARE(popup.windowTitle(), QStringLiteral("Reminder"));
    QCOMPARE(popup.size(), QSize(358, 230));
    QVERIFY(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(popup.isModal());
    QCOMPARE(popup.font().family(), QStringLiteral("Arial"));
    // pixelSize() returns -1 for a font set in points, so this also proves that the size was given
    // in pixels. The fixed pixel layout checked below depends on that.
    QCOMPARE(popup.font().pixelSize(), 11);

    // A label that cannot be found gives "(missing)", so a renamed one shows up as a failed
    // comparison and not as a crash on a null pointer.
    const auto labelText = [&](const char *name) {
        auto *l = popup.findChild<QLabel *>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("(missing)");
    };
    QCOMPARE(labelText("Label1"), QStringLiteral("-= INFORMATION =-"));
    QCOMPARE(labelText("Label2"), QStringLiteral("Time:"));
    QCOMPARE(labelText("Label3"), QStringLiteral("Starting Date:"));
    QCOMPARE(labelText("Label4"), QStringLiteral("Frequency:"));
    QCOMPARE(labelText("lblTime"), QStringLiteral("-"));
    QCOMPARE(labelText("lblDate"), QStringLiteral("-"));
    QCOMPARE(labelText("lblFreq"), QStringLiteral("-"));
    QCOMPARE(labelText("lblMin1"), QStringLiteral("Remind me again in"));
    QCOMPARE(labelText("lblMin2"), QStringLiteral("minutes."));

    // The six labels of the panel are the panel's.
    auto *panel = popup.findChild<QFrame *>(QStringLiteral("Panel1"));
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(8, 120, 341, 65));
    // findChild() searches the whole tree, so finding a label says nothing about its parent; that
    // needs its own check. The pointers cannot be null here, because a missing label would already
    // have failed the text comparisons above.
    for (const char *name : {"Label2", "Label3", "Label4", "lblTime", "lblDate", "lblFreq"})
        QCOMPARE(popup.findChild<QLabel *>(QLatin1String(name))->parentWidget(), panel);
    // Relative to the panel, not to the popup: with the panel at (8, 120) the label sits at (96,
    // 128) in the window.
    QCOMPARE(popup.lblTime->pos(), QPoint(88, 8));

    auto *memo = popup.findChild<QPlainTextEdit *>(QStringLiteral("memoText"));
    QVERIFY(memo && memo->isReadOnly());
    QCOMPARE(memo->geometry(), QRect(8, 30, 341, 83));
    // The text can still be clicked, but Tab passes it by and moves between the controls that can
    // be operated.
    QVERIFY(!(memo->focusPolicy() & Qt::TabFocus));

    QComboBox *box = minutesBox(&popup);
    QVERIFY(box);
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    QCOMPARE(entries, (QStringList{"1", "2", "5", "10", "15", "30", "45", "60"}));
    // A combo box selects its first entry when it is filled, so the popup has to clear the
    // selection itself. If it did not, closing without a choice would look like a choice of 1
    // minute.
    QCOMPARE(box->currentIndex(), -1);

    QPushButton *close = test::closeButton(&popup);
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("&Close"));
    // This is what makes Enter close the popup with the chosen minutes; escAndTitleBar() relies on
    // it.
    QVERIFY(close->isDefault());
    QCOMPARE(close->geometry(), QRect(24, 196, 75, 25));

    // The remind-again row keeps its places where the caption fits before the drop-down; a wider
    // substitute font moves the row, but never under the drop-down, the Close button or the edge.
    QCOMPARE(box->size(), QSize(81, 22));
    QCOMPARE(box->y(), 198);
    // With a caption 95 pixels wide the sum is 219 and the drop-down must stand at 220. From 96
    // pixels on, its exact place is left open and the checks below test just the order of the row.
    if (124 + popup.lblMin1->width() < 220)
        QCOMPARE(box->x(), 220);
    // QRect::right() is the last column inside the rectangle: 24 + 75 - 1 = 98. The caption
    // therefore has to start at 99 or later.
    QVERIFY(popup.lblMin1->x() > close->geometry().right());
    QVERIFY(popup.lblMin1->geometry().right() < box->x());
    QVERIFY(box->geometry().right() < popup.lblMin2->x());
    QVERIFY(popup.lblMin2->geometry().right() < popup.width());
    QCOMPARE(popup.findChildren<QPushButton *>().size(), 1); // no Cancel button

    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The distances across and down are added together, so 20 pixels off in both directions still
    // passes. The message gives the actual centre when the check fails.
    QVERIFY2((popup.frameGeometry().center() - screen.center()).manhattanLength() <= 40,
             qPrintable(QStringLiteral("popup at %1,%2")
                            .arg(popup.frameGeometry().center().x())
                            .arg(popup.frameGeometry().center().y())));
}

void TestPopup::labels_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<bool>("isForever");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("freq");

    // labels() builds the reminder for each row with a start of 5 March and an end of 9 March
    // 2001; a row varies the locale, the frequency and the Forever flag.
    QTest::newRow("daily until") << "en" << 1 << false << "07:05:00"
                                 << "Monday, March 05, 2001"
                                 << "Daily (until Friday, March 09, 2001)";
    QTest::newRow("daily forever") << "en" << 1 << true << "07:05:00"
                                   << "Monday, March 05, 2001"
                                   << "Daily (Forever)";
    QTest::newRow("weekly forever") << "en" << 2 << true << "07:05:00"
                                    << "Monday, March 05, 2001"
                                    << "Weekly (Forever)";
    // A reminder that happens once has no end to tell, so neither the end date nor the Forever
    // flag adds anything in brackets.
    QTest::newRow("once ignores until") << "en" << 0 << false << "07:05:00"
                                        << "Monday, March 05, 2001"
                                        << "Once";
    QTest::newRow("once ignores forever") << "en" << 0 << true << "07:05:00"
                                          << "Monday, March 05, 2001"
                                          << "Once";
    QTest::newRow("annually until") << "en" << 4 << false << "07:05:00"
                                    << "Monday, March 05, 2001"
                                    << "Annually (until Friday, March 09, 2001)";
    // Day and month names follow the locale, while the words "Monthly" and "until" and the order
    // of the date's parts stay as they are in English.
    QTest::newRow("german names") << "de_DE" << 3 << false << "07:05:00"
                                  << "Montag, März 05, 2001"
                                  << "Monthly (until Freitag, März 09, 2001)";
}

void TestPopup::labels()
{
    QFETCH(QString, locale);
    QFETCH(int, frequency);
    QFETCH(bool, isForever);
    QFETCH(QString, time);
    QFETCH(QString, date);
    QFETCH(QString, freq);

    // "en" stands for the built-in defaults, not for a lookup of the English locale; other names
    // go through QLocale.
    const RegionalSettings regional =
        locale == "en" ? m_english : RegionalSettings::fromLocale(QLocale(locale));
    Fixture f(regional);
    auto a = makeAlarm("Stand-up meeting", QDate(2001, 3, 5), QTime(7, 5), frequency);
    a->Forever = isForever;
    // Set even in the rows with Forever, to show that the flag wins over a valid end date.
    a->UntilDate = dateToValue(QDate(2001, 3, 9));
    a->PopupText = "Room 4.\nBring the figures.";
    addAlarm(f.state.alarms, std::move(a));

    Seen seen;
    whenPopupShown([&](TfrmAlarmEvent *p) {
        seen = look(p, f.sound, f.shell);
        // Position -1 leaves the drop-down without a choice, so this test queues nothing.
        chooseAndClose(p, -1);
    });
    f.presenter.ShowAlarm(0, true);

    QCOMPARE(seen.caption, QStringLiteral("Alarm: Stand-up meeting"));
    QCOMPARE(seen.text, QStringLiteral("Room 4.\nBring the figures."));
    QCOMPARE(seen.time, time);
    QCOMPARE(seen.date, date);
    QCOMPARE(seen.freq, freq);
    // The popup knows its reminder by its position in the list; -1 for the other index says that
    // it did not come from the remind-again queue.
    QCOMPARE(seen.reminderIndex, 0);
    QCOMPARE(seen.againIndex, -1);
}

// Positions count from 0 in the list 1, 2, 5, 10, 15, 30, 45, 60, so position 4 means 15 minutes.
void TestPopup::minutesByPosition_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("minutes"); // 0: nothing queued
    QTest::newRow("none chosen") << -1 << 0;
    QTest::newRow("first, 1") << 0 << 1;
    QTest::newRow("third, 5") << 2 << 5;
    QTest::newRow("fifth, 15") << 4 << 15;
    QTest::newRow("last, 60") << 7 << 60;
}

void TestPopup::minutesByPosition()
{
    QFETCH(int, position);
    QFETCH(int, minutes);
    Fixture f(m_english);
    // Presented directly, so Enabled plays no part; the copy is enabled whatever the reminder.
    auto a = makeAlarm("Tea", today(), QTime(10, 30), FreqDaily, false, false);
    // These fields get values worth noticing, so that the comparison of the whole reminder at the
    // end would reveal one that was not copied.
    a->Forever = false;
    a->SoundFile = "/no/such/bell.wav";
    a->LoopSound = true;
    addAlarm(f.state.alarms, std::move(a));

    whenPopupShown([&](TfrmAlarmEvent *p) { chooseAndClose(p, position); });
    f.presenter.ShowAlarm(0, true);

    // With nothing queued there is no entry 0 to look at, so the row ends here.
    if (minutes == 0) {
        QCOMPARE(f.state.remindAgain.Count(), 0);
        return;
    }
    QCOMPARE(f.state.remindAgain.Count(), 1);
    const TRemindAgain *entry = f.state.remindAgain.at(0);
    QCOMPARE(entry->MinutesLeft, minutes);
    // A copy of the listed reminder, changed in the one field that is meant to differ. Changing
    // the listed one instead would hide a presenter that altered the original.
    TAlarmInfo expected = *f.state.alarms.at(0);
    expected.Enabled = true;
    QCOMPARE(*entry->Reminder, expected);
}

void TestPopup::escAndTitleBar()
{
    Fixture f(m_english);
    addAlarm(f.state.alarms, makeAlarm("Tea", today(), QTime(10, 30)));

    // Minutes chosen, then Esc (which does nothing) and the title bar's close: nothing queued.
    bool visibleAfterEsc = false;
    whenPopupShown([&](TfrmAlarmEvent *p) {
        QComboBox *box = minutesBox(p);
        box->setCurrentIndex(3);
        QTest::keyClick(p, Qt::Key_Escape);
        visibleAfterEsc = p->isVisible();
        // The way out through the title bar. Position 3, 10 minutes, is selected by now, so an
        // empty queue proves that the choice is dropped.
        p->close();
    });
    f.presenter.ShowAlarm(0, true);
    QVERIFY(visibleAfterEsc);
    QCOMPARE(f.state.remindAgain.Count(), 0);

    // Enter is the Close button's: the choice counts.
    whenPopupShown([&](TfrmAlarmEvent *p) {
        // Position 1 is 2 minutes. The same kind of choice as above now counts, because the popup
        // is left through its button.
        minutesBox(p)->setCurrentIndex(1);
        QTest::keyClick(p, Qt::Key_Return);
    });
    f.presenter.ShowAlarm(0, true);
    QCOMPARE(f.state.remindAgain.Count(), 1);
    QCOMPARE(f.state.remindAgain.at(0)->MinutesLeft, 2);
    // Cleared so that entry 0 below is the newly queued one.
    f.state.remindAgain.Empty();

    // The same for a remind-again popup: Cancel, so ShowRemindAgain says false and the entry
    // keeps its minutes (the tick then removes it).
    QueueRemindAgain(f.state.remindAgain, *f.state.alarms.at(0), 1);
    // Puts the entry in the state of one that has run out. If the choice of 30 minutes made below
    // were applied by mistake, the value would no longer be 0.
    f.state.remindAgain.edit(0)->MinutesLeft = 0;
    whenPopupShown([&](TfrmAlarmEvent *p) {
        minutesBox(p)->setCurrentIndex(5);
        QTest::keyClick(p, Qt::Key_Escape);
        visibleAfterEsc = p->isVisible();
        p->close();
    });
    QVERIFY(!f.presenter.ShowRemindAgain(0, true));
    QVERIFY(visibleAfterEsc);
    QCOMPARE(f.state.remindAgain.at(0)->MinutesLeft, 0);
}

// The two lists differ just where closing the popup adds a call. "alert" is the sound used when no
// sound file can be played.
void TestPopup::soundAndFile_data()
{
    QTest::addColumn<QString>("soundFile"); // "*" names a file that exists
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QString>("execFile");
    QTest::addColumn<QStringList>("whileOpen");
    QTest::addColumn<QStringList>("afterClose");
    QTest::addColumn<bool>("opened");

    QTest::newRow("no sound file")
        << "" << false << "" << QStringList{"alert"} << QStringList{"alert"} << false;
    // The stop follows the loop flag, not what was really played: the alert is not looped, yet
    // closing still sends a stop.
    QTest::newRow("no sound file, loop set")
        << "" << true << "" << QStringList{"alert"} << QStringList{"alert", "stop"} << false;
    QTest::newRow("looped file gone missing")
        << "/no/such/bell.wav" << true << "" << QStringList{"alert"} << QStringList{"alert", "stop"}
        << false;
    QTest::newRow("file once") << "*" << false << "" << QStringList{"file:*:once"}
                               << QStringList{"file:*:once"} << false;
    // The one row whose document exists, so the one where the shell is expected to open something.
    QTest::newRow("file looped") << "*" << true << "*" << QStringList{"file:*:loop"}
                                 << QStringList{"file:*:loop", "stop"} << true;
    QTest::newRow("missing document") << "" << false << "/no/such/notes.txt" << QStringList{"alert"}
                                      << QStringList{"alert"} << false;
    // "/" exists, so a plain test for existence would let it through; the presenter has to ask for
    // a file.
    QTest::newRow("a folder is not a file")
        << "" << false << "/" << QStringList{"alert"} << QStringList{"alert"} << false;
}

void TestPopup::soundAndFile()
{
    QFETCH(QString, soundFile);
    QFETCH(bool, loop);
    QFETCH(QString, execFile);
    QFETCH(QStringList, whileOpen);
    QFETCH(QStringList, afterClose);
    QFETCH(bool, opened);

    QTemporaryDir dir;
    const QString existing = dir.filePath("bell.wav");
    // The file is left empty, since the fake player and shell only log their calls. The temporary
    // directory removes it when the row ends.
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Takes its argument by value because replace() changes the string in place. It serves paths
    // and log entries alike: "file:*:loop" becomes the same entry with the full path in the
    // middle.
    const auto resolve = [&](QString s) {
        return s.replace("*", existing);
    };
    const auto resolveAll = [&](QStringList l) {
        for (QString &s : l)
            s = resolve(s);
        return l;
    };

    for (bool allowAgain : {true, false}) { // Preview presents exactly as a due reminder does
        // A new fixture for each pass, or the second pass would find the first one's calls still
        // in the logs.
        Fixture f(m_english);
        auto a = makeAlarm("Tea", today(), QTime(10, 30));
        a->SoundFile = resolve(soundFile);
        a->LoopSound = loop;
        a->ExecFile = resolve(execFile);
        addAlarm(f.state.alarms, std::move(a));

        Seen seen;
        whenPopupShown([&](TfrmAlarmEvent *p) {
            seen = look(p, f.sound, f.shell);
            chooseAndClose(p, -1);
        });
        f.presenter.ShowAlarm(0, allowAgain);

        QCOMPARE(seen.soundCalls, resolveAll(whileOpen));
        // Read after ShowAlarm() has returned, so the calls made on closing are included.
        QCOMPARE(f.sound.calls, resolveAll(afterClose));
        // The file is opened before the popup is shown, and only once.
        QCOMPARE(seen.opened, opened ? QStringList{existing} : QStringList{});
        // Equal to the snapshot, which means that closing opened nothing more.
        QCOMPARE(f.shell.opened, seen.opened);
    }
}

// A preview is ShowAlarm() with its second argument false. Being greyed out is not the whole
// protection: setCurrentIndex() works on a disabled box too, so the presenter must also ignore
// what it finds there.
void TestPopup::previewQueuesNothing()
{
    Fixture f(m_english);
    addAlarm(f.state.alarms, makeAlarm("Tea", today(), QTime(10, 30)));

    Seen seen;
    whenPopupShown([&](TfrmAlarmEvent *p) {
        seen = look(p, f.sound, f.shell);
        // Even a choice forced into the disabled box queues nothing.
        minutesBox(p)->setCurrentIndex(2);
        QTest::mouseClick(test::closeButton(p), Qt::LeftButton);
    });
    f.presenter.ShowAlarm(0, false);

    QVERIFY(!seen.choiceEnabled);
    QVERIFY(!seen.min1Enabled);
    QVERIFY(!seen.min2Enabled);
    QVERIFY(seen.closeEnabled);
    QCOMPARE(f.state.remindAgain.Count(), 0);
}

// A remind-again popup works from the queue's own copy of the reminder, and a new choice goes back
// into the same entry.
void TestPopup::remindAgainPopup()
{
    Fixture f(m_english);
    addAlarm(f.state.alarms, makeAlarm("Call Bob", today(), QTime(9, 0)));
    addAlarm(f.state.alarms, makeAlarm("Pay rent", today(), QTime(9, 0)));
    for (int i = 0; i < 2; ++i)
        QueueRemindAgain(f.state.remindAgain, *f.state.alarms.at(i), 1);
    // Edited and then deleted after queueing: the popup shows the copy.
    f.state.alarms.edit(1)->PopupText = "edited";
    f.state.alarms.Remove(1);

    Seen seen;
    whenPopupShown([&](TfrmAlarmEvent *p) {
        seen = look(p, f.sound, f.shell);
        chooseAndClose(p, 3);
    });
    // The 1 is a position in the queue. The reminder list has just one entry left by now, so a
    // presenter that looked there would find nothing at that position.
    QVERIFY(f.presenter.ShowRemindAgain(1, true));
    QCOMPARE(seen.caption, QStringLiteral("Alarm: Pay rent"));
    QCOMPARE(seen.text, QStringLiteral("text of Pay rent"));
    QCOMPARE(seen.reminderIndex, -1);
    QCOMPARE(seen.againIndex, 1);
    QVERIFY(seen.choiceEnabled);
    QCOMPARE(f.state.remindAgain.at(1)->MinutesLeft, 10); // re-armed, not queued anew
    QCOMPARE(f.state.remindAgain.at(0)->MinutesLeft, 1);
    QCOMPARE(f.state.remindAgain.Count(), 2);

    whenPopupShown([&](TfrmAlarmEvent *p) { chooseAndClose(p, -1); });
    // False tells the caller that no new time was chosen. The presenter leaves the entry in the
    // queue, untouched, and removal is up to the caller.
    QVERIFY(!f.presenter.ShowRemindAgain(0, true));
    QCOMPARE(f.state.remindAgain.at(0)->MinutesLeft, 1);
}

// Follows one warning through its life: shown at 08:45, put off to 08:55, and shown once more at
// 08:59. At each step the choices offered must end before the occurrence at 09:00.
void TestPopup::warningPopup()
{
    QWidget owner;
    AppState state{KeyCollator(QLocale::c())};
    test::FakeSoundPlayer sound;
    test::FakeShell shell;
    test::FakeNotifier notifier;
    test::FakeClock clock(QDateTime(today(), QTime(8, 45, 10)));
    // Built by hand because the fixture's presenter gets neither a notifier nor a clock, and this
    // test needs both.
    PopupPresenter presenter(state, sound, shell, &owner, m_english, &notifier, &clock);
    auto dentist = makeAlarm("Dentist", today(), QTime(9, 0), FreqDaily);
    dentist->Forever = true;
    // Both files really exist. If they did not, the plain alert and the unopened document expected
    // below would prove nothing about warnings.
    dentist->SoundFile = m_home.makeFile(QStringLiteral("bell.wav"));
    dentist->ExecFile = m_home.makeFile(QStringLiteral("notes.txt"));
    // A rule whose words take more than the frequency line's one line.
    dentist->schedule = Schedule::make(
        {.uid = QStringLiteral("d"),
         .rule =
             RecurrenceRule::parse(
                 QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,SA;UNTIL=20270331T235959"), nullptr)
                 ->rule,
         .warnings = {15}});
    addAlarm(state.alarms, std::move(dentist));
    const QDateTime occurrence(today(), QTime(9, 0));

    Seen seen;
    QString heading;
    QList<bool> choices;
    bool freqInside = false;
    whenPopupShown([&](TfrmAlarmEvent *p) {
        seen = look(p, sound, shell);
        heading = p->Label1->text();
        // Single entries can be disabled only through the model's items; the combo box has no call
        // of its own for that.
        auto *items = qobject_cast<QStandardItemModel *>(p->cobMin->model());
        for (int i = 0; i < p->cobMin->count(); ++i)
            choices << items->item(i)->isEnabled();
        // The label's own geometry is relative to the panel, so it is mapped to the popup before
        // the two rectangles are compared.
        const QRect freq(p->lblFreq->mapTo(p, QPoint(0, 0)), p->lblFreq->size());
        const QRect panel = p->Panel1->geometry();
        // The long text must fit without pushing anything away: label inside the panel, panel
        // above the drop-down, memo above the panel, and the window at its usual size.
        freqInside = panel.contains(freq) && panel.bottom() < p->cobMin->y() &&
                     p->memoText->geometry().bottom() < panel.top() && p->size() == QSize(358, 230);
        chooseAndClose(p, 3); // 10 minutes: 08:55, before its time
    });
    presenter.ShowWarning(0, 15, occurrence);
    QCOMPARE(seen.caption, QStringLiteral("Alarm: Dentist in 15 minutes"));
    QCOMPARE(heading, QStringLiteral("-= IN 15 MINUTES =-"));
    QCOMPARE(seen.freq, QStringLiteral("Every Monday, Tuesday, Wednesday, Thursday and Saturday at "
                                       "09:00, until 31 March 2027"));
    QVERIFY(freqInside);
    // At 08:45, 10 minutes lead to 08:55 and are allowed. 15 minutes lead to 09:00 itself and are
    // not, nor is anything longer.
    QCOMPARE(choices, (QList<bool>{true, true, true, true, false, false, false, false}));
    // The reminder's own sound and file belong to its time.
    QCOMPARE(seen.soundCalls, QStringList{"alert"});
    QVERIFY(seen.opened.isEmpty());
    // The fake joins title and text with a bar.
    QCOMPARE(notifier.sent, QStringList{"Alarm: Dentist in 15 minutes|text of Dentist"});
    QCOMPARE(state.remindAgain.Count(), 1);
    // The entry remembers which occurrence it warns of, so its later popups can tell how much time
    // is left.
    QCOMPARE(state.remindAgain.at(0)->WarningOf, occurrence);

    // Put off to 08:55: its popup then says five minutes are left, and takes no choice that
    // reaches 09:00.
    clock.set(QDateTime(today(), QTime(8, 55, 10)));
    whenPopupShown([&](TfrmAlarmEvent *p) {
        seen = look(p, sound, shell);
        // 08:55 plus 5 minutes is 09:00, so this choice is refused even when forced, and
        // ShowRemindAgain() returns false. The drop-down as a whole stays enabled, as 1 and 2
        // minutes still fit.
        p->cobMin->setCurrentIndex(2); // 5 minutes
        QTest::mouseClick(p->Button1, Qt::LeftButton);
    });
    QVERIFY(!presenter.ShowRemindAgain(0, true));
    QCOMPARE(seen.caption, QStringLiteral("Alarm: Dentist in 5 minutes"));
    QVERIFY(seen.choiceEnabled);

    // A minute before, nothing is left to choose.
    clock.set(QDateTime(today(), QTime(8, 59, 10)));
    whenPopupShown([&](TfrmAlarmEvent *p) {
        seen = look(p, sound, shell);
        chooseAndClose(p, -1);
    });
    QVERIFY(!presenter.ShowRemindAgain(0, true));
    QCOMPARE(seen.caption, QStringLiteral("Alarm: Dentist in 1 minute"));
    QVERIFY(!seen.choiceEnabled);
}

void TestPopup::listReloadedWhileOpen_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("reloaded with an edit") << false;
    QTest::newRow("deleted meanwhile") << true;
}

// Guards against holding a position or a pointer across the modal loop, as both can go stale while
// the popup is open.
void TestPopup::listReloadedWhileOpen()
{
    QFETCH(bool, deleted);
    Fixture f(m_english);
    addAlarm(f.state.alarms, makeAlarm("b", today(), QTime(9, 0)));
    addAlarm(f.state.alarms, makeAlarm("c", today(), QTime(9, 0)));

    // While the popup of "b" is open the list is rebuilt from the file with new objects, as a
    // nested tick's refresh does; position 0 then holds another reminder or none.
    whenPopupShown([&](TfrmAlarmEvent *p) {
        // Copied by value first: the list owns its reminders, so pointers from at() do not outlive
        // Empty().
        std::vector<TAlarmInfo> file;
        for (int i = 0; i < f.state.alarms.Count(); ++i)
            file.push_back(*f.state.alarms.at(i));
        f.state.alarms.Empty();
        // "a" sorts first and takes position 0. A presenter that trusted the position it was
        // called with would now queue "a" instead of "b".
        addAlarm(f.state.alarms, makeAlarm("a", today(), QTime(8, 0)));
        for (TAlarmInfo &a : file) {
            if (a.Description == "b") {
                if (deleted)
                    continue;
                a.PopupText = "edited";
            }
            addAlarm(f.state.alarms, std::make_unique<TAlarmInfo>(a));
        }
        chooseAndClose(p, 1);
    });
    f.presenter.ShowAlarm(0, true);

    QCOMPARE(f.state.remindAgain.Count(), 1);
    QCOMPARE(f.state.remindAgain.keyAt(0), QStringLiteral("b"));
    QCOMPARE(f.state.remindAgain.at(0)->MinutesLeft, 2);
    // If "b" is still listed, its newest version is queued. If it is gone, the version the popup
    // was opened with is used, so the user's choice is not lost.
    QCOMPARE(f.state.remindAgain.at(0)->Reminder->PopupText,
             deleted ? QStringLiteral("text of b") : QStringLiteral("edited"));
}

// Runs the real tick with the real presenter, so the ticks nest as they do in the program: the
// outer one is still inside the popup of "m" when the next one starts.
void TestPopup::tickWithRealPopups()
{
    Fixture f(m_english);
    // At 09:00: "m" deletes itself after its popup, "z" stays. While m's popup is open the tick
    // of 09:01 presents "a" on top of it, which deletes itself too.
    addAlarm(f.state.alarms, makeAlarm("m", today(), QTime(9, 0), FreqOnce, true));
    addAlarm(f.state.alarms, makeAlarm("z", today(), QTime(9, 0), FreqDaily));
    addAlarm(f.state.alarms, makeAlarm("a", today(), QTime(9, 1), FreqOnce, true));
    test::FileChanges changes(f.state);
    const QDateTime nine(today(), QTime(9, 0));

    QStringList order;
    // A std::function and not auto, because the callback has to name itself to arm the driver for
    // the next popup.
    std::function<void(TfrmAlarmEvent *)> onPopup = [&](TfrmAlarmEvent *p) {
        order << p->windowTitle();
        if (p->windowTitle() == "Alarm: m") {
            // Armed before the nested tick, which does not return until the popup of "a" has been
            // closed.
            whenPopupShown(onPopup);
            runDueCheck(f.state, nine.addSecs(60), f.presenter, changes);
            order << "(nested tick done)";
            chooseAndClose(p, 2); // 5 minutes
            // Armed for "z", which the outer tick presents as soon as the popup of "m" is gone.
            whenPopupShown(onPopup);
        } else {
            chooseAndClose(p, -1);
        }
    };
    whenPopupShown(onPopup);
    runDueCheck(f.state, nine, f.presenter, changes);

    // The nested tick finishes before "m" closes, and the outer one then carries on with "z"
    // although the list has changed under it.
    QCOMPARE(order, (QStringList{"Alarm: m", "Alarm: a", "(nested tick done)", "Alarm: z"}));
    QCOMPARE(test::descriptions(f.state.alarms), QStringList{"z"});
    // Two reminders deleted themselves: "a" in the nested tick, "m" in the outer one.
    QCOMPARE(changes.saves, 2);

    // m was deleted after its popup, yet comes back from the queue with its text.
    QCOMPARE(f.state.remindAgain.Count(), 1);
    // The entry holds 5 minutes, so four checks bring it to 1 without a popup. No callback is
    // armed here, because none may open; the fifth check, below, presents it.
    for (int tick = 0; tick < 4; ++tick)
        runRemindAgainCheck(f.state, f.presenter);
    Seen seen;
    whenPopupShown([&](TfrmAlarmEvent *p) {
        seen = look(p, f.sound, f.shell);
        chooseAndClose(p, -1);
    });
    runRemindAgainCheck(f.state, f.presenter);
    QCOMPARE(seen.caption, QStringLiteral("Alarm: m"));
    QCOMPARE(seen.text, QStringLiteral("text of m"));
    // Nothing was chosen this time, so the check removed the entry.
    QCOMPARE(f.state.remindAgain.Count(), 0);
}

// The popup falls due while the user types elsewhere: it stays on top but leaves the keyboard
// with the window that has it.
void TestPopup::comesUpWithoutTheKeyboard()
{
    AppState state{KeyCollator(QLocale::c())};
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("another program"));
    elsewhere.show();
    elsewhere.activateWindow();
    // The other window must really have the keyboard first, or there would be nothing for the
    // popup to leave alone.
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));

    TfrmAlarmEvent popup(state, nullptr);
    QVERIFY(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    // show() returns at once, unlike a modal exec(), so the test can watch the window's flags
    // change.
    popup.show();
    // Window managers that focus every new window cannot focus this one while it is mapped; a
    // moment later the user can click it or switch to it.
    QVERIFY(popup.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    // The refusal of focus is temporary. It is lifted by the event loop, so the test polls for up
    // to two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!(popup.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus), 2000);
    QVERIFY(!(popup.windowFlags() & Qt::WindowDoesNotAcceptFocus));
    // Once it is lifted, the popup can be activated like an ordinary window.
    popup.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    // Hidden and shown again to prove that the refusal belongs to each showing and not just to the
    // first.
    popup.hide();
    // Shown again, it keeps its manners.
    popup.show();
    QVERIFY(popup.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    // The offscreen platform activates every window it shows; a real display need not.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        // Gives the window manager time to move the focus; checked at once, the old state would
        // pass whatever happened next.
        QTest::qWait(50);
        QCOMPARE(QApplication::activeWindow(), &elsewhere);
        QVERIFY(!popup.isActiveWindow());
    }
}

// Keys and clicks in the first 1.5 s were meant for another window; after that they work.
void TestPopup::ignoresInputAtFirst()
{
    AppState state{KeyCollator(QLocale::c())};
    // The popup reads its time through a lambda that refers to this variable, so the test moves
    // the clock by assigning to it and needs no real waiting.
    qint64 now = 5000;
    TfrmAlarmEvent popup(state, nullptr, [&now] { return now; });
    // Allows a choice, so that a drop-down staying at -1 below is the guard's doing and not that
    // of a disabled control.
    popup.setAllowAgain(true);
    QComboBox *box = minutesBox(&popup);
    QPushButton *close = test::closeButton(&popup);
    popup.show();
    QTRY_VERIFY(!(popup.windowFlags() & Qt::WindowDoesNotAcceptFocus));
    popup.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&popup));

    // Tries the ways to change or close the popup one after another: Down and the wheel on the
    // drop-down, then Enter, Space, Alt+C for the "&Close" shortcut, and a click.
    const auto everything = [&] {
        QTest::keyClick(box, Qt::Key_Down);
        // An angle of -120 is one notch of an ordinary wheel turned down, which would move the
        // drop-down to its next entry.
        QWheelEvent wheel(QPointF(10, 10), box->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
        QTest::keyClick(close, Qt::Key_Return);
        QTest::keyClick(close, Qt::Key_Space);
        QTest::keyClick(&popup, Qt::Key_C, Qt::AltModifier);
        QTest::mouseClick(close, Qt::LeftButton);
    };
    // 1499 is the last millisecond in which input is ignored; the test below at 1500 takes the
    // other side of the border.
    for (const qint64 later : {0, 700, 1499}) {
        now = 5000 + later;
        QVERIFY(popup.inputGuard()->active());
        everything();
        QVERIFY2(popup.isVisible(), qPrintable(QStringLiteral("closed at %1 ms").arg(later)));
        QCOMPARE(box->currentIndex(), -1);
    }

    now = 5000 + 1500;
    QVERIFY(!popup.inputGuard()->active());
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentIndex(), 0);
    // Back to no choice, so that closing gives Rejected. The Close button's result depends on
    // whether minutes are selected.
    box->setCurrentIndex(-1);
    QTest::keyClick(close, Qt::Key_Return);
    QVERIFY(!popup.isVisible());
    QCOMPARE(popup.result(), int(QDialog::Rejected));

    // A click, too, once the time is up.
    TfrmAlarmEvent second(state, nullptr, [&now] { return now; });
    second.show();
    QTest::mouseClick(test::closeButton(&second), Qt::LeftButton);
    QVERIFY(second.isVisible());
    // The click made too early was dropped, not kept for later: the popup is still open, and it
    // takes a new click to close it.
    now += 1500;
    QTest::mouseClick(test::closeButton(&second), Qt::LeftButton);
    QVERIFY(!second.isVisible());
}

// Asks the list view for its row heights directly, without opening the drop-down.
void TestPopup::minutesItemsAreSixteenPixels()
{
    AppState state{KeyCollator(QLocale::c())};
    TfrmAlarmEvent popup(state, nullptr);
    QComboBox *box = minutesBox(&popup);
    for (int row = 0; row < box->count(); ++row)
        QCOMPARE(box->view()->sizeHintForRow(row), 16);
}

QTEST_MAIN(TestPopup)
#include "tst_popup.moc"
