// SPDX-License-Identifier: GPL-3.0-or-later
// The Repeat window and its way in from the editor: rules built from its controls and said in
// words, what it refuses, warnings, and what the editor keeps of it (the start on the first day
// of the rule, a rule the five kinds say exactly as that kind, the schedule through an edit).
#include "calendar/schedule.h"
#include "commands/reminderchecks.h"
#include "dialogs/alarm.h"
#include "dialogs/repeat.h"
#include "modal.h"
#include "store/alarminfo.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

using namespace kestrin;
using kestrin::test::execWith;
using kestrin::test::FakePrompter;

namespace {

// Tuesday 2 June 2026.
const QDate Start(2026, 6, 2);

// Sets the controls from a few words: "week 1 MO,WE,FR", "month 1 the -1 FR", "month 1 last",
// "day 2", "year 1 day 14 in 2"; then times, and an end ("never", "on 2027-03-31", "after 10").
void build(TfrmRepeat &r, const QString &how, const QString &times, const QString &end)
{
    // Word 0 is the unit and word 1 the interval; the later words depend on the kind. "month 1 the
    // -1 FR" puts the place at w[3] and the weekday at w[4], so the words must come in just this
    // order with one space between them.
    const QStringList w = how.split(u' ');
    const QStringList units{"day", "week", "month", "year"};
    // The position in the list serves as the index in the combo box, so units must keep the order
    // of its entries. A misspelt unit gives -1, which selects nothing.
    r.cbxUnit->setCurrentIndex(int(units.indexOf(w[0])));
    r.spnInterval->setValue(w[1].toInt());
    if (w[0] == QLatin1String("week")) {
        const QStringList codes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
        // Days not named are unticked too, which clears whatever setRepeat ticked beforehand. A
        // word that is no code, such as the "-" in "week 1 -", therefore leaves the whole week
        // empty.
        for (int d = 0; d < 7; ++d)
            r.cbxDays[d]->setChecked(w[2].split(u',').contains(codes[d]));
    } else if (w.size() > 2 && w[2] == QLatin1String("the")) {
        r.rbtnOnThe->setChecked(true);
        // The last place in the month is written -1 but sits fifth in the box: "the -1 FR" selects
        // index 4, then FR selects index 4 of the weekdays.
        const QList<int> places{1, 2, 3, 4, -1};
        r.cbxPlace->setCurrentIndex(int(places.indexOf(w[3].toInt())));
        const QStringList codes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
        r.cbxWeekday->setCurrentIndex(int(codes.indexOf(w[4])));
    } else if (w.size() > 2 && w[2] == QLatin1String("last")) {
        r.rbtnLastDay->setChecked(true);
    } else if (w.size() > 2 && w[2] == QLatin1String("day")) {
        r.rbtnOnDay->setChecked(true);
        r.spnDay->setValue(w[3].toInt());
    }
    // The month may follow either way of naming a day, so it is searched for rather than read at a
    // fixed place. In "year 1 day 14 in 2" the word is at 4, and the 2 after it becomes index 1,
    // February. Without the word, indexOf gives -1 and the month stays as it was.
    const qsizetype in = w.indexOf(QStringLiteral("in"));
    if (in > 0)
        r.cbxMonth->setCurrentIndex(w[in + 1].toInt() - 1);
    // The times go in as typed, so that reading them, and refusing them, is left to the window.
    r.edtTimes->setText(times);
    if (end.startsWith(QLatin1String("on "))) {
        r.rbtnEndOn->setChecked(true);
        r.dteEnd->setDate(QDate::fromString(end.mid(3), Qt::ISODate));
    } else if (end.startsWith(QLatin1String("after "))) {
        r.rbtnEndAfter->setChecked(true);
        r.spnCount->setValue(end.mid(6).toInt());
    } else {
        // Whatever has neither prefix lands here, so a mistyped end quietly means no end.
        r.rbtnNever->setChecked(true);
    }
}

} // namespace

// QTest runs init() before each row of a test as well as before a test without rows. The prompter
// is shared by the windows a test opens, so its list of calls covers the whole of that test or
// row.
class TestRepeat : public QObject
{
    Q_OBJECT

    FakePrompter m_prompter;

private slots:
    void init()
    {
        // The expected sentences hold English names of days and months, so the locale must not
        // come from the machine that runs the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Tests compare the number of messages with 0 or 1; a message left from the row before
        // would spoil that count.
        m_prompter = FakePrompter();
    }

    void builtAndSaid_data();
    void builtAndSaid();
    void refusesWhatIsNoRepeat_data();
    void refusesWhatIsNoRepeat();
    void warnings();
    void ruleMadeElsewhereStaysUntilChanged();
    void editorTakesTheRule();
    void editorKeepsAPlainKindPlain();
    void editorCancelGoesBack();
};

// QTest calls this once to fill the table, then runs builtAndSaid for each row. The column names
// must match the QFETCH names there.
void TestRepeat::builtAndSaid_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("times");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("words");
    // An interval of 1 is left out of the rule. UNTIL runs to the last second of the chosen day,
    // so the 09:00 on Wednesday 31 March 2027 still belongs to the repeat.
    QTest::newRow("weekdays until") << "week 1 MO,WE,FR"
                                    << "09:00"
                                    << "on 2027-03-31"
                                    << "FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20270331T235959"
                                    << "Every Monday, Wednesday and Friday at 09:00, until 31 "
                                       "March 2027";
    QTest::newRow("every other day") << "day 2"
                                     << "7:30"
                                     << "after 10"
                                     << "FREQ=DAILY;INTERVAL=2;COUNT=10"
                                     << "Every 2 days at 07:30, 10 times";
    QTest::newRow("last friday") << "month 1 the -1 FR"
                                 << "09:00"
                                 << "never"
                                 << "FREQ=MONTHLY;BYDAY=-1FR"
                                 << "Every month on the last Friday at 09:00";
    QTest::newRow("last day") << "month 3 last"
                              << "18:00"
                              << "never"
                              << "FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=-1"
                              << "Every 3 months on the last day at 18:00";
    QTest::newRow("a date a year") << "year 1 day 14 in 2"
                                   << "08:00"
                                   << "never"
                                   << "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=14"
                                   << "Every year on 14 February at 08:00";
    // Two hours and two minutes combine into four times: 8 and 20 with 0 and 30 give exactly the
    // four typed. They are typed out of order to show that both the rule and the words sort them.
    QTest::newRow("times a day") << "week 1 MO,TU,WE,TH,FR"
                                 << "08:30, 20:30, 8:00, 20:00"
                                 << "never"
                                 << "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=8,20;BYMINUTE=0,30"
                                 << "Every weekday at 08:00, 08:30, 20:00 and 20:30";
}

void TestRepeat::builtAndSaid()
{
    QFETCH(QString, how);
    QFETCH(QString, times);
    QFETCH(QString, end);
    QFETCH(QString, rule);
    QFETCH(QString, words);
    TfrmRepeat r(m_prompter);
    // No rule is handed in, so what rule() returns below has to come from the controls that
    // build() sets.
    r.setRepeat(std::nullopt, FreqDaily, true, {}, Start, QTime(9, 0), {});
    build(r, how, times, end);
    QString problem;
    const auto built = r.rule(&problem);
    QVERIFY2(built, qPrintable(problem));
    QCOMPARE(built->toString(), rule);
    QCOMPARE(r.summary(), words);
    // Accepted shows that OK closed the window, and the empty list of calls after it that nothing
    // was complained of on the way.
    QCOMPARE(execWith(r, [&] { r.btnOKClick(); }), int(QDialog::Accepted));
    QVERIFY(m_prompter.calls.empty());
}

void TestRepeat::refusesWhatIsNoRepeat_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("times");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("message");
    QTest::newRow("no weekday") << "week 1 -"
                                << "09:00"
                                << "never"
                                << "Please choose at least one day of the week.";
    // The message quotes just the 9, because the text is cut at the space before it is read as
    // times.
    QTest::newRow("not a time") << "day 1"
                                << "9 o'clock"
                                << "never"
                                << "\"9\" is not a time of day. Please write the times as HH:MM, "
                                   "separated by commas.";
    // Hours 9 and 13 with minutes 0 and 30 would also ring at 09:30 and 13:00, four times instead
    // of two, so one rule cannot say this pair.
    QTest::newRow("times that are no rule")
        << "day 1"
        << "09:00, 13:30"
        << "never"
        << "These times cannot be kept together: each hour needs the same minutes (09:00 and "
           "13:30 cannot be one repeat). Please make them two reminders.";
    // The first Monday from Tuesday 2 June is 8 June, one day after the end. The rule is well
    // formed, yet no day is left in it.
    QTest::newRow("ends before it starts")
        << "week 1 MO"
        << "09:00"
        << "on 2026-06-07"
        << "This repeat has no day on or after the starting date, 2 June 2026. Please choose a "
           "later end.";
}

void TestRepeat::refusesWhatIsNoRepeat()
{
    QFETCH(QString, how);
    QFETCH(QString, times);
    QFETCH(QString, end);
    QFETCH(QString, message);
    TfrmRepeat r(m_prompter);
    r.setRepeat(std::nullopt, FreqDaily, true, {}, Start, QTime(9, 0), {});
    build(r, how, times, end);
    // A refusal must leave the window open, so that the entries can be corrected.
    QCOMPARE(execWith(r, [&] { r.btnOKClick(); }), test::StillOpen);
    QCOMPARE(m_prompter.calls.size(), size_t(1));
    QCOMPARE(m_prompter.calls[0].text, message);
}

void TestRepeat::warnings()
{
    TfrmRepeat r(m_prompter);
    // The window opens with one warning of 60 minutes, to which the steps below add one before and
    // one after.
    r.setRepeat(std::nullopt, FreqWeekly, true, {}, Start, QTime(9, 0), {60});
    r.spnWarn->setValue(15);
    r.cbxWarnUnit->setCurrentIndex(0);
    QTest::mouseClick(r.btnAddWarning, Qt::LeftButton);
    r.spnWarn->setValue(2);
    // Index 2 counts in days: 2 x 1440 = 2880 minutes, while index 0 above took the 15 as minutes.
    r.cbxWarnUnit->setCurrentIndex(2);
    QTest::mouseClick(r.btnAddWarning, Qt::LeftButton);
    // Warnings come back in minutes and in ascending order, not in the order added. That puts the
    // 60 in row 1, the row read and then removed below.
    QCOMPARE(r.warnings(), (QList<int>{15, 60, 2880}));
    QCOMPARE(r.lstWarnings->item(1)->text(), QStringLiteral("1 hour before"));
    r.lstWarnings->setCurrentRow(1);
    QTest::mouseClick(r.btnRemoveWarning, Qt::LeftButton);
    QCOMPARE(r.warnings(), (QList<int>{15, 2880}));
    // More than four weeks ahead is refused.
    r.spnWarn->setValue(29);
    // The unit is still days from the step before, so this asks for 29 x 1440 = 41760 minutes,
    // above the 40320 of four weeks. The list must stay as it was.
    QTest::mouseClick(r.btnAddWarning, Qt::LeftButton);
    QCOMPARE(r.warnings(), (QList<int>{15, 2880}));
    QCOMPARE(m_prompter.calls.size(), size_t(1));
}

void TestRepeat::ruleMadeElsewhereStaysUntilChanged()
{
    // Two days of the month: no control shows that.
    const RecurrenceRule made =
        RecurrenceRule::parse(QStringLiteral("FREQ=MONTHLY;BYMONTHDAY=1,15"), nullptr)->rule;
    TfrmRepeat r(m_prompter);
    r.setRepeat(made, FreqMonthly, true, {}, QDate(2026, 6, 1), QTime(9, 0), {});
    QVERIFY(!r.lblNote->text().isEmpty());
    // Until a control changes, rule() hands back the rule it was given, so opening the window and
    // pressing OK does not lose the 15th.
    QCOMPARE(r.rule()->toString(), made.toString());
    QCOMPARE(r.summary(), QStringLiteral("Every month on the 1st and 15th at 09:00"));
    // Going from 1 to 2 makes the spin box report a change. From then on the rule is built from
    // the controls, which can hold one day of the month: the 1st stays, the 15th goes, and the
    // note disappears.
    r.spnInterval->setValue(2);
    QVERIFY(r.lblNote->text().isEmpty());
    QCOMPARE(r.rule()->toString(), QStringLiteral("FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1"));
}

void TestRepeat::editorTakesTheRule()
{
    TfrmAlarm e(m_prompter);
    TAlarmInfo opened = e.reminder();
    opened.Description = QStringLiteral("Gym");
    opened.PopupText = QStringLiteral("Go");
    opened.StartDate = dateToValue(Start);
    opened.AlarmTime = timeToValue(QTime(18, 0));
    opened.Frequency = FreqWeekly;
    opened.Forever = true;
    // This schedule has an identity and kept text but no rule, so the reminder opens as plain
    // weekly and the test can follow both through the edit.
    opened.schedule = Schedule::make({.uid = QStringLiteral("gym-uid"), .kept = "X-A:b\r\n"});
    e.setReminder(opened);

    test::whenModalShown<TfrmRepeat>(
        [](TfrmRepeat *r) {
            build(*r, QStringLiteral("week 1 MO,TH"), QStringLiteral("18:00"),
                  QStringLiteral("after 6"));
            r->spnWarn->setValue(30);
            QTest::mouseClick(r->btnAddWarning, Qt::LeftButton);
            r->btnOKClick();
        },
        "no Repeat window");
    // The slot is called directly because QComboBox emits activated for a user's choice, not for
    // setCurrentIndex. It returns once the modal window has closed, which is why the steps for
    // that window are set up beforehand.
    e.cbxFreqActivated(TfrmAlarm::CustomIndex);
    QCOMPARE(e.cbxFreq->currentIndex(), TfrmAlarm::CustomIndex);
    // The start moves to the rule's first day, Thursday; the end is the sixth time's day,
    // Monday 22.
    QCOMPARE(e.DatePicker->date(), QDate(2026, 6, 4));
    // The end now belongs to the rule, so the editor's own controls for it are switched off.
    QVERIFY(!e.rbtnForever->isEnabled() && !e.rbtnUntil->isEnabled());
    QVERIFY(!e.UDatePicker->isEnabled());
    QVERIFY(e.cbxDelete->isEnabled());
    QVERIFY(e.cbxFreq->toolTip().startsWith(QStringLiteral("Every Monday and Thursday at 18:00, "
                                                           "6 times")));

    const TAlarmInfo r = e.reminder();
    QCOMPARE(valueToDate(r.StartDate), QDate(2026, 6, 4));
    // The plain fields cannot say Monday and Thursday, so they hold daily with an end, while the
    // real rule travels in the schedule.
    QCOMPARE(r.Frequency, qint32(FreqDaily));
    QVERIFY(!r.Forever);
    // Six times from Thursday 4 June fall on 4, 8, 11, 15, 18 and 22 June.
    QCOMPARE(valueToDate(r.UntilDate), QDate(2026, 6, 22));
    QVERIFY(r.schedule && r.schedule->rule());
    QCOMPARE(r.schedule->rule()->toString(), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TH;COUNT=6"));
    QCOMPARE(r.schedule->warnings(), QList<int>{30});
    QCOMPARE(r.schedule->uid(), QStringLiteral("gym-uid"));
    QCOMPARE(r.schedule->kept(), QByteArray("X-A:b\r\n"));
    // Edit writes it over the reminder opened, schedule and all.
    TAlarmInfo stored = opened;
    applyEdit(stored, r);
    QCOMPARE(stored.schedule, r.schedule);

    // Reopened, the editor shows Custom again; a plain kind chosen then drops the rule but not
    // the warnings.
    TfrmAlarm again(m_prompter);
    again.setReminder(stored);
    QCOMPARE(again.cbxFreq->currentIndex(), TfrmAlarm::CustomIndex);
    // The index is set first and the slot called after it, as both happen when a user picks an
    // entry.
    again.cbxFreq->setCurrentIndex(FreqWeekly);
    again.cbxFreqActivated(FreqWeekly);
    const TAlarmInfo plain = again.reminder();
    // The schedule outlives its rule because it still carries the warnings and the uid.
    QVERIFY(plain.schedule && !plain.schedule->rule());
    QCOMPARE(plain.schedule->warnings(), QList<int>{30});
    QCOMPARE(plain.schedule->uid(), QStringLiteral("gym-uid"));
}

void TestRepeat::editorKeepsAPlainKindPlain()
{
    TfrmAlarm e(m_prompter);
    TAlarmInfo opened = e.reminder();
    opened.StartDate = dateToValue(Start);
    opened.AlarmTime = timeToValue(QTime(9, 0));
    opened.Frequency = FreqOnce;
    e.setReminder(opened);
    // Every Friday, from a Tuesday: the five kinds say that, from Friday on.
    test::whenModalShown<TfrmRepeat>(
        [](TfrmRepeat *r) {
            build(*r, QStringLiteral("week 1 FR"), QStringLiteral("09:00"),
                  QStringLiteral("on 2026-07-31"));
            r->btnOKClick();
        },
        "no Repeat window");
    e.cbxFreqActivated(TfrmAlarm::CustomIndex);
    // A rule that a plain kind can express is turned back into that kind, so Custom does not stay
    // selected and the controls for the end remain usable.
    QCOMPARE(e.cbxFreq->currentIndex(), int(FreqWeekly));
    QCOMPARE(e.DatePicker->date(), QDate(2026, 6, 5));
    QVERIFY(e.rbtnUntil->isChecked() && e.rbtnUntil->isEnabled());
    QCOMPARE(e.UDatePicker->date(), QDate(2026, 7, 31));
    const TAlarmInfo r = e.reminder();
    QCOMPARE(r.Frequency, qint32(FreqWeekly));
    QVERIFY(!r.schedule); // nothing beyond the twelve fields
}

void TestRepeat::editorCancelGoesBack()
{
    TfrmAlarm e(m_prompter);
    TAlarmInfo opened = e.reminder();
    opened.StartDate = dateToValue(Start);
    opened.Frequency = FreqMonthly;
    e.setReminder(opened);
    // A user's pick would already have moved the box to Custom, so the test does the same;
    // cancelling then has something to undo.
    e.cbxFreq->setCurrentIndex(TfrmAlarm::CustomIndex);
    test::whenModalShown<TfrmRepeat>([](TfrmRepeat *r) { r->reject(); }, "no Repeat window");
    e.cbxFreqActivated(TfrmAlarm::CustomIndex);
    // Both the box and the reminder must be monthly again, or a cancelled window would still
    // change what gets saved.
    QCOMPARE(e.cbxFreq->currentIndex(), int(FreqMonthly));
    QCOMPARE(e.reminder().Frequency, qint32(FreqMonthly));
}

QTEST_MAIN(TestRepeat)
#include "tst_repeat.moc"
