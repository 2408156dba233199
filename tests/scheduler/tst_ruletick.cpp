// SPDX-License-Identifier: GPL-3.0-or-later
// Reminders with a rule beyond the five kinds, and warnings, through the scheduler: the due
// check, the missed reminders, the obsolete sweep and the remind-again queue ask the occurrences
// rather than the plain kind the data file holds for them.
#include "calendar/duetracker.h"
#include "calendar/projection.h"
#include "calendar/schedule.h"
#include "scheduler/alarmtick.h"
#include "scheduler/missedreminders.h"
#include "scheduler/obsoletesweep.h"
#include "scheduler/remindagainqueue.h"
#include "schedulerfakes.h"
#include "store/remindagainfile.h"
#include "testsupport.h"

#include <QTest>

using namespace kestrin;
using test::descriptions;
using test::makeAlarm;

namespace {

// A reminder that follows rrule from start, its twelve fields as the data file would hold them.
std::unique_ptr<TAlarmInfo> ruled(const char *description, const char *rrule, QDate start, QTime at,
                                  QList<int> warnings = {}, bool deleteAfterLast = false,
                                  bool enabled = true)
{
    // The rule text has to parse, as the result is dereferenced at once.
    const RecurrenceRule rule = RecurrenceRule::parse(QString::fromLatin1(rrule), nullptr)->rule;
    // The start need not fit the rule. From Monday 1 June with BYDAY=TU the anchor is Tuesday 2
    // June, and a rule with its own hours replaces the time given.
    const WallTime anchor = firstOwnOccurrence(rule, start, at);
    // Splits the rule into what the plain fields can say and the rest. Monday, Wednesday and
    // Friday become the frequency Daily, and a COUNT becomes an end date, so the plain fields
    // alone would name too many days.
    const RuleFields fields = fieldsForRule(rule, anchor, dateToValue(anchor.date()));
    auto alarm = makeAlarm(QString::fromLatin1(description), anchor.date(), anchor.time(),
                           fields.frequency, deleteAfterLast, enabled);
    alarm->Forever = fields.endless;
    alarm->UntilDate = fields.untilDate;
    Schedule::Parts parts;
    parts.uid = QString::fromLatin1(description);
    // The exact rule travels in the schedule beside the rougher fields set above. Code that looked
    // only at those would be due on extra days, which is what these tests would show.
    parts.rule = fields.rule;
    parts.warnings = warnings;
    alarm->schedule = Schedule::make(parts);
    return alarm;
}

// Every minute from first to last, one tick each, through one tracker.
void tickThrough(AppState &state, const QDateTime &first, const QDateTime &last,
                 AlarmPresenter &presenter, ListChanges &changes, const DueTracker &tracker)
{
    // Both ends are included, so a reminder due exactly at last is still shown. The same tracker
    // goes into every tick.
    for (QDateTime m = first; m <= last; m = m.addSecs(60))
        runDueCheck(state, m, presenter, changes, nullptr, &tracker);
}

} // namespace

// The tests run on fixed dates around Monday 1 June 2026, so weekdays in a rule can be checked by
// counting from there. Time passes only through the minutes handed to the checks; a
// RecordingPresenter notes what was shown and FileChanges counts the saves. Reminders due in the
// same minute are shown in alphabetical order, which the expected lists rely on.
class TestRuleTick : public QObject
{
    Q_OBJECT

    test::TempHome m_home;

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void dueOnTheRulesDaysOnly();
    void severalTimesADay();
    void deletedAfterItsLastOccurrence();
    void warningsComeBeforeTheirReminder();
    void missedStretchCountsTheRule();
    void obsoleteWhenNothingIsLeft_data();
    void obsoleteWhenNothingIsLeft();
    void warningPutOffNeverOutlivesItsReminder();
    void warningPutOffIsKeptWithWhatItWarnsOf();
};

void TestRuleTick::dueOnTheRulesDaysOnly()
{
    AppState state{KeyCollator(QLocale::c())};
    // Monday 1 June 2026 on: the data file says Daily, the rule Monday, Wednesday and Friday.
    addAlarm(state.alarms,
             ruled("mwf", "FREQ=WEEKLY;BYDAY=MO,WE,FR", QDate(2026, 6, 1), QTime(9, 0)));
    // Exceptions on a plain kind leave out their day.
    auto weekly = makeAlarm("weekly but not the 8th", QDate(2026, 6, 1), QTime(9, 0), FreqWeekly);
    weekly->Forever = true;
    // Only the exception is set and no rule, so the weekly frequency of the reminder itself still
    // applies. The exception names the date and the time of the occurrence it removes.
    weekly->schedule = Schedule::make(
        {.uid = QStringLiteral("w"), .exceptions = {WallTime(QDate(2026, 6, 8), QTime(9, 0))}});
    addAlarm(state.alarms, std::move(weekly));
    addAlarm(state.alarms, ruled("disabled", "FREQ=WEEKLY;BYDAY=TU", QDate(2026, 6, 1), QTime(9, 0),
                                 {}, false, false));
    // Makes sure the premise holds: the plain field does say Daily, so the days left out below can
    // only come from the rule.
    QCOMPARE(state.alarms.at(state.alarms.Find(QStringLiteral("mwf")))->Frequency,
             qint32(FreqDaily));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);
    const DueTracker tracker;
    QStringList shownOn;
    for (int day = 1; day <= 14; ++day) {
        // The minutes on either side show that a reminder is due in its own minute only, neither
        // early nor repeated.
        for (const QTime &t : {QTime(8, 59), QTime(9, 0), QTime(9, 1)}) {
            // Emptied before each check, so what is found afterwards belongs to this minute.
            presenter.shown.clear();
            runDueCheck(state, QDateTime(QDate(2026, 6, day), t), presenter, changes, nullptr,
                        &tracker);
            for (const QString &d : std::as_const(presenter.shown))
                shownOn << QStringLiteral("%1 %2 %3").arg(d).arg(day).arg(t.toString("HH:mm"));
        }
    }
    // Monday the 8th has mwf alone, because the weekly reminder has its exception there. The
    // disabled one would have been due on Tuesdays the 2nd and 9th.
    QCOMPARE(shownOn, (QStringList{"mwf 1 09:00", "weekly but not the 8th 1 09:00", "mwf 3 09:00",
                                   "mwf 5 09:00", "mwf 8 09:00", "mwf 10 09:00", "mwf 12 09:00"}));
    // Showing a reminder that goes on changes nothing in the list, so nothing is written.
    QCOMPARE(changes.saves, 0);
}

void TestRuleTick::severalTimesADay()
{
    AppState state{KeyCollator(QLocale::c())};
    // Two hours and two minutes combine to four times a day. The start time of 12:00 is not among
    // them and plays no part.
    addAlarm(state.alarms, ruled("pills", "FREQ=DAILY;BYHOUR=8,20;BYMINUTE=0,30", QDate(2026, 6, 1),
                                 QTime(12, 0)));
    // The data file holds the first of the times.
    QCOMPARE(valueToTime(state.alarms.at(0)->AlarmTime), QTime(8, 0));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);
    QStringList at;
    const DueTracker tracker;
    // Walks through the 1440 minutes of the day, stopping before midnight, so a popup at any other
    // time would show up in the list.
    for (QDateTime m(QDate(2026, 6, 1), QTime(0, 0)); m < QDateTime(QDate(2026, 6, 2), QTime(0, 0));
         m = m.addSecs(60)) {
        const qsizetype before = presenter.shown.size();
        runDueCheck(state, m, presenter, changes, nullptr, &tracker);
        if (presenter.shown.size() > before)
            at << m.time().toString(QStringLiteral("HH:mm"));
    }
    QCOMPARE(at, (QStringList{"08:00", "08:30", "20:00", "20:30"}));
}

void TestRuleTick::deletedAfterItsLastOccurrence()
{
    AppState state{KeyCollator(QLocale::c())};
    // Three occurrences (1, 3 and 5 June); the data file says Daily until the 5th.
    addAlarm(state.alarms, ruled("three times", "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=3",
                                 QDate(2026, 6, 1), QTime(9, 0), {}, true));
    // Without delete after last it stays, whatever its end.
    addAlarm(state.alarms, ruled("kept", "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=3", QDate(2026, 6, 1),
                                 QTime(9, 0), {}, false));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);
    const DueTracker tracker;
    // Goes on past the end on the 5th, so an occurrence on Monday the 8th would be noticed if the
    // count were ignored.
    for (int day = 1; day <= 8; ++day)
        runDueCheck(state, QDateTime(QDate(2026, 6, day), QTime(9, 0)), presenter, changes, nullptr,
                    &tracker);
    QCOMPARE(presenter.shown,
             (QStringList{"kept", "three times", "kept", "three times", "kept", "three times"}));
    QCOMPARE(descriptions(state.alarms), QStringList{"kept"});
    // One save in eight checks: the deletion on the 5th is the only change to the list.
    QCOMPARE(changes.saves, 1);
}

void TestRuleTick::warningsComeBeforeTheirReminder()
{
    AppState state{KeyCollator(QLocale::c())};
    // The first occurrence is Tuesday 2 June at 09:00, so the warning of 1440 minutes falls on
    // Monday at 09:00, a day the rule itself does not name.
    addAlarm(state.alarms, ruled("dentist", "FREQ=WEEKLY;BYDAY=TU,TH", QDate(2026, 6, 1),
                                 QTime(9, 0), {15, 60 * 24}));
    // A plain reminder's warnings come from its schedule too; a disabled one warns of nothing.
    auto daily = makeAlarm("daily", QDate(2026, 6, 1), QTime(10, 0), FreqDaily);
    daily->Forever = true;
    daily->schedule = Schedule::make({.uid = QStringLiteral("d"), .warnings = {5}});
    addAlarm(state.alarms, std::move(daily));
    auto off = makeAlarm("off", QDate(2026, 6, 1), QTime(10, 0), FreqDaily, false, false);
    off->Forever = true;
    off->schedule = Schedule::make({.uid = QStringLiteral("o"), .warnings = {5}});
    addAlarm(state.alarms, std::move(off));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);
    QStringList order;
    // Warnings and due reminders are recorded in separate lists, so their order relative to each
    // other is collected here, as the popups open.
    presenter.whileOpen = [&](const test::RecordingPresenter::Popup &p) {
        order << (p.kind == test::RecordingPresenter::Kind::Warning ? QStringLiteral("warn ")
                                                                    : QStringLiteral("due ")) +
                     p.description;
        return false;
    };
    const DueTracker tracker;
    // 26 hours, long enough for both warnings of Tuesday's appointment. The day-long warning of
    // Thursday's would come on Wednesday at 09:00, after the end.
    tickThrough(state, QDateTime(QDate(2026, 6, 1), QTime(8, 0)),
                QDateTime(QDate(2026, 6, 2), QTime(10, 0)), presenter, changes, tracker);
    // The time in the text is that of the occurrence warned of, not that of the warning: "in 1440
    // at 2026-06-02 09:00" was shown on 1 June.
    QCOMPARE(presenter.warnings,
             (QStringList{"dentist in 1440 at 2026-06-02 09:00", "daily in 5 at 2026-06-01 10:00",
                          "dentist in 15 at 2026-06-02 09:00", "daily in 5 at 2026-06-02 10:00"}));
    QCOMPARE(order, (QStringList{"warn dentist", "warn daily", "due daily", "warn dentist",
                                 "due dentist", "warn daily", "due daily"}));
}

void TestRuleTick::missedStretchCountsTheRule()
{
    TAlarmList list{KeyCollator(QLocale::c())};
    addAlarm(list, ruled("mwf", "FREQ=WEEKLY;BYDAY=MO,WE,FR", QDate(2026, 6, 1), QTime(9, 0)));
    // Its two occurrences are 1 and 3 June. The first lies before the stretch, so one is missed,
    // and as that was the last one the reminder is deleted.
    addAlarm(list, ruled("gone", "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=2", QDate(2026, 6, 1), QTime(9, 0),
                         {}, true));
    // The last Friday of June 2026 is the 26th, outside the stretch, so this one must not be
    // reported.
    addAlarm(list, ruled("later", "FREQ=MONTHLY;BYDAY=-1FR", QDate(2026, 6, 1), QTime(9, 0)));
    // Asleep from Tuesday 2 June 08:00 to Monday 8 June 08:00: Wednesday and Friday.
    const MissedOutcome out = findMissed(list,
                                         MinuteRange(QDateTime(QDate(2026, 6, 2), QTime(8, 0)),
                                                     QDateTime(QDate(2026, 6, 8), QTime(8, 0))),
                                         nullptr);
    QCOMPARE(int(out.missed.size()), 2);
    QCOMPARE(out.missed[0].alarm.Description.text(), QStringLiteral("gone"));
    QCOMPARE(out.missed[0].count, 1);
    QCOMPARE(out.missed[1].alarm.Description.text(), QStringLiteral("mwf"));
    // Wednesday the 3rd and Friday the 5th. Monday the 8th is due at 09:00, an hour after the
    // stretch ends; by the plain Daily field the count would have been 6.
    QCOMPARE(out.missed[1].count, 2);
    QCOMPARE(out.missed[1].lastDue, QDateTime(QDate(2026, 6, 5), QTime(9, 0)));
    QCOMPARE(out.deleted, QStringList{"gone"});
}

void TestRuleTick::obsoleteWhenNothingIsLeft_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("deleteAfterLast");
    QTest::addColumn<bool>("asked");
    // Now: Thursday 4 June 2026 10:00; from Monday 1 June at 09:00.
    QTest::newRow("over, delete after last") << "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=2" << true << true;
    QTest::newRow("over, kept") << "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=2" << false << false;
    // The third occurrence is Friday 5 June, still to come.
    QTest::newRow("one left") << "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=3" << true << false;
    // Every second day from the 1st gives the 1st and the 3rd. The next would be the 5th, past the
    // end of the rule.
    QTest::newRow("until yesterday")
        << "FREQ=DAILY;INTERVAL=2;UNTIL=20260603T235959" << true << true;
    QTest::newRow("endless") << "FREQ=WEEKLY;BYDAY=MO,WE" << true << false;
}

void TestRuleTick::obsoleteWhenNothingIsLeft()
{
    QFETCH(QString, rule);
    QFETCH(bool, deleteAfterLast);
    QFETCH(bool, asked);
    AppState state{KeyCollator(QLocale::c())};
    addAlarm(state.alarms, ruled("r", rule.toLatin1().constData(), QDate(2026, 6, 1), QTime(9, 0),
                                 {}, deleteAfterLast));
    test::FileChanges changes(state);
    QStringList questions;
    CheckObsoleteAlarms(
        state, QDateTime(QDate(2026, 6, 4), QTime(10, 0)),
        [&](const QString &q) {
            questions << q;
            // Answers yes, so a reminder that is asked about is also removed, and the two checks
            // below must agree.
            return true;
        },
        changes);
    QCOMPARE(questions.size(), asked ? 1 : 0);
    QCOMPARE(state.alarms.Count(), asked ? 0 : 1);
}

void TestRuleTick::warningPutOffNeverOutlivesItsReminder()
{
    const QDateTime occurrence(QDate(2026, 6, 2), QTime(9, 0));
    // Put off from the 15-minute warning at 08:45:30: ten minutes come first, fifteen do not.
    const QDateTime closed(QDate(2026, 6, 2), QTime(8, 45, 30));
    // Ten minutes from 08:45:30 is 08:55:30, before 09:00; fifteen is 09:00:30, too late. Without
    // a valid closing time nothing comes before.
    QVERIFY(comesBefore(closed, 10, occurrence));
    QVERIFY(!comesBefore(closed, 15, occurrence));
    QVERIFY(!comesBefore(QDateTime(), 1, occurrence));

    // A warning's entry whose occurrence has come by its tick leaves the queue unshown.
    AppState state{KeyCollator(QLocale::c())};
    auto r = ruled("dentist", "FREQ=WEEKLY;BYDAY=TU", QDate(2026, 6, 1), QTime(9, 0), {15});
    // The last argument ties the entry to the occurrence it warns of. The entry queued next has
    // none, so it is shown at whatever time its tick comes.
    QueueRemindAgain(state.remindAgain, *r, 1, occurrence);
    QueueRemindAgain(state.remindAgain, *makeAlarm("plain", QDate(2026, 6, 1), QTime(9, 0)), 1);
    test::RecordingPresenter presenter(state);
    runRemindAgainCheck(state, presenter, nullptr, occurrence);
    QCOMPARE(presenter.shownAgain, QStringList{"plain"});
    // Both have left in the one tick: the warning without a popup, the plain one after its popup
    // was closed without a choice.
    QCOMPARE(state.remindAgain.Count(), 0);

    // Kept across an end of the program: still to come before its reminder, it comes back; once
    // its time has passed it is dropped, not listed as missed.
    const auto kept = [&](const QDateTime &due) {
        return KeptRemindAgain{*r, due.toUTC(), occurrence.toUTC()};
    };
    TRemindAgainList list{KeyCollator(QLocale::c())};
    // Now is 08:47 and the next tick 08:48, so the warning due at 08:50 is still to come and still
    // before 09:00.
    const std::vector<MissedReminder> missed = restoreRemindAgain(
        list, {kept(QDateTime(QDate(2026, 6, 2), QTime(8, 50)))},
        QDateTime(QDate(2026, 6, 2), QTime(8, 47)), QDateTime(QDate(2026, 6, 2), QTime(8, 48)));
    QVERIFY(missed.empty());
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.at(0)->WarningOf, occurrence.toUTC());
    TRemindAgainList late{KeyCollator(QLocale::c())};
    // At 08:55 the warning's own time has passed although its reminder at 09:00 has not. It is
    // dropped all the same, as the reminder will speak for itself.
    QVERIFY(restoreRemindAgain(late, {kept(QDateTime(QDate(2026, 6, 2), QTime(8, 50)))},
                               QDateTime(QDate(2026, 6, 2), QTime(8, 55)),
                               QDateTime(QDate(2026, 6, 2), QTime(8, 56)))
                .empty());
    QCOMPARE(late.Count(), 0);
}

void TestRuleTick::warningPutOffIsKeptWithWhatItWarnsOf()
{
    TAlarmInfo r = *makeAlarm("dentist", QDate(2026, 6, 1), QTime(9, 0));
    r.Enabled = true;
    const KeptRemindAgain warning{r, QDateTime(QDate(2026, 6, 2), QTime(6, 50), Qt::UTC),
                                  QDateTime(QDate(2026, 6, 2), QTime(7, 0), Qt::UTC)};
    // The same reminder and due time as above, without an occurrence, so that field alone tells
    // the two apart after reading.
    const KeptRemindAgain plain{r, QDateTime(QDate(2026, 6, 2), QTime(6, 50), Qt::UTC), {}};
    QString why;
    // Writes both entries to bytes and reads them back; on failure the reason is printed by the
    // next check.
    const auto back = parseRemindAgain(remindAgainBytes({warning, plain}), why);
    QVERIFY2(back, qPrintable(why));
    QCOMPARE(int(back->size()), 2);
    QCOMPARE(back->at(0).warningOf, warning.warningOf);
    QVERIFY(!back->at(1).warningOf.isValid());
    // A warning that cannot say what it warns of is not taken.
    QByteArray bytes = remindAgainBytes({warning});
    // Hits only the occurrence, as the due time is 06:50. The text has to match the written form
    // exactly, milliseconds included; otherwise the entry would stay readable and the checks below
    // would fail.
    bytes.replace("2026-06-02T07:00:00.000Z", "soon");
    int skipped = 0;
    const auto damaged = parseRemindAgain(bytes, why, &skipped);
    // One unreadable entry does not make the whole file fail: the result is valid but empty, and
    // the entry is counted as skipped.
    QVERIFY(damaged && damaged->empty());
    QCOMPARE(skipped, 1);
}

QTEST_GUILESS_MAIN(TestRuleTick)
#include "tst_ruletick.moc"
