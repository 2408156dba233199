// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands.h"
#include "app/mainwindow.h"
#include "app/popuppresenter.h"
#include "dialogs/alarm.h"
#include "dialogs/alarm_ev.h"
#include "dialogs/options.h"
#include "listchanges.h"
#include "mainwindowharness.h"
#include "modal.h"
#include "reminders.h"
#include "testsupport.h"
#include "widgets/overbutton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace kestrin;
using kestrin::test::FakeClock;
using kestrin::test::FakePrompter;
using kestrin::test::FakeShell;
using kestrin::test::FakeSoundPlayer;
using kestrin::test::ModalDriver;
using kestrin::test::StoreChanges;
using kestrin::test::TempHome;

namespace {

// The time carries seconds and milliseconds on purpose: a new reminder has to keep the 27 seconds
// and drop the 250 milliseconds.
const QDate Today(2001, 3, 15);
const QTime Now(10, 30, 27, 250);

// A reminder that differs from others only by description and frequency. The tests rely on its
// popup text being "text of" plus the description, and on the 12 seconds in its time, which an
// edit must not lose.
TAlarmInfo reminder(const QString &description, qint32 frequency = FreqOnce)
{
    return test::makeReminder({.description = description,
                               .at = QTime(8, 45, 12),
                               .start = QDate(2001, 4, 2),
                               .frequency = frequency,
                               .until = QDate(2001, 4, 2)});
}

// The descriptions in list order, so one comparison checks both which reminders are there and how
// they are sorted.
QStringList descriptions(const TAlarmList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.at(i)->Description;
    return out;
}

// Presses OK with a real mouse event, so the editor's own checks run and may refuse to close.
// Callers that expect a refusal look at isVisible() afterwards.
void clickOk(TfrmAlarm *e)
{
    QTest::mouseClick(e->btnOK, Qt::LeftButton, {}, QPoint(20, 12));
}

} // namespace

// Drives the add, edit, remove and preview commands against a real store in a temporary home, with
// clock, prompter and presenter replaced by fakes. A test fills the list with put(), sets
// m_selected, installs a ModalDriver and only then runs the command, because the command blocks in
// its dialog while the driver's handler works the fields. Afterwards the test looks at the list,
// at the number of saves and at what the fakes recorded. The keyboard test stands apart and starts
// a whole main window of its own.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothingSelectedDoesNothing();

    void addAsTheCommandSetsIt();
    void addFieldByField_data();
    void addFieldByField();
    void addOntoATakenDescriptionIsRefused();
    void addCancelledChangesNothing();

    void editCopiesAndWritesBack();
    void editDeleteAfterLastAndLoopRules_data();
    void editDeleteAfterLastAndLoopRules();
    void editRenameMovesReminder();
    void editKeepsAnUnknownFrequencyUnlessOneIsPicked();
    void editOntoAnotherDescriptionIsRefused();
    void editWhileTickDeletes_data();
    void editWhileTickDeletes();

    void removeWarning_data();
    void removeWarning();
    void removeWhileTickDeletes_data();
    void removeWhileTickDeletes();

    void previewPresentsWithoutRemindAgain();

    void keysInTheList_data();
    void keysInTheList();

private:
    ReminderCommands &commands();
    void put(const TAlarmInfo &a);
    // Deletes a reminder and saves and reloads, as the due check's deletion step does.
    void tickDeletes(const QString &description);
    const TAlarmInfo *find(const QString &description) const;

    std::unique_ptr<TempHome> m_home;
    FakeClock m_clock;
    FakePrompter m_prompter;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<StoreChanges> m_changes;
    std::unique_ptr<test::RecordingPresenter> m_presenter;
    // Declared after everything it was constructed with, so it is also the first to be destroyed.
    std::unique_ptr<ReminderCommands> m_commands;
    // Stands in for the list's selected row; -1 means that no row is selected.
    int m_selected = -1;
};

void TestCommands::init()
{
    m_home = std::make_unique<TempHome>();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_clock.set(QDateTime(Today, Now));
    m_prompter = FakePrompter();
    m_state = std::make_unique<AppState>();
    DataFileFormat format;
    format.regional = RegionalSettings::defaults();
    format.codePage = CodePage::Cp1252;
    // Tied to the fake clock's year, so that reading dates back does not depend on the real one.
    format.currentYear = Today.year();
    // The store takes a directory with its trailing slash.
    m_state->store = ReminderStore(m_home->path() + QLatin1Char('/'), format);
    m_changes = std::make_unique<StoreChanges>(*m_state);
    m_presenter = std::make_unique<test::RecordingPresenter>(*m_state);
    m_selected = -1;
}

void TestCommands::cleanup()
{
    // The reverse of the order of creation: the commands go first, as they were given the objects
    // released after them, and the home with the data file goes last.
    m_commands.reset();
    m_presenter.reset();
    m_changes.reset();
    m_state.reset();
    m_home.reset();
}

ReminderCommands &TestCommands::commands()
{
    // Made on first use and then kept for the rest of the test. The selection is passed as a
    // function over m_selected, so a test may change the row between two commands without building
    // them again.
    if (!m_commands)
        m_commands = std::make_unique<ReminderCommands>(*m_state, m_clock, m_prompter, *m_presenter,
                                                        *m_changes, nullptr, CodePage::Cp1252,
                                                        [this] { return m_selected; });
    return *m_commands;
}

void TestCommands::put(const TAlarmInfo &a)
{
    // The list gets its own copy, which leaves the caller's reminder free to be compared with
    // later.
    addAlarm(m_state->alarms, std::make_unique<TAlarmInfo>(a));
    // Saved straight through the store and not through m_changes, so that m_changes->saves counts
    // only what the commands do.
    m_state->store.SaveAlarms(m_state->alarms);
}

void TestCommands::tickDeletes(const QString &description)
{
    const int at = m_state->alarms.Find(description);
    // A failed check here leaves only this helper, not the test that called it; the test is still
    // marked as failed.
    QVERIFY(at >= 0);
    // Rows after the deleted one move up. With Apple, Banana and Cherry, deleting Apple moves
    // Banana from row 1 to row 0.
    m_state->alarms.Remove(at);
    m_changes->saveAndRefresh();
    m_selected = -1; // the refresh clears the selection
}

// Null when there is no such reminder. The pointer leads into the live list, so look it up after a
// command has run, and copy the value if it has to outlast a save.
const TAlarmInfo *TestCommands::find(const QString &description) const
{
    const int at = m_state->alarms.Find(description);
    return at < 0 ? nullptr : m_state->alarms.at(at);
}

void TestCommands::nothingSelectedDoesNothing()
{
    put(reminder(QStringLiteral("Dentist")));
    // Without a handler the driver serves here to count the editors that appear.
    ModalDriver<TfrmAlarm> editors;
    // The list holds one reminder, so row 1 is the first past the end and 7 lies well beyond it.
    for (const int selected : {-1, 1, 7}) { // none, and rows past the end of the list
        m_selected = selected;
        commands().edit();
        commands().remove();
        commands().preview();
    }
    QCOMPARE(editors.seen, 0);
    QVERIFY(m_prompter.calls.empty());
    QVERIFY(m_presenter->shown.isEmpty());
    QVERIFY(m_presenter->shownCopies.isEmpty());
    QCOMPARE(m_changes->saves, 0);
    QCOMPARE(descriptions(m_state->alarms), QStringList{"Dentist"});
}

void TestCommands::addAsTheCommandSetsIt()
{
    // The handler runs inside commands().add() while the editor is open, so the driver has to
    // exist before that call.
    ModalDriver<TfrmAlarm> editor([](TfrmAlarm *e) {
        QVERIFY(e->cbxEnabled->isChecked());
        QCOMPARE(e->cbxFreq->currentIndex(), int(FreqOnce));
        QCOMPARE(e->DatePicker->date(), Today);
        QCOMPARE(e->UDatePicker->date(), Today);
        // The clock stands at 10:30:27.250; the milliseconds are cut off and the seconds stay.
        QCOMPARE(e->TimePicker->time(), QTime(10, 30, 27));
        QCOMPARE(e->DescEdit->text(), QStringLiteral("New reminder"));
        QVERIFY(e->rbtnForever->isChecked());
        QVERIFY(e->SEEdit->text().isEmpty());
        QVERIFY(e->AEdit->text().isEmpty());
        QVERIFY(!e->cbxDelete->isChecked());
        QVERIFY(!e->cbxLoop->isChecked());
        QTest::keyClicks(e->memoText, QStringLiteral("Call the garage"));
        clickOk(e);
    });
    // Put in out of order, so that the sorted result below cannot come from the order of adding.
    put(reminder(QStringLiteral("Zoo")));
    put(reminder(QStringLiteral("Apple")));
    commands().add();

    // The two put() calls are not counted, so this one save is the command's own.
    QCOMPARE(m_changes->saves, 1);
    // Read back from the file: the new reminder stands at its place by description.
    QCOMPARE(descriptions(m_state->alarms), (QStringList{"Apple", "New reminder", "Zoo"}));
    const TAlarmInfo *a = find(QStringLiteral("New reminder"));
    QVERIFY(a);
    QVERIFY(a->Enabled);
    QCOMPARE(a->Frequency, qint32(FreqOnce));
    QCOMPARE(valueToDate(a->StartDate), Today);
    QCOMPARE(valueToTime(a->AlarmTime), QTime(10, 30, 27));
    QVERIFY(a->Forever);
    QCOMPARE(valueToDate(a->UntilDate), Today);
    QCOMPARE(a->PopupText, QStringLiteral("Call the garage"));
    QVERIFY(a->SoundFile.isEmpty());
    QVERIFY(a->ExecFile.isEmpty());
    QVERIFY(!a->DeleteAfterLast);
    QVERIFY(!a->LoopSound);
}

void TestCommands::addFieldByField_data()
{
    // The first five columns are what is set in the editor, the last two what the saved reminder
    // must hold.
    QTest::addColumn<bool>("withSound");
    QTest::addColumn<bool>("loopBox");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<bool>("until");
    QTest::addColumn<bool>("deleteBox");
    QTest::addColumn<bool>("loopSound");
    QTest::addColumn<bool>("deleteAfterLast");

    // The loop box is checked but there is no sound to repeat, so the flag must be saved as off.
    QTest::newRow("looped without a sound stays unlooped")
        << false << true << int(FreqOnce) << false << false << false << false;
    QTest::newRow("looped sound") << true << true << int(FreqOnce) << false << false << true
                                  << false;
    QTest::newRow("once, delete after last")
        << false << false << int(FreqOnce) << false << true << false << true;
    QTest::newRow("weekly until, delete after last")
        << true << false << int(FreqWeekly) << true << true << false << true;
    // Add takes the box as it stands, also where the editor had it disabled.
    QTest::newRow("daily forever, box checked")
        << false << false << int(FreqDaily) << false << true << false << true;
}

void TestCommands::addFieldByField()
{
    QFETCH(bool, withSound);
    QFETCH(bool, loopBox);
    QFETCH(int, frequency);
    QFETCH(bool, until);
    QFETCH(bool, deleteBox);
    QFETCH(bool, loopSound);
    QFETCH(bool, deleteAfterLast);

    const QString sound = withSound ? m_home->makeFile(QStringLiteral("bell.wav")) : QString();
    const QString exec = m_home->makeFile(QStringLiteral("notes.txt"));
    ModalDriver<TfrmAlarm> editor([&](TfrmAlarm *e) {
        e->cbxEnabled->setChecked(false);
        e->DescEdit->setText(QStringLiteral("Gym"));
        e->TimePicker->setTime(QTime(18, 5, 0));
        e->DatePicker->setDate(QDate(2001, 3, 20));
        e->cbxFreq->setCurrentIndex(frequency);
        (until ? e->rbtnUntil : e->rbtnForever)->setChecked(true);
        e->UDatePicker->setDate(QDate(2001, 6, 30));
        // Two lines, to show that a line break in the text survives being saved and read back.
        e->memoText->setPlainText(QStringLiteral("Shoes\nTowel"));
        e->SEEdit->setText(sound);
        e->AEdit->setText(exec);
        // The boxes are set after frequency, end and sound, on which the editor may enable or
        // disable them, so OK finds the values named in the row.
        e->cbxDelete->setChecked(deleteBox);
        e->cbxLoop->setChecked(loopBox);
        clickOk(e);
    });
    commands().add();

    const TAlarmInfo *a = find(QStringLiteral("Gym"));
    QVERIFY(a);
    QVERIFY(!a->Enabled);
    QCOMPARE(valueToTime(a->AlarmTime), QTime(18, 5, 0));
    QCOMPARE(valueToDate(a->StartDate), QDate(2001, 3, 20));
    QCOMPARE(a->Frequency, qint32(frequency));
    QCOMPARE(a->Forever, !until);
    // The until date is stored in every row, also where the reminder runs forever and the date has
    // no effect.
    QCOMPARE(valueToDate(a->UntilDate), QDate(2001, 6, 30));
    QCOMPARE(a->PopupText, QStringLiteral("Shoes\nTowel"));
    QCOMPARE(a->SoundFile, sound);
    QCOMPARE(a->ExecFile, exec);
    QCOMPARE(a->LoopSound, loopSound);
    QCOMPARE(a->DeleteAfterLast, deleteAfterLast);
}

// Adding under a description that is taken (case ignored) would replace that reminder, its time,
// dates and files gone without a word: the editor refuses it and stays open as it was.
void TestCommands::addOntoATakenDescriptionIsRefused()
{
    put(reminder(QStringLiteral("Dentist")));
    put(reminder(QStringLiteral("Meeting")));
    // A copy and not a pointer, because the list may be rebuilt before the comparison at the end.
    const TAlarmInfo before = *find(QStringLiteral("Dentist"));
    ModalDriver<TfrmAlarm> editor([this](TfrmAlarm *e) {
        // Differs from the existing "Dentist" only in case, which is enough to clash.
        e->DescEdit->setText(QStringLiteral("dentist"));
        e->memoText->setPlainText(QStringLiteral("the new one"));
        clickOk(e);
        QVERIFY(e->isVisible());
        // The prompter records the message and returns, so the handler goes on with the editor
        // still open.
        QCOMPARE(m_prompter.calls.size(), size_t(1));
        QCOMPARE(m_prompter.calls[0].kind, QStringLiteral("message"));
        QCOMPARE(m_prompter.calls[0].text,
                 QStringLiteral("A reminder with the description \"dentist\" already exists. "
                                "Please choose another description."));
        QCOMPARE(e->DescEdit->text(), QStringLiteral("dentist"));
        QCOMPARE(e->memoText->toPlainText(), QStringLiteral("the new one"));
        // Another description goes in beside the two.
        e->DescEdit->setText(QStringLiteral("Dentist again"));
        clickOk(e);
        QVERIFY(!e->isVisible());
    });
    commands().add();

    QCOMPARE(descriptions(m_state->alarms), (QStringList{"Dentist", "Dentist again", "Meeting"}));
    // All fields are compared: the reminder whose description was tried must be exactly as before.
    QCOMPARE(*find(QStringLiteral("Dentist")), before);
    // The refused OK saved nothing; only the second one did.
    QCOMPARE(m_changes->saves, 1);
}

void TestCommands::addCancelledChangesNothing()
{
    put(reminder(QStringLiteral("Dentist")));
    ModalDriver<TfrmAlarm> editor([](TfrmAlarm *e) {
        e->memoText->setPlainText(QStringLiteral("typed, then cancelled"));
        // Text was typed before Cancel, so an editor that wrote to the list while typing would be
        // caught.
        QTest::mouseClick(e->btnCancel, Qt::LeftButton, {}, QPoint(20, 12));
    });
    commands().add();
    QCOMPARE(m_changes->saves, 0);
    QCOMPARE(descriptions(m_state->alarms), QStringList{"Dentist"});
}

void TestCommands::editCopiesAndWritesBack()
{
    // The fields are set away from what a new reminder starts with, so one that the editor fails
    // to copy in shows up.
    TAlarmInfo before = reminder(QStringLiteral("Dentist"), FreqMonthly);
    before.Forever = false;
    before.UntilDate = dateToValue(QDate(2001, 12, 31));
    before.SoundFile = m_home->makeFile(QStringLiteral("bell.wav"));
    before.ExecFile = m_home->makeFile(QStringLiteral("card.txt"));
    before.LoopSound = true;
    before.DeleteAfterLast = true;
    before.Enabled = false;
    put(reminder(QStringLiteral("Apple")));
    put(before);
    // Apple sorts before Dentist, so Dentist is at row 1. A command that always took the first row
    // would open the wrong reminder.
    m_selected = 1;

    ModalDriver<TfrmAlarm> editor([&](TfrmAlarm *e) {
        QCOMPARE(e->DescEdit->text(), QStringLiteral("Dentist"));
        QCOMPARE(e->TimePicker->time(), QTime(8, 45, 12)); // seconds kept as set
        QCOMPARE(e->DatePicker->date(), QDate(2001, 4, 2));
        // The frequency codes double as positions in the drop-down list, which is why the tests
        // set and compare them directly.
        QCOMPARE(e->cbxFreq->currentIndex(), int(FreqMonthly));
        QVERIFY(!e->rbtnForever->isChecked());
        QVERIFY(e->rbtnUntil->isChecked());
        QCOMPARE(e->UDatePicker->date(), QDate(2001, 12, 31));
        QCOMPARE(e->memoText->toPlainText(), QStringLiteral("text of Dentist"));
        QCOMPARE(e->SEEdit->text(), before.SoundFile);
        QCOMPARE(e->AEdit->text(), before.ExecFile);
        QVERIFY(e->cbxDelete->isChecked());
        QVERIFY(e->cbxLoop->isChecked());
        QVERIFY(!e->cbxEnabled->isChecked());

        e->cbxEnabled->setChecked(true);
        e->TimePicker->setTime(QTime(9, 0, 0));
        e->DatePicker->setDate(QDate(2001, 5, 1));
        e->cbxFreq->setCurrentIndex(FreqAnnually);
        e->UDatePicker->setDate(QDate(2003, 5, 1));
        e->memoText->setPlainText(QStringLiteral("Bring the card"));
        e->AEdit->clear(); // an emptied field empties the reminder's
        clickOk(e);
    });
    commands().edit();

    QCOMPARE(m_changes->saves, 1);
    const TAlarmInfo *a = find(QStringLiteral("Dentist"));
    QVERIFY(a);
    QVERIFY(a->Enabled);
    QCOMPARE(valueToTime(a->AlarmTime), QTime(9, 0, 0));
    QCOMPARE(valueToDate(a->StartDate), QDate(2001, 5, 1));
    QCOMPARE(a->Frequency, qint32(FreqAnnually));
    QVERIFY(!a->Forever);
    QCOMPARE(valueToDate(a->UntilDate), QDate(2003, 5, 1));
    QCOMPARE(a->PopupText, QStringLiteral("Bring the card"));
    // The sound field was not touched in the editor, so its value has to come through the edit
    // unchanged.
    QCOMPARE(a->SoundFile, before.SoundFile);
    QVERIFY(a->ExecFile.isEmpty());
    QVERIFY(a->LoopSound);
    QVERIFY(a->DeleteAfterLast);
    // The neighbour in the list must not pick up anything from the edit.
    QCOMPARE(*find(QStringLiteral("Apple")), reminder(QStringLiteral("Apple")));
}

void TestCommands::editDeleteAfterLastAndLoopRules_data()
{
    // The first five columns are set in the editor, the last two are expected in the saved
    // reminder.
    QTest::addColumn<int>("frequency");
    QTest::addColumn<bool>("until");
    QTest::addColumn<bool>("deleteBox");
    QTest::addColumn<bool>("clearSound");
    QTest::addColumn<bool>("loopBox");
    QTest::addColumn<bool>("deleteAfterLast");
    QTest::addColumn<bool>("loopSound");

    // The reminder starts with a looped sound and DeleteAfterLast set.
    QTest::newRow("once keeps a checked box")
        << int(FreqOnce) << false << true << false << true << true << true;
    QTest::newRow("once, box cleared")
        << int(FreqOnce) << false << false << false << true << false << true;
    // Edit differs from add here: a repeat without an end has no last time, so the flag is
    // cleared, while addFieldByField() expects the checked box to be kept.
    QTest::newRow("daily forever clears it whatever the box shows")
        << int(FreqDaily) << false << true << false << true << false << true;
    QTest::newRow("daily until takes the box")
        << int(FreqDaily) << true << true << false << true << true << true;
    // While the reminder has a sound the loop box decides, so clearing it turns the looping off.
    QTest::newRow("loop box cleared with a sound")
        << int(FreqOnce) << false << true << false << false << true << false;
    // Without a sound the loop box is not taken over: it is cleared here, yet LoopSound keeps the
    // true it started with.
    QTest::newRow("sound cleared keeps the loop flag")
        << int(FreqOnce) << false << true << true << false << true << true;
}

void TestCommands::editDeleteAfterLastAndLoopRules()
{
    QFETCH(int, frequency);
    QFETCH(bool, until);
    QFETCH(bool, deleteBox);
    QFETCH(bool, clearSound);
    QFETCH(bool, loopBox);
    QFETCH(bool, deleteAfterLast);
    QFETCH(bool, loopSound);

    TAlarmInfo before = reminder(QStringLiteral("Dentist"));
    before.SoundFile = m_home->makeFile(QStringLiteral("bell.wav"));
    before.LoopSound = true;
    before.DeleteAfterLast = true;
    put(before);
    m_selected = 0;

    ModalDriver<TfrmAlarm> editor([&](TfrmAlarm *e) {
        e->cbxFreq->setCurrentIndex(frequency);
        (until ? e->rbtnUntil : e->rbtnForever)->setChecked(true);
        e->UDatePicker->setDate(QDate(2002, 1, 1));
        e->cbxDelete->setChecked(deleteBox);
        // Cleared before the loop box is set, so the box is set last, with the sound field already
        // in its final state.
        if (clearSound)
            e->SEEdit->clear();
        e->cbxLoop->setChecked(loopBox);
        clickOk(e);
    });
    commands().edit();

    const TAlarmInfo *a = find(QStringLiteral("Dentist"));
    QVERIFY(a);
    QCOMPARE(a->DeleteAfterLast, deleteAfterLast);
    QCOMPARE(a->LoopSound, loopSound);
    QCOMPARE(a->SoundFile, clearSound ? QString() : before.SoundFile);
}

void TestCommands::editRenameMovesReminder()
{
    // Bravo is row 0 and Zebra row 1. Renamed to Apple, the second reminder has to move to the
    // front.
    put(reminder(QStringLiteral("Bravo")));
    put(reminder(QStringLiteral("Zebra")));
    m_selected = 1;
    ModalDriver<TfrmAlarm> editor([](TfrmAlarm *e) {
        e->DescEdit->setText(QStringLiteral("Apple"));
        clickOk(e);
    });
    commands().edit();
    // Just two entries: the old description must be gone, not left behind as a second copy.
    QCOMPARE(descriptions(m_state->alarms), (QStringList{"Apple", "Bravo"}));
    // The popup text shows that it is the former Zebra that moved, and not a new, blank reminder.
    QCOMPARE(find(QStringLiteral("Apple"))->PopupText, QStringLiteral("text of Zebra"));
}

void TestCommands::editKeepsAnUnknownFrequencyUnlessOneIsPicked()
{
    TAlarmInfo damaged = reminder(QStringLiteral("Dentist"));
    damaged.Frequency = 9; // only a damaged file carries such a code
    put(damaged);
    m_selected = 0;
    // The order matters. The first pass picks nothing and must leave the 9 in place, which is what
    // the second pass starts from before it picks weekly.
    for (const int picked : {-1, int(FreqWeekly)}) {
        ModalDriver<TfrmAlarm> editor([picked](TfrmAlarm *e) {
            // 9 matches no entry in the list, so nothing is shown as chosen instead of some
            // frequency that the reminder does not have.
            QCOMPARE(e->cbxFreq->currentIndex(), -1);
            if (picked >= 0)
                e->cbxFreq->setCurrentIndex(picked);
            clickOk(e);
        });
        commands().edit();
        // -1 stands for no pick and expects the old 9; otherwise the picked code is expected.
        QCOMPARE(find(QStringLiteral("Dentist"))->Frequency, picked < 0 ? 9 : picked);
    }
}

void TestCommands::editOntoAnotherDescriptionIsRefused()
{
    put(reminder(QStringLiteral("Dentist")));
    put(reminder(QStringLiteral("Meeting")));
    m_selected = 1;
    ModalDriver<TfrmAlarm> editor([this](TfrmAlarm *e) {
        e->DescEdit->setText(QStringLiteral("DENTIST"));
        clickOk(e);
        QVERIFY(e->isVisible());
        QCOMPARE(m_prompter.calls.size(), size_t(1));
        QCOMPARE(m_prompter.calls[0].kind, QStringLiteral("message"));
        QCOMPARE(m_prompter.calls[0].text,
                 QStringLiteral("A reminder with the description \"DENTIST\" already exists. "
                                "Please choose another description."));
        // Only the case of its own description changed: that is no clash.
        e->DescEdit->setText(QStringLiteral("MEETING"));
        // "MEETING" equals the edited reminder's own description apart from case, so the clash
        // check must leave that reminder out of account.
        clickOk(e);
        QVERIFY(!e->isVisible());
    });
    commands().edit();
    QCOMPARE(descriptions(m_state->alarms), (QStringList{"Dentist", "MEETING"}));
    // The reminder that was nearly overwritten still has its own text.
    QCOMPARE(find(QStringLiteral("Dentist"))->PopupText, QStringLiteral("text of Dentist"));
}

void TestCommands::editWhileTickDeletes_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QStringList>("after");
    // Deleting Apple leaves the edit valid: Banana becomes Edited and sorts after Cherry.
    QTest::newRow("one before it") << "Apple" << QStringList{"Cherry", "Edited"};
    // When the edited reminder itself is gone, the edit is dropped. OK must not bring it back as a
    // new reminder.
    QTest::newRow("the one edited") << "Banana" << QStringList{"Apple", "Cherry"};
}

void TestCommands::editWhileTickDeletes()
{
    QFETCH(QString, deleted);
    QFETCH(QStringList, after);

    for (const char *d : {"Apple", "Banana", "Cherry"})
        put(reminder(QString::fromLatin1(d)));
    m_selected = 1; // Banana
    ModalDriver<TfrmAlarm> editor([&](TfrmAlarm *e) {
        // Deletes behind the open editor. With Apple gone, row 1 is Cherry, so a command that held
        // on to the row number would write over the wrong reminder.
        tickDeletes(deleted);
        e->DescEdit->setText(QStringLiteral("Edited"));
        clickOk(e);
    });
    commands().edit();

    QCOMPARE(descriptions(m_state->alarms), after);
    // The reminders not edited must equal freshly made ones in all fields, so nothing of the edit
    // has landed on them.
    for (const QString &d : after) {
        if (d != QLatin1String("Edited"))
            QCOMPARE(*find(d), reminder(d));
    }
}

void TestCommands::removeWarning_data()
{
    QTest::addColumn<bool>("deleteWarn");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");
    // The answer is No and the reminder still goes, which shows that the question was never put.
    QTest::newRow("no warning") << false << int(Prompter::Answer::No) << true;
    QTest::newRow("warning, yes") << true << int(Prompter::Answer::Yes) << true;
    QTest::newRow("warning, no") << true << int(Prompter::Answer::No) << false;
    // Closing the question without an answer has to count as No.
    QTest::newRow("warning closed") << true << int(Prompter::Answer::Closed) << false;
}

void TestCommands::removeWarning()
{
    QFETCH(bool, deleteWarn);
    QFETCH(int, answer);
    QFETCH(bool, removed);

    put(reminder(QStringLiteral("Dentist")));
    put(reminder(QStringLiteral("Meeting")));
    m_state->DeleteWarn = deleteWarn;
    // The answer travels through the data table as an int and is turned back into the enum here.
    m_prompter.answers = {static_cast<Prompter::Answer>(answer)};
    m_selected = 1;
    commands().remove();

    if (deleteWarn) {
        QCOMPARE(m_prompter.calls.size(), size_t(1));
        QCOMPARE(m_prompter.calls[0].kind, QStringLiteral("warning"));
        QCOMPARE(m_prompter.calls[0].text,
                 QStringLiteral("Are you sure you want to delete alarm: \r\n\"Meeting\""));
    } else {
        QVERIFY(m_prompter.calls.empty());
    }
    QCOMPARE(descriptions(m_state->alarms),
             removed ? QStringList{"Dentist"} : (QStringList{"Dentist", "Meeting"}));
    // Refusing must not even rewrite the file.
    QCOMPARE(m_changes->saves, removed ? 1 : 0);
}

void TestCommands::removeWhileTickDeletes_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QStringList>("after");
    // Banana was asked about and must go, although it has moved to row 0 by then. Removing
    // whatever stands at row 1 would take Cherry.
    QTest::newRow("one before it") << "Apple" << QStringList{"Cherry"};
    // If it is already gone when the answer comes, nothing more may be removed.
    QTest::newRow("the one asked about") << "Banana" << QStringList{"Apple", "Cherry"};
}

void TestCommands::removeWhileTickDeletes()
{
    QFETCH(QString, deleted);
    QFETCH(QStringList, after);

    for (const char *d : {"Apple", "Banana", "Cherry"})
        put(reminder(QString::fromLatin1(d)));
    m_state->DeleteWarn = true;
    m_selected = 1; // Banana
    // Runs while the question is open, the moment at which a due check could change the list under
    // the command.
    m_prompter.whileOpen = [&](const FakePrompter::Call &) {
        tickDeletes(deleted);
    };
    commands().remove();
    QCOMPARE(descriptions(m_state->alarms), after);
}

void TestCommands::previewPresentsWithoutRemindAgain()
{
    FakeSoundPlayer sound;
    FakeShell shell;
    // A real presenter instead of the recording one, so that the popup, the sound and the opened
    // file can be observed. That is why this test builds its own commands, with row 0 always
    // selected.
    PopupPresenter popups(*m_state, sound, shell, nullptr, RegionalSettings::defaults());
    ReminderCommands commands(*m_state, m_clock, m_prompter, popups, *m_changes, nullptr,
                              CodePage::Cp1252, [] { return 0; });
    TAlarmInfo a = reminder(QStringLiteral("Dentist"));
    a.SoundFile = m_home->makeFile(QStringLiteral("bell.wav"));
    a.ExecFile = m_home->makeFile(QStringLiteral("card.txt"));
    put(a);

    ModalDriver<TfrmAlarmEvent> popupsSeen([&](TfrmAlarmEvent *popup) {
        // By the time the popup can be worked with, the sound has been started and the file
        // opened, each once.
        QCOMPARE(sound.calls, QStringList{"file:" + a.SoundFile + ":once"});
        QCOMPARE(shell.opened, QStringList{a.ExecFile});
        QVERIFY(!popup->cobMin->isEnabled());
        // A choice made anyway (from code) must not queue the reminder either.
        popup->cobMin->setCurrentIndex(popup->cobMin->count() - 1);
        // Closes the popup, which lets preview() return.
        QTest::mouseClick(popup->Button1, Qt::LeftButton);
    });
    commands.preview();

    QCOMPARE(popupsSeen.seen, 1);
    // Nothing queued, nothing saved and the reminder unchanged: a preview leaves no trace.
    QCOMPARE(m_state->remindAgain.Count(), 0);
    QCOMPARE(m_changes->saves, 0);
    QCOMPARE(*find(QStringLiteral("Dentist")), a);
}

// The keys go through the main window: plain Insert and Delete are menu shortcuts, the list's
// own handler sees them with a modifier held. Either way one press runs its command once.
void TestCommands::keysInTheList_data()
{
    // Both columns are ints and are cast back to Qt's key types when the key is sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Insert") << int(Qt::Key_Insert) << int(Qt::NoModifier);
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << int(Qt::ControlModifier);
    QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier);
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Alt+Delete")
        << int(Qt::Key_Delete) << int(Qt::ControlModifier | Qt::AltModifier);
    // The counter-check: a key that belongs to no command must open neither the editor nor the
    // question.
    QTest::newRow("another key") << int(Qt::Key_Space) << int(Qt::ShiftModifier);
}

void TestCommands::keysInTheList()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    // The whole program window with its own state, clock and prompter; the members set up by
    // init() play no part in this test.
    test::MainWindowHarness h;
    // Written before the window starts, because starting is what loads the file.
    h.writeFile({reminder(QStringLiteral("Dentist"))});
    h.recordPresentations();
    TfrmMain &window = h.start();
    QCOMPARE(window.state().alarms.Count(), 1);
    auto *list = window.findChild<QAbstractItemView *>(QStringLiteral("ListViewAlarm"));
    QVERIFY(list);
    window.show();
    window.activateWindow();
    // Shortcuts are matched only in the active window, so the key must not be sent earlier.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    list->setFocus();
    // Delete needs a selected reminder, otherwise the command does nothing and no question
    // appears.
    list->setCurrentIndex(list->model()->index(0, 0));
    QCOMPARE(window.selectedRow(), 0);
    h.prompter.answers = {Prompter::Answer::No}; // the Remove warning keeps the reminder

    ModalDriver<TfrmAlarm> editors;
    QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Lets pending events run, so that a second run of the command through the other route would
    // be counted below.
    QTest::qWait(0);

    // Exactly one for the Insert rows: two would mean that both the menu shortcut and the list's
    // handler had acted on the same press.
    QCOMPARE(editors.seen, key == Qt::Key_Insert ? 1 : 0);
    QCOMPARE(h.prompter.calls.size(), size_t(key == Qt::Key_Delete ? 1 : 0));
    if (key == Qt::Key_Delete)
        QCOMPARE(h.prompter.calls[0].kind, QStringLiteral("warning"));
    // Holds for all rows, since the question is answered with No and no new reminder is confirmed.
    QCOMPARE(window.state().alarms.Count(), 1);
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
