// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/alarm.h"
#include "modal.h"
#include "store/alarminfo.h"
#include "testsupport.h"
#include "widgets/overbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace kestrin;
using kestrin::test::execWith;
using kestrin::test::FakePrompter;
using kestrin::test::StillOpen;
using kestrin::test::TempHome;

namespace kestrin {
// Lets QCOMPARE name the fields of two reminders that differ.
char *toString(const TAlarmInfo &a)
{
    // Each arg() call fills the lowest-numbered marker still in the text, so the calls must keep
    // the order of the numbers; the call with three strings fills %8, %9 and %10 together. With 17
    // significant digits two doubles that differ also print differently, so a tiny difference in a
    // time or date shows in the failure report.
    const QString text =
        QStringLiteral("{Enabled %1, Description \"%2\", AlarmTime %3, StartDate %4, Frequency %5, "
                       "Forever %6, UntilDate %7, PopupText \"%8\", SoundFile \"%9\", "
                       "ExecFile \"%10\", DeleteAfterLast %11, LoopSound %12}")
            .arg(a.Enabled)
            .arg(a.Description.text())
            .arg(a.AlarmTime, 0, 'g', 17)
            .arg(a.StartDate, 0, 'g', 17)
            .arg(a.Frequency)
            .arg(a.Forever)
            .arg(a.UntilDate, 0, 'g', 17)
            .arg(a.PopupText, a.SoundFile, a.ExecFile)
            .arg(a.DeleteAfterLast)
            .arg(a.LoopSound);
    // QCOMPARE releases the returned string with delete[], so it has to be a heap copy such as
    // qstrdup() makes. A pointer into the temporary byte array would dangle as soon as this
    // function returned.
    return qstrdup(text.toUtf8().constData());
}
} // namespace kestrin

// Qt Test calls init() before and cleanup() after each test function, and around each row of a
// data-driven one, so no row sees the home or the prompts of another. A slot ending in _data fills
// the table for the slot of the same name, which reads its row with QFETCH; column names and types
// must agree between the two.
class TestEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reminderRoundTrip_data();
    void reminderRoundTrip();

    void frequencyRuleOnActivation_data();
    void frequencyRuleOnActivation();
    void frequencyRuleWhenUserPicks();
    void foreverAndUntilClicks();

    void checksBeforeOk_data();
    void checksBeforeOk();
    void takenDescriptionIsRefused();

    void userTimeChangeDropsSeconds();
    void callerTimeKeepsSeconds();

    void enterInDescriptionWorksOk();
    void enterInPopupTextStartsNewLine();
    void escapeKeepsEditorOpen();
    void closeBoxAndCancelGiveCancel_data();
    void closeBoxAndCancelGiveCancel();

    void browseButtons_data();
    void browseButtons();

    void captions();
    void boldOnlyWhereDesigned();
    void nothingIsCut();
    void accelerators_data();
    void accelerators();

private:
    // An editor whose entries pass every check, unless a test spoils one.
    std::unique_ptr<TfrmAlarm> validEditor();

    // Lives from init() to cleanup(). checksBeforeOk() places the files its rows name below this
    // home.
    std::unique_ptr<TempHome> m_home;
    // The editors work with this very object, so a test can read from its calls what an editor
    // showed, even after the editor has closed.
    FakePrompter m_prompter;
};

void TestEditor::init()
{
    m_home = std::make_unique<TempHome>();
    // The pickers' formats depend on the default locale, and captions() compares them with the US
    // English long formats. Without a fixed locale the outcome would depend on the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Assigning a new prompter empties the record of calls, so the tests can count messages from
    // zero.
    m_prompter = FakePrompter();
}

void TestEditor::cleanup()
{
    m_home.reset();
}

// The editor comes back hidden, so a test can still change entries before the first showing, which
// is when the frequency rule runs. Both file paths stay empty, which the checks accept.
std::unique_ptr<TfrmAlarm> TestEditor::validEditor()
{
    auto e = std::make_unique<TfrmAlarm>(m_prompter);
    e->DescEdit->setText(QStringLiteral("Dentist"));
    e->memoText->setPlainText(QStringLiteral("Bring the card"));
    e->DatePicker->setDate(QDate(2001, 3, 15));
    // The same day as the start date, which a repeating reminder with Until would be refused for.
    // It passes here because the kind is Once; a test that switches to Daily with Until has to
    // move this date to the 16th or later.
    e->UDatePicker->setDate(QDate(2001, 3, 15));
    // The seconds are not 0, so the tests of the time picker can tell whether they were kept or
    // dropped.
    e->TimePicker->setTime(QTime(10, 15, 42));
    e->cbxFreq->setCurrentIndex(FreqOnce);
    return e;
}

void TestEditor::reminderRoundTrip_data()
{
    QTest::addColumn<TAlarmInfo>("alarm");
    QTest::addColumn<int>("shownIndex"); // the item cbxFreq shows, and the Frequency read back

    // Builds a reminder with both file paths and the remaining flags at their defaults; each row
    // then sets what it is about. The alarm time has seconds and the popup text has two lines, so
    // a round trip that loses either one fails.
    auto make = [](qint32 frequency, bool endless) {
        TAlarmInfo a;
        a.Description = QStringLiteral("Dentist");
        a.AlarmTime = timeToValue(QTime(8, 45, 12));
        a.StartDate = dateToValue(QDate(2001, 4, 2));
        a.Frequency = frequency;
        a.Forever = endless;
        a.UntilDate = dateToValue(QDate(2001, 12, 31));
        a.PopupText = QStringLiteral("Bring the card\nand the letter");
        return a;
    };
    TAlarmInfo a = make(FreqOnce, true);
    a.Enabled = true;
    // The longest description allowed: 63 times x and a closing exclamation mark. If the editor
    // cut the text even by one character, the mark would be missing and the comparison would fail.
    a.Description = QString(MaxDescriptionLength - 1, QLatin1Char('x')) + QLatin1Char('!');
    a.SoundFile = QStringLiteral("/sounds/bell.wav");
    a.ExecFile = QStringLiteral("/notes/card.txt");
    a.DeleteAfterLast = true;
    a.LoopSound = true;
    QTest::newRow("once, forever, everything set, 64 characters") << a << int(FreqOnce);
    a = make(FreqDaily, false);
    a.LoopSound = true; // no sound: the editor still shows the box as stored
    QTest::newRow("daily, until, loop without sound") << a << int(FreqDaily);
    a = make(FreqWeekly, false);
    a.Enabled = true;
    a.SoundFile = QStringLiteral("/sounds/bell.wav");
    QTest::newRow("weekly, until, sound not looped") << a << int(FreqWeekly);
    a = make(FreqMonthly, true);
    a.ExecFile = QStringLiteral("/notes/card.txt");
    a.DeleteAfterLast = true; // a repeating Forever reminder: the editor shows it unchanged
    QTest::newRow("monthly, forever, file only, delete after last") << a << int(FreqMonthly);
    a = make(FreqAnnually, false);
    a.Enabled = true;
    a.DeleteAfterLast = true;
    QTest::newRow("annually, until, delete after last") << a << int(FreqAnnually);
    // Code 9 matches no item, so the combo box shows nothing and its index -1 is what the editor
    // gives back as the frequency.
    QTest::newRow("unknown frequency code: no item") << make(9, true) << -1;
}

// Checks both directions: first that setReminder() puts each field into its control, then that
// reminder() rebuilds the same record from the controls. The first half names the control at fault
// when the second half fails.
void TestEditor::reminderRoundTrip()
{
    QFETCH(TAlarmInfo, alarm);
    QFETCH(int, shownIndex);

    TfrmAlarm e(m_prompter);
    e.setReminder(alarm);
    QCOMPARE(e.cbxEnabled->isChecked(), alarm.Enabled);
    QCOMPARE(e.DescEdit->text(), alarm.Description.text());
    QCOMPARE(e.TimePicker->time(), valueToTime(alarm.AlarmTime));
    QCOMPARE(e.DatePicker->date(), valueToDate(alarm.StartDate));
    QCOMPARE(e.cbxFreq->currentIndex(), shownIndex);
    QCOMPARE(e.rbtnForever->isChecked(), alarm.Forever);
    QCOMPARE(e.rbtnUntil->isChecked(), !alarm.Forever);
    QCOMPARE(e.UDatePicker->date(), valueToDate(alarm.UntilDate));
    QCOMPARE(e.memoText->toPlainText(), alarm.PopupText);
    QCOMPARE(e.SEEdit->text(), alarm.SoundFile);
    QCOMPARE(e.AEdit->text(), alarm.ExecFile);
    QCOMPARE(e.cbxDelete->isChecked(), alarm.DeleteAfterLast);
    QCOMPARE(e.cbxLoop->isChecked(), alarm.LoopSound);

    // Frequency is the one field that may come back changed. For the known kinds shownIndex equals
    // the stored code, so the whole record must be equal; for code 9 the expected record has -1.
    TAlarmInfo back = alarm;
    back.Frequency = shownIndex;
    QCOMPARE(e.reminder(), back);
}

// The rows spell out the rule. The two radio buttons are enabled unless the kind is Once; the
// until date is enabled whenever Until is checked, even for Once; and the delete box is enabled
// for Once or with Until, since a repeating Forever reminder has no last activation.
void TestEditor::frequencyRuleOnActivation_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<bool>("untilChecked");
    QTest::addColumn<bool>("radiosEnabled");
    QTest::addColumn<bool>("untilDateEnabled");
    QTest::addColumn<bool>("deleteEnabled");

    QTest::newRow("once, forever") << int(FreqOnce) << false << false << false << true;
    QTest::newRow("once, until") << int(FreqOnce) << true << false << true << true;
    QTest::newRow("daily, forever") << int(FreqDaily) << false << true << false << false;
    QTest::newRow("annually, until") << int(FreqAnnually) << true << true << true << true;
    QTest::newRow("no selection counts as repeating") << -1 << false << true << false << false;
}

// The frequency and the radio button are set while the editor is hidden, so the states checked
// below come from the rule that runs when the window is shown.
void TestEditor::frequencyRuleOnActivation()
{
    QFETCH(int, frequency);
    QFETCH(bool, untilChecked);
    QFETCH(bool, radiosEnabled);
    QFETCH(bool, untilDateEnabled);
    QFETCH(bool, deleteEnabled);

    TfrmAlarm e(m_prompter);
    // The five kinds in code order, then the way to the Repeat window.
    QCOMPARE(e.cbxFreq->count(), FrequencyCount + 1);
    // The index of an item doubles as the Frequency code, so the order of the items matters and
    // not just their presence.
    for (int i = 0; i < FrequencyCount; ++i)
        QCOMPARE(e.cbxFreq->itemText(i), FrequencyNames()[size_t(i)]);
    QCOMPARE(e.cbxFreq->itemText(TfrmAlarm::CustomIndex), QStringLiteral("Custom..."));
    e.cbxFreq->setCurrentIndex(frequency);
    (untilChecked ? e.rbtnUntil : e.rbtnForever)->setChecked(true);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));

    QCOMPARE(e.rbtnForever->isEnabled(), radiosEnabled);
    QCOMPARE(e.rbtnUntil->isEnabled(), radiosEnabled);
    QCOMPARE(e.UDatePicker->isEnabled(), untilDateEnabled);
    QCOMPARE(e.cbxDelete->isEnabled(), deleteEnabled);
    // The date field has to look disabled too: its background takes the button colour when the
    // until date does not apply, and the normal entry colour when it does.
    const QPalette::ColorRole expected = untilDateEnabled ? QPalette::Base : QPalette::Button;
    QCOMPARE(e.UDatePicker->palette().color(QPalette::Base),
             QApplication::palette().color(QPalette::Active, expected));
}

// Covers the other way the rule is run: a choice made in the combo box while the editor is open.
// QComboBox reports a user's choice through activated(), which setCurrentIndex() does not emit, so
// the test has to use keys.
void TestEditor::frequencyRuleWhenUserPicks()
{
    TfrmAlarm e(m_prompter);
    e.cbxFreq->setCurrentIndex(FreqDaily);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    QVERIFY(e.rbtnForever->isChecked());
    QVERIFY(!e.cbxDelete->isEnabled());

    // Once after Daily, with Forever checked.
    QTest::keyClick(e.cbxFreq, Qt::Key_Up);
    // Key_Up moves from index 1, Daily, to index 0, Once. Forever stays checked throughout, so
    // each change of state below comes from the frequency alone.
    QCOMPARE(e.cbxFreq->currentIndex(), int(FreqOnce));
    QVERIFY(!e.rbtnForever->isEnabled());
    QVERIFY(!e.rbtnUntil->isEnabled());
    QVERIFY(!e.UDatePicker->isEnabled());
    QCOMPARE(e.UDatePicker->palette().color(QPalette::Base),
             QApplication::palette().color(QPalette::Active, QPalette::Button));
    QVERIFY(e.cbxDelete->isEnabled());

    // Daily after Once.
    QTest::keyClick(e.cbxFreq, Qt::Key_Down);
    QCOMPARE(e.cbxFreq->currentIndex(), int(FreqDaily));
    QVERIFY(e.rbtnForever->isEnabled());
    QVERIFY(e.rbtnUntil->isEnabled());
    QVERIFY(!e.UDatePicker->isEnabled());
    QVERIFY(!e.cbxDelete->isEnabled());

    // The caller setting the index does not run the rule.
    e.cbxFreq->setCurrentIndex(FreqOnce);
    // For Once the rule would enable this box. It is still disabled from Daily, which shows that
    // the rule did not run.
    QVERIFY(!e.cbxDelete->isEnabled());
}

// Clicks Until and then Forever on a weekly reminder. The second click has to undo all that the
// first one did: the date field, the delete box and the background colour.
void TestEditor::foreverAndUntilClicks()
{
    TfrmAlarm e(m_prompter);
    e.cbxFreq->setCurrentIndex(FreqWeekly);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));

    QTest::mouseClick(e.rbtnUntil, Qt::LeftButton);
    QVERIFY(e.rbtnUntil->isChecked());
    QVERIFY(e.UDatePicker->isEnabled());
    QVERIFY(e.cbxDelete->isEnabled());
    QCOMPARE(e.UDatePicker->palette().color(QPalette::Base),
             QApplication::palette().color(QPalette::Active, QPalette::Base));

    QTest::mouseClick(e.rbtnForever, Qt::LeftButton);
    QVERIFY(!e.UDatePicker->isEnabled());
    QVERIFY(!e.cbxDelete->isEnabled());
    QCOMPARE(e.UDatePicker->palette().color(QPalette::Base),
             QApplication::palette().color(QPalette::Active, QPalette::Button));
}

// Several rows spoil more than one entry to pin down the order of the checks: until date,
// description, popup text, sound file, file to open. The characters of a sound path are looked at
// after the check that the file exists.
void TestEditor::checksBeforeOk_data()
{
    // Entries are "field=value" pairs applied to a valid editor; "missing:" and "file:" name a
    // path in the temporary home that does not or does exist, "dir:" the home itself.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("message"); // empty: OK closes the editor

    const QString untilMsg = QString::fromLatin1(EditorMessages::UntilDate);
    const QString descMsg = QString::fromLatin1(EditorMessages::Description);
    const QString textMsg = QString::fromLatin1(EditorMessages::PopupText);
    const QString soundMsg = QString::fromLatin1(EditorMessages::SoundFile);
    const QString execMsg = QString::fromLatin1(EditorMessages::ExecFile);

    QTest::newRow("valid") << QStringList{} << QString();
    // The start date is 15 March 2001, and the until date must be later than that. The 15th and
    // the 14th are refused, the 16th is the first day that passes.
    QTest::newRow("daily until the start day")
        << QStringList{"freq=1", "until=2001-03-15"} << untilMsg;
    QTest::newRow("daily until before the start")
        << QStringList{"freq=1", "until=2001-03-14"} << untilMsg;
    QTest::newRow("daily until the next day")
        << QStringList{"freq=1", "until=2001-03-16"} << QString();
    // The entry for the date also checks Until, so this row shows that the kind Once by itself
    // switches the date check off.
    QTest::newRow("once ignores a stale until date")
        << QStringList{"freq=0", "until=2001-03-01"} << QString();
    QTest::newRow("until date checked first")
        << QStringList{"freq=1", "until=2001-03-15", "desc=", "text="} << untilMsg;
    QTest::newRow("empty description and text") << QStringList{"desc=", "text="} << descMsg;
    // The text is not trimmed before the check, so three spaces count as a description; likewise a
    // single line break counts as popup text below.
    QTest::newRow("description of spaces") << QStringList{"desc=   "} << QString();
    QTest::newRow("empty popup text") << QStringList{"text="} << textMsg;
    QTest::newRow("popup text of one line break") << QStringList{"text=\n"} << QString();
    QTest::newRow("both files missing")
        << QStringList{"sound=missing:a.wav", "exec=missing:b.txt"} << soundMsg;
    // Existing is not enough, the path must name a file. The home folder exists and is still
    // refused.
    QTest::newRow("sound path names a folder") << QStringList{"sound=dir:"} << soundMsg;
    // The sound file has to exist here, or its message would come first and the check of the
    // second path would not be reached.
    QTest::newRow("file to open missing")
        << QStringList{"sound=file:a.wav", "exec=missing:b.txt"} << execMsg;
    QTest::newRow("file to open names a folder") << QStringList{"exec=dir:"} << execMsg;
    QTest::newRow("both files exist")
        << QStringList{"sound=file:a.wav", "exec=file:b.txt"} << QString();
    // The message lists the characters that do not fit, in the order of the text. The ó is left
    // out of the list because the default code page has it.
    QTest::newRow("description not in the code page")
        << QStringList{"desc=Zażółć"}
        << "The description contains characters that cannot be stored: żłć. Please change it.";
    // The same text passes once the editor is told to use code page 1250, so the check follows the
    // editor's code page and is not fixed to one.
    QTest::newRow("description in its code page")
        << QStringList{"desc=Zażółć", "cp=1250"} << QString();
    // The cup takes two UTF-16 units in a QString. The message has to show it as one character,
    // not as two broken halves.
    QTest::newRow("popup text not in the code page")
        << QStringList{"text=Tee 🍵 time"}
        << "The popup text contains characters that cannot be stored: 🍵. Please change it.";
    // The file is created, so the path passes the check for existence and the check of its
    // characters is the one that refuses it.
    QTest::newRow("sound path not in the code page")
        << QStringList{"sound=file:łódź.wav"}
        << "The sound file's path contains characters that cannot be stored: łź. Please change "
           "it.";
    QTest::newRow("missing file reported before its characters")
        << QStringList{"sound=missing:łódź.wav"} << soundMsg;
}

// Applies the row's entries in order to a valid editor, clicks OK once, and expects either a
// closed editor without any message or an open one with exactly one.
void TestEditor::checksBeforeOk()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, message);

    auto e = validEditor();
    for (const QString &entry : entries) {
        // Splits at the first equals sign: "sound=missing:a.wav" gives the field "sound" and the
        // value "missing:a.wav". A value may be empty or contain further equals signs, as
        // section() with no end index takes all the rest.
        const QString field = entry.section(QLatin1Char('='), 0, 0);
        QString value = entry.section(QLatin1Char('='), 1);
        // The prefix is cut off by its length, 8 for "missing:" and 5 for "file:", so
        // "missing:a.wav" becomes the path of a.wav in the home. A value without one of the
        // prefixes is used as written.
        if (value.startsWith(QLatin1String("missing:")))
            value = QDir(m_home->path()).filePath(value.mid(8));
        else if (value.startsWith(QLatin1String("file:")))
            value = m_home->makeFile(value.mid(5));
        else if (value == QLatin1String("dir:"))
            value = m_home->path();

        if (field == QLatin1String("freq"))
            e->cbxFreq->setCurrentIndex(value.toInt());
        else if (field == QLatin1String("until")) {
            // Forever is the editor's default, and with it the date would not be checked, so an
            // until date selects Until as well.
            e->rbtnUntil->setChecked(true);
            e->UDatePicker->setDate(QDate::fromString(value, Qt::ISODate));
        } else if (field == QLatin1String("desc"))
            e->DescEdit->setText(value);
        else if (field == QLatin1String("text"))
            e->memoText->setPlainText(value);
        else if (field == QLatin1String("sound"))
            e->SEEdit->setText(value);
        else if (field == QLatin1String("exec"))
            e->AEdit->setText(value);
        else if (field == QLatin1String("cp"))
            e->setCodePage(static_cast<CodePage>(value.toInt()));
        else
            QFAIL(qPrintable(entry));
    }
    // Read after all entries are applied, so the comparison at the end shows whether a refused OK
    // altered what the user typed.
    const QString descBefore = e->DescEdit->text();
    const QString soundBefore = e->SEEdit->text();

    // execWith() shows the editor, runs the function while it is open, and returns the dialog's
    // result, or StillOpen when the function did not close it.
    const int result =
        execWith(*e, [&] { QTest::mouseClick(e->btnOK, Qt::LeftButton, {}, QPoint(20, 12)); });

    if (message.isEmpty()) {
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(m_prompter.calls.empty());
        return;
    }
    // The editor stayed open, with its entries untouched.
    QCOMPARE(result, StillOpen);
    // One call and no more: the first check that fails ends the checking, even in rows where a
    // later one would fail too.
    QCOMPARE(m_prompter.calls.size(), size_t(1));
    QCOMPARE(m_prompter.calls[0].kind, QStringLiteral("message"));
    QCOMPARE(m_prompter.calls[0].text, message);
    QCOMPARE(e->DescEdit->text(), descBefore);
    QCOMPARE(e->SEEdit->text(), soundBefore);
}

// The editor does not know the other reminders; it asks the function it was given. The function
// here records each question, so the test can also check what was asked and how often.
void TestEditor::takenDescriptionIsRefused()
{
    auto e = validEditor();
    QStringList asked;
    e->setDescriptionTaken([&](const QString &d) {
        asked << d;
        // Compares the whole text without regard to case: "Meeting" is taken because of "meeting",
        // while "Meeting room" is free.
        return d.compare(QLatin1String("meeting"), Qt::CaseInsensitive) == 0;
    });
    e->DescEdit->setText(QStringLiteral("Meeting"));
    e->show();
    // Calling the handler directly needs no modal loop. A refusal then shows as a window that is
    // still visible, an acceptance as the dialog's result.
    e->btnOKClick();
    QVERIFY(e->isVisible());
    QCOMPARE(m_prompter.calls.size(), size_t(1));
    QCOMPARE(m_prompter.calls[0].text,
             QStringLiteral("A reminder with the description \"Meeting\" already exists. Please "
                            "choose another description."));

    // Another description passes.
    e->DescEdit->setText(QStringLiteral("Meeting room"));
    e->btnOKClick();
    QCOMPARE(e->result(), int(QDialog::Accepted));
    // One question for each press of OK, with the text just as typed. A second question during the
    // same press would make this list longer.
    QCOMPARE(asked, (QStringList{"Meeting", "Meeting room"}));
}

// A time that the user changes is meant to the minute, so the old seconds go. The start value
// 10:15:42 makes this visible: one step up in the minutes gives 10:16:00, not 10:16:42.
void TestEditor::userTimeChangeDropsSeconds()
{
    auto e = validEditor();
    e->show();
    QVERIFY(QTest::qWaitForWindowExposed(e.get()));
    QCOMPARE(e->TimePicker->time(), QTime(10, 15, 42));

    e->TimePicker->setCurrentSection(QDateTimeEdit::MinuteSection);
    QTest::keyClick(e->TimePicker, Qt::Key_Up);
    QCOMPARE(e->TimePicker->time(), QTime(10, 16, 0));

    // A change that leaves the seconds at 0 stays as it is.
    QTest::keyClick(e->TimePicker, Qt::Key_Up);
    QCOMPARE(e->TimePicker->time(), QTime(10, 17, 0));

    // Typed digits count as the user's change too.
    e->TimePicker->setTime(QTime(10, 15, 42));
    e->TimePicker->setFocus();
    // With the hour section selected the typed digits replace the 10, and 10:15:42 becomes
    // 11:15:00.
    e->TimePicker->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(e->TimePicker, QStringLiteral("11"));
    QCOMPARE(e->TimePicker->time(), QTime(11, 15, 0));
}

void TestEditor::callerTimeKeepsSeconds()
{
    auto e = validEditor();
    e->show();
    QVERIFY(QTest::qWaitForWindowExposed(e.get()));
    // A change by the user comes first, so that a state it leaves behind in the editor could spoil
    // the time set next.
    QTest::keyClick(e->TimePicker, Qt::Key_Up);
    // Set by the program after the user's change, shown and read back whole.
    e->TimePicker->setTime(QTime(7, 5, 33));
    // Lets queued events run before the time is read. If the seconds were dropped with a delay, it
    // would happen here and fail the comparison.
    QCoreApplication::processEvents();
    QCOMPARE(e->TimePicker->time(), QTime(7, 5, 33));
    QVERIFY(e->TimePicker->displayFormat().contains(QLatin1String("ss")));
}

// Covers both keys: Return on the main keyboard with valid entries, and Enter on the keypad with a
// check that fails.
void TestEditor::enterInDescriptionWorksOk()
{
    auto e = validEditor();
    const int result = execWith(*e, [&] {
        e->DescEdit->setFocus();
        QTest::keyClick(e->DescEdit, Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));

    // With a check failing, Enter shows the check's message and leaves the editor open.
    auto failing = validEditor();
    // An empty popup text is the one entry spoiled. The first editor is already closed, so this
    // part needs an editor of its own.
    failing->memoText->clear();
    QCOMPARE(execWith(*failing,
                      [&] {
                          failing->DescEdit->setFocus();
                          QTest::keyClick(failing->DescEdit, Qt::Key_Enter, Qt::KeypadModifier);
                      }),
             StillOpen);
    // Counts over both editors, so it also shows that the accepted one gave no message.
    QCOMPARE(m_prompter.calls.size(), size_t(1));
    QCOMPARE(m_prompter.calls[0].text, QString::fromLatin1(EditorMessages::PopupText));
}

void TestEditor::enterInPopupTextStartsNewLine()
{
    auto e = validEditor();
    e->memoText->setPlainText(QStringLiteral("first"));
    const int result = execWith(*e, [&] {
        e->activateWindow();
        e->memoText->setFocus();
        // Setting the text leaves the cursor at its start. Without this move the line break and
        // the second word would go in front of the first.
        e->memoText->moveCursor(QTextCursor::End);
        QTest::keyClick(e->memoText, Qt::Key_Return);
        QTest::keyClicks(e->memoText, QStringLiteral("second"));
        // A QVERIFY that fails inside the function leaves just the function. The test is marked as
        // failed, but the lines after execWith() still run.
        QVERIFY(e->isVisible());
    });
    QCOMPARE(result, StillOpen);
    QCOMPARE(e->memoText->toPlainText(), QStringLiteral("first\nsecond"));
    QVERIFY(m_prompter.calls.empty());
}

// QDialog by itself closes on Escape. The key goes once to an entry field and once to the window
// itself, as an editor could stop it in one place and let it through in the other.
void TestEditor::escapeKeepsEditorOpen()
{
    auto e = validEditor();
    const int result = execWith(*e, [&] {
        QTest::keyClick(e->DescEdit, Qt::Key_Escape);
        QTest::keyClick(e.get(), Qt::Key_Escape);
        QVERIFY(e->isVisible());
    });
    QCOMPARE(result, StillOpen);
}

void TestEditor::closeBoxAndCancelGiveCancel_data()
{
    QTest::addColumn<bool>("viaCloseBox");
    QTest::newRow("cancel button") << false;
    QTest::newRow("close box") << true;
}

// Leaving by the title bar's close box, which close() stands for, must give the same result as the
// Cancel button.
void TestEditor::closeBoxAndCancelGiveCancel()
{
    QFETCH(bool, viaCloseBox);
    auto e = validEditor();
    const int result = execWith(*e, [&] {
        if (viaCloseBox)
            e->close();
        else
            QTest::mouseClick(e->btnCancel, Qt::LeftButton, {}, QPoint(20, 12));
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(m_prompter.calls.empty()); // no check runs on the way out
}

// The column "sound" picks the pair of edit and button to test; title and filter are what the
// editor must hand to the file dialog for that pair.
void TestEditor::browseButtons_data()
{
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::newRow("sound") << true << "Select a file to play"
                           << "Sound Files (*.wav *.voc);;All files (*)";
    QTest::newRow("execute") << false << "Select a file to execute"
                             << "All Files (*)";
}

void TestEditor::browseButtons()
{
    QFETCH(bool, sound);
    QFETCH(QString, title);
    QFETCH(QString, filter);

    auto e = validEditor();
    QLineEdit *edit = sound ? e->SEEdit : e->AEdit;
    TOverButton *button = sound ? e->btnBrowse1 : e->btnBrowse2;
    edit->setText(QStringLiteral("/old/path"));
    // The function below captures this variable by reference and returns its current value, so the
    // test changes the user's answer between two clicks. An empty optional stands for a cancelled
    // file dialog.
    std::optional<QString> answer = QStringLiteral("/picked/file");
    QStringList asked;
    e->setOpenFileDialog([&](QWidget *, const QString &t, const QString &f) {
        asked << t << f;
        return answer;
    });
    e->show();

    answer.reset(); // cancelled: the edit keeps its text
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(edit->text(), QStringLiteral("/old/path"));
    answer = QStringLiteral("/picked/file");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(edit->text(), QStringLiteral("/picked/file"));
    // Each click adds a title and a filter, so two clicks give four entries. The cancelled one
    // counts as well, as the file dialog was asked for then too.
    QCOMPARE(asked, (QStringList{title, filter, title, filter}));
    // The other path was empty and stays so, which would fail if both buttons wrote to the same
    // edit.
    QCOMPARE((sound ? e->AEdit : e->SEEdit)->text(), QString());
}

void TestEditor::captions()
{
    TfrmAlarm e(m_prompter);
    QCOMPARE(e.windowTitle(), QStringLiteral("Reminder Settings"));
    // 359 wide with the designed fonts; a wider substitute may widen it (see nothingIsCut).
    QCOMPARE(e.minimumSize(), e.maximumSize());
    QCOMPARE(e.height(), 443);
    QVERIFY(e.width() >= 359);
    QCOMPARE(e.DescEdit->text(), QStringLiteral("New reminder"));
    QCOMPARE(e.DescEdit->maxLength(), 64);
    QVERIFY(e.rbtnForever->isChecked());
    QCOMPARE(e.GroupBox2->title(), QStringLiteral(" Occurence "));
    QCOMPARE(e.GroupBox3->title(), QStringLiteral(" Frequency "));
    // The ampersand stands before the letter that works the control together with Alt, so its
    // position matters as much as the words; accelerators() presses many of these letters.
    const std::pair<QString, QString> texts[] = {
        {e.cbxEnabled->text(), "Ena&bled"},
        {e.Label5->text(), "Descriptio&n:"},
        {e.Label3->text(), "&Time:"},
        {e.Label4->text(), "&Date:"},
        {e.rbtnForever->text(), "&Forever"},
        {e.rbtnUntil->text(), "&Until:"},
        {e.cbxDelete->text(), "D&elete from list after last activation"},
        {e.Label1->text(), "&Popup Text:"},
        {e.Label2->text(), "Play &sound:"},
        {e.cbxLoop->text(), "Pl&ay looped"},
        {e.Label6->text(), "E&xecute:"},
        {e.btnOK->text(), "&o k"},
        {e.btnCancel->text(), "&Cancel"},
    };
    for (const auto &[actual, expected] : texts)
        QCOMPARE(actual, expected);
    // The pickers show the locale's long formats, the dates with a calendar to drop down.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(e.DatePicker->displayFormat(), us.dateFormat(QLocale::LongFormat));
    QCOMPARE(e.UDatePicker->displayFormat(), us.dateFormat(QLocale::LongFormat));
    QVERIFY(e.DatePicker->calendarPopup());
    QVERIFY(e.UDatePicker->calendarPopup());
    QVERIFY(e.TimePicker->displayFormat().startsWith(QLatin1String("h:mm:ss")));
    // The buttons take no focus; the browse buttons have no caption.
    for (TOverButton *b : {e.btnOK, e.btnCancel, e.btnBrowse1, e.btnBrowse2})
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    QVERIFY(e.btnBrowse1->text().isEmpty());
    QVERIFY(e.btnBrowse2->text().isEmpty());
}

// The group boxes' titles are bold, and a control takes its box's font unless it sets a weight of
// its own: every control keeps the window's plain weight but the captions designed bold.
void TestEditor::boldOnlyWhereDesigned()
{
    TfrmAlarm e(m_prompter);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    const QSet<QString> bold = {"cbxEnabled", "Label5", "GroupBox2", "GroupBox3",
                                "Label1",     "Label2", "Label6"};
    int checked = 0;
    // The search also finds the parts Qt builds inside combo boxes and pickers. Those without a
    // name are skipped, as are windows such as popups and the decorative controls known by the
    // start of their names.
    for (QWidget *w : e.findChildren<QWidget *>()) {
        if (w->objectName().isEmpty() || w->isWindow() || w->objectName().startsWith("Bevel") ||
            w->objectName().startsWith("Image") || w->objectName().startsWith("Panel"))
            continue;
        ++checked;
        // Checks the font that is asked for, and then through QFontInfo the one really used. The
        // two can differ when the font system has no matching weight.
        QVERIFY2(w->font().bold() == bold.contains(w->objectName()), qPrintable(w->objectName()));
        QVERIFY2(QFontInfo(w->font()).bold() == bold.contains(w->objectName()),
                 qPrintable(w->objectName()));
    }
    // Guards against an empty success: if the names changed and the loop skipped nearly
    // everything, no comparison could fail.
    QVERIFY(checked >= 20);
}

void TestEditor::nothingIsCut()
{
    TfrmAlarm e(m_prompter);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    const QList<QWidget *> controls = e.findChildren<QWidget *>();
    // Looks at named controls that sit directly in the window or in a group box; what lies deeper
    // is the inner business of a control.
    for (QWidget *w : controls) {
        QWidget *holder = w->parentWidget();
        if (w->objectName().isEmpty() || w->isWindow() ||
            !(holder == &e || qobject_cast<QGroupBox *>(holder)))
            continue;
        // A control's geometry is given in its parent's coordinates, so it is compared with the
        // parent's own rectangle and not with the window's.
        QVERIFY2(holder->rect().contains(w->geometry()), qPrintable(w->objectName()));
        if (const auto *b = qobject_cast<TOverButton *>(w)) {
            // Glyph and caption from the left margin on; the size hint adds a right margin too.
            const int drawn =
                b->margin() + 16 + b->spacing() +
                QFontMetrics(b->font()).horizontalAdvance(QString(b->text()).remove('&'));
            // The ampersand was removed before measuring because it is not drawn. Buttons without
            // a caption, such as the browse buttons, have no text to cut and pass.
            QVERIFY2(b->text().isEmpty() || drawn <= b->width(), qPrintable(w->objectName()));
        } else if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w)) {
            QVERIFY2(w->sizeHint().width() <= w->width(), qPrintable(w->objectName()));
        }
    }
    // The widest date of a year fits the date pickers' text field.
    for (QDateEdit *picker : {e.DatePicker, e.UDatePicker}) {
        const QFontMetrics fm(picker->font());
        int widest = 0;
        // The width of a long date depends on the names of weekday and month as well as on the
        // digits, so each day of 2001 is measured. The loop ends when the date reaches 2002.
        for (QDate d(2001, 1, 1); d.year() == 2001; d = d.addDays(1))
            widest =
                qMax(widest,
                     fm.horizontalAdvance(picker->locale().toString(d, picker->displayFormat())));
        // A date picker draws its text in a line edit of its own. That is narrower than the
        // picker, which also needs room for the drop-down button.
        const auto *field = picker->findChild<QLineEdit *>();
        QVERIFY(field);
        QVERIFY2(widest <= field->contentsRect().width(), qPrintable(picker->objectName()));
    }
}

void TestEditor::accelerators_data()
{
    // The Alt+letter of a label focuses its control; of a check box or radio button, works it.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");
    QTest::newRow("Description") << int(Qt::Key_N) << "DescEdit";
    QTest::newRow("Time") << int(Qt::Key_T) << "TimePicker";
    QTest::newRow("Date") << int(Qt::Key_D) << "DatePicker";
    QTest::newRow("Popup Text") << int(Qt::Key_P) << "memoText";
    QTest::newRow("Play sound") << int(Qt::Key_S) << "SEEdit";
    QTest::newRow("Execute") << int(Qt::Key_X) << "AEdit";
    QTest::newRow("Enabled") << int(Qt::Key_B) << "cbxEnabled";
    QTest::newRow("Delete from list") << int(Qt::Key_E) << "cbxDelete";
    QTest::newRow("Play looped") << int(Qt::Key_A) << "cbxLoop";
    QTest::newRow("Until") << int(Qt::Key_U) << "rbtnUntil";
    // In this row and the next the column holds no control's name but how the editor is expected
    // to close.
    QTest::newRow("o k") << int(Qt::Key_O) << "accepted";
    QTest::newRow("Cancel") << int(Qt::Key_C) << "rejected";
}

// Starts each row with the focus in the popup text, presses Alt and the letter, and checks where
// the focus went and, for boxes and buttons, that they were worked.
void TestEditor::accelerators()
{
    QFETCH(int, key);
    QFETCH(QString, focused);

    auto e = validEditor();
    // With Daily the two radio buttons are enabled, so Alt+U can work. With Once they would be
    // disabled and the key would do nothing.
    e->cbxFreq->setCurrentIndex(FreqDaily);
    e->UDatePicker->setDate(QDate(2001, 4, 1));
    e->memoText->setFocus();
    const bool enabledBefore = e->cbxEnabled->isChecked();
    QString focusAfter;
    const int result = execWith(*e, [&] {
        // Shortcuts and the focus widget belong to the active window. Without waiting for
        // activation the key could be lost and focusWidget() could be null.
        e->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.get()));
        if (focused == QLatin1String("cbxDelete")) // enabled only with Until chosen
            e->rbtnUntil->click();
        QTest::keyClick(e.get(), Qt::Key(key), Qt::AltModifier);
        // Read inside the function because the focus is gone once execWith() has closed the
        // editor.
        if (QWidget *w = QApplication::focusWidget())
            focusAfter = w->objectName();
        // A button's accelerator clicks it with a short animation.
        if (focused == QLatin1String("accepted") || focused == QLatin1String("rejected"))
            QTRY_VERIFY(!e->isVisible());
        else if (focused == QLatin1String("cbxEnabled"))
            QTRY_COMPARE(e->cbxEnabled->isChecked(), !enabledBefore);
        else if (focused == QLatin1String("cbxLoop"))
            QTRY_VERIFY(e->cbxLoop->isChecked());
        else if (focused == QLatin1String("rbtnUntil"))
            QTRY_VERIFY(e->rbtnUntil->isChecked());
    });

    if (focused == QLatin1String("accepted")) {
        QCOMPARE(result, int(QDialog::Accepted));
        return;
    }
    if (focused == QLatin1String("rejected")) {
        QCOMPARE(result, int(QDialog::Rejected));
        return;
    }
    // The rows that close the editor have returned above, so from here on the editor must have
    // stayed open with the focus on the expected control.
    QCOMPARE(result, StillOpen);
    QCOMPARE(focusAfter, focused);
    if (focused == QLatin1String("rbtnUntil"))
        QVERIFY(e->UDatePicker->isEnabled()); // its click handler ran
}

// Supplies main() with a QApplication. The include below it brings in the meta-object code that a
// class with Q_OBJECT in a .cpp file needs.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
