// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/alarmtick.h"
#include "schedulerfakes.h"
#include "testsupport.h"

#include <QTest>

using namespace kestrin;
using test::descriptions;
using test::makeAlarm;
using Popup = test::RecordingPresenter::Popup;

// Runs the due check at chosen minutes and compares which reminders were shown, which are left and
// how often the list was saved. Each test fills an AppState, wraps it in a FileChanges that counts
// saves and a RecordingPresenter that records popups, then calls runDueCheck. The presenter's
// whileOpen hook runs code while a popup counts as open, which lets a test change the list in the
// middle of a check. The list is kept in order of description, whatever the order of adding, so
// the names chosen decide the positions.
class TestAlarmTick : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    test::FakeClock m_clock; // 15 March 2001 10:30
    // Only the date comes from the clock; the time of each check is passed in, so the clock's
    // 10:30 plays no part.
    QDate today() const { return m_clock.now().date(); }
    QDateTime at(int hour, int minute, int dayOffset = 0) const
    {
        // at(9, 0) is 15 March 2001 09:00, and a dayOffset of 1 gives the same time on the 16th.
        return QDateTime(today().addDays(dayOffset), QTime(hour, minute));
    }

private slots:
    // Runs once before the tests, so that the machine's own locale does not affect them.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void dueInListOrder();
    void deletionsDoNotSkip();
    void deletionsWithoutPopup();
    void dailyUntilEndIsDeletedAfterIt();
    void nestedTickDeletes();
    void presentedReminderGoneMeanwhile();
    void failedSaveExaminesOnce_data();
    void failedSaveExaminesOnce();
};

void TestAlarmTick::dueInListOrder()
{
    AppState state{KeyCollator(QLocale::c())};
    // Due at 09:00:40 but shown by the check at 09:00:00: the minute is compared, not the seconds.
    addAlarm(state.alarms, makeAlarm("b second", today(), QTime(9, 0, 40)));
    addAlarm(state.alarms, makeAlarm("A first", today(), QTime(9, 0), FreqDaily));
    addAlarm(state.alarms, makeAlarm("c next minute", today(), QTime(9, 1)));
    addAlarm(state.alarms, makeAlarm("d disabled", today(), QTime(9, 0), FreqOnce, false, false));
    addAlarm(state.alarms, makeAlarm("e tomorrow", today().addDays(1), QTime(9, 0)));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);
    // The second popup comes only after the first has closed: each sees the one before it done.
    QStringList seenBefore;
    // The popup is already in shown when the hook runs, so the first sees its own name and the
    // second sees both.
    presenter.whileOpen = [&](const Popup &) {
        seenBefore << presenter.shown.join('|');
        return false;
    };

    runDueCheck(state, at(9, 0), presenter, changes);

    QCOMPARE(presenter.shown, (QStringList{"A first", "b second"}));
    QCOMPARE(seenBefore, (QStringList{"A first", "A first|b second"}));
    QVERIFY(presenter.allowAgainSeen);
    // Neither shown reminder is to be deleted after its last time, so showing them changes nothing
    // that needs saving.
    QCOMPARE(changes.saves, 0);
    QCOMPARE(state.alarms.Count(), 5);
}

// Deleting "one" at position 0 moves "three" there; a loop that simply went on to position 1 would
// pass over it and show "two". Each of the three deletions makes its own save.
void TestAlarmTick::deletionsDoNotSkip()
{
    AppState state{KeyCollator(QLocale::c())};
    for (const char *d : {"one", "three", "two"})
        addAlarm(state.alarms, makeAlarm(d, today(), QTime(9, 0), FreqOnce, true));
    addAlarm(state.alarms, makeAlarm("zz stays", today(), QTime(9, 0), FreqDaily));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);

    runDueCheck(state, at(9, 0), presenter, changes);

    QCOMPARE(presenter.shown, (QStringList{"one", "three", "two", "zz stays"}));
    QCOMPARE(descriptions(state.alarms), QStringList{"zz stays"});
    QCOMPARE(changes.saves, 3);
}

// A reminder marked for deletion goes without a popup when its minute comes and it is disabled or
// its day has passed. The one set for 09:01 stays, since the check is for 09:00, and the unmarked
// one is kept though its day has passed too.
void TestAlarmTick::deletionsWithoutPopup()
{
    AppState state{KeyCollator(QLocale::c())};
    addAlarm(state.alarms,
             makeAlarm("disabled today", today(), QTime(9, 0), FreqOnce, true, false));
    addAlarm(state.alarms,
             makeAlarm("missed, its minute", today().addDays(-2), QTime(9, 0), FreqOnce, true));
    addAlarm(state.alarms,
             makeAlarm("missed, other minute", today().addDays(-2), QTime(9, 1), FreqOnce, true));
    addAlarm(state.alarms, makeAlarm("missed, kept", today().addDays(-2), QTime(9, 0)));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);

    runDueCheck(state, at(9, 0), presenter, changes);

    QVERIFY(presenter.shown.isEmpty());
    QCOMPARE(descriptions(state.alarms), (QStringList{"missed, kept", "missed, other minute"}));
    QCOMPARE(changes.saves, 2);
}

// The checks a minute before and after 07:15 must show nothing, so the three popups are those of
// 1, 2 and 3 March.
void TestAlarmTick::dailyUntilEndIsDeletedAfterIt()
{
    AppState state{KeyCollator(QLocale::c())};
    auto daily = makeAlarm("daily", QDate(2001, 3, 1), QTime(7, 15), FreqDaily);
    daily->Forever = false;
    daily->UntilDate = dateToValue(QDate(2001, 3, 3));
    addAlarm(state.alarms, std::move(daily));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);

    for (int day = 1; day <= 4; ++day) {
        runDueCheck(state, QDateTime(QDate(2001, 3, day), QTime(7, 14)), presenter, changes);
        runDueCheck(state, QDateTime(QDate(2001, 3, day), QTime(7, 15)), presenter, changes);
        runDueCheck(state, QDateTime(QDate(2001, 3, day), QTime(7, 16)), presenter, changes);
        // After its last popup on 3 March the reminder is still in the list; it goes during the
        // checks of 4 March.
        QCOMPARE(state.alarms.Count(), day < 4 ? 1 : 0);
    }
    QCOMPARE(presenter.shown, (QStringList{"daily", "daily", "daily"}));
    QCOMPARE(changes.saves, 1);
}

// A second check runs inside the popup of the first. The list starts as a, b, c, m, z with m at
// position 3; the inner check deletes a and b, which moves m to 1, so a position remembered from
// before the popup no longer fits.
void TestAlarmTick::nestedTickDeletes()
{
    AppState state{KeyCollator(QLocale::c())};
    // Due at 09:00: "m" (deleted after its popup) and "z". Due at 09:01, while m's popup is
    // still open: "a" and "b" (deleted after theirs) and "c".
    addAlarm(state.alarms, makeAlarm("m", today(), QTime(9, 0), FreqOnce, true));
    addAlarm(state.alarms, makeAlarm("z", today(), QTime(9, 0), FreqDaily));
    addAlarm(state.alarms, makeAlarm("a", today(), QTime(9, 1), FreqOnce, true));
    addAlarm(state.alarms, makeAlarm("b", today(), QTime(9, 1), FreqOnce, true));
    addAlarm(state.alarms, makeAlarm("c", today(), QTime(9, 1), FreqDaily));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);
    presenter.whileOpen = [&](const Popup &p) {
        // Limited to m, as the inner check calls this hook again for a, b and c and would
        // otherwise start further checks.
        if (p.description == "m")
            runDueCheck(state, at(9, 1), presenter, changes);
        return false;
    };

    runDueCheck(state, at(9, 0), presenter, changes);

    // m's old position 3 now holds z and lies past the end after m goes: m itself is deleted.
    QCOMPARE(presenter.shown, (QStringList{"m", "a", "b", "c", "z"}));
    QCOMPARE(descriptions(state.alarms), (QStringList{"c", "z"}));
    // Two saves come from the inner check, for a and b, and one from the outer check, for m.
    QCOMPARE(changes.saves, 3);
}

void TestAlarmTick::presentedReminderGoneMeanwhile()
{
    AppState state{KeyCollator(QLocale::c())};
    addAlarm(state.alarms, makeAlarm("a", today(), QTime(9, 0), FreqOnce, true));
    addAlarm(state.alarms, makeAlarm("b", today(), QTime(9, 0), FreqDaily));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);
    // Something inside the popup removes the presented reminder itself.
    presenter.whileOpen = [&](const Popup &p) {
        if (p.description == "a") {
            // With "a" gone, "b" moves to position 0. Deleting by the old position after the popup
            // would remove "b". The save made here is the one counted below.
            state.alarms.Remove(state.alarms.Find("a"));
            changes.saveAndRefresh();
        }
        return false;
    };

    runDueCheck(state, at(9, 0), presenter, changes);

    QCOMPARE(presenter.shown, (QStringList{"a", "b"}));
    QCOMPARE(descriptions(state.alarms), QStringList{"b"});
    QCOMPARE(changes.saves, 1); // the tick deleted nothing else in its place
}

void TestAlarmTick::failedSaveExaminesOnce_data()
{
    QTest::addColumn<bool>("withPopup");
    QTest::newRow("deleted after its popup") << true;
    QTest::newRow("deleted without popup") << false;
}

void TestAlarmTick::failedSaveExaminesOnce()
{
    QFETCH(bool, withPopup);
    AppState state{KeyCollator(QLocale::c())};
    // Starting today, "a" is due and gets a popup before it is deleted; starting yesterday, its
    // day has passed and it is deleted without one.
    addAlarm(state.alarms,
             makeAlarm("a", today().addDays(withPopup ? 0 : -1), QTime(9, 0), FreqOnce, true));
    addAlarm(state.alarms, makeAlarm("b", today(), QTime(9, 0), FreqDaily));
    test::FileChanges changes(state);
    // With this set, the save after the deletion fails and the list is loaded again, which undoes
    // the deletion.
    changes.failSave = true;
    test::RecordingPresenter presenter(state);

    runDueCheck(state, at(9, 0), presenter, changes);

    // The reload brought "a" back at its place; it is not presented or deleted a second time.
    QCOMPARE(presenter.shown, (withPopup ? QStringList{"a", "b"} : QStringList{"b"}));
    // The failed attempt counts as a save, so a second try at deleting "a" would make this 2.
    QCOMPARE(changes.saves, 1);
    QCOMPARE(descriptions(state.alarms), (QStringList{"a", "b"}));
}

QTEST_GUILESS_MAIN(TestAlarmTick)
#include "tst_alarmtick.moc"
