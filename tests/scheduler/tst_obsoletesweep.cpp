// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/alarmtick.h"
#include "scheduler/duerules.h"
#include "scheduler/obsoletesweep.h"
#include "schedulerfakes.h"
#include "testsupport.h"

#include <QTest>

using namespace kestrin;
using test::descriptions;
using test::makeAlarm;

class TestObsoleteSweep : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    // A fixed moment, 15 March 2001 at 10:30:20, from which all dates in these tests are counted.
    // The 20 seconds matter to the rows in rule_data() that differ by one second.
    test::FakeClock m_clock{QDateTime(QDate(2001, 3, 15), QTime(10, 30, 20))};
    QDate today() const { return m_clock.now().date(); }

    std::unique_ptr<TAlarmInfo> obsolete(const QString &d) const
    {
        return makeAlarm(d, today().addDays(-1), QTime(9, 0));
    }
    std::unique_ptr<TAlarmInfo> current(const QString &d) const
    {
        return makeAlarm(d, today().addDays(1), QTime(9, 0));
    }

    // Answers from a script, recording the questions; runs whileOpen inside each.
    struct Asker
    {
        // Taken from the front, one per question. Once the script is empty the answer is Yes, so a
        // bare Asker agrees to every deletion.
        QList<bool> answers;
        QStringList asked;
        std::function<void(const QString &)> whileOpen;
        // The question is recorded first, then whileOpen runs, then the answer is given. The list
        // of alarms can thus change between question and answer, as it can under a real dialog.
        // The tests pass the asker by std::ref so that asked can be read afterwards.
        bool operator()(const QString &q)
        {
            asked << q;
            if (whileOpen)
                whileOpen(q);
            return answers.isEmpty() ? true : answers.takeFirst();
        }
    };

private slots:
    // Keeps anything that depends on the default locale the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void rule_data();
    void rule();
    void question();
    void answers();
    void warningOff();
    void tickInsideQuestion();
    void failedSaveAsksOnce();
};

void TestObsoleteSweep::rule_data()
{
    QTest::addColumn<int>("frequency");
    // Both offsets are in days from 15 March: -9 is 6 March and 1 is 16 March.
    QTest::addColumn<int>("startOffset");
    QTest::addColumn<QTime>("alarmTime");
    QTest::addColumn<bool>("isForever");
    QTest::addColumn<int>("untilOffset");
    QTest::addColumn<bool>("deleteAfterLast");
    QTest::addColumn<bool>("ask");

    // Either side of the clock's 10:30:20, so a row chooses whether today's time has gone by.
    const QTime passed(10, 0), ahead(11, 0);
    // clang-format off
    QTest::newRow("once yesterday")                 << 0 << -1 << ahead << false << 0 << false << true;
    // The time comparison is strict and counts seconds: 10:30:19 is over at 10:30:20, while the
    // next row's 10:30:20 is not yet.
    QTest::newRow("once today, passed by seconds")  << 0 <<  0 << QTime(10, 30, 19) << false << 0 << false << true;
    QTest::newRow("once today, this very second")   << 0 <<  0 << QTime(10, 30, 20) << false << 0 << false << false;
    QTest::newRow("once today, ahead by a second")  << 0 <<  0 << QTime(10, 30, 21) << false << 0 << false << false;
    QTest::newRow("once tomorrow")                  << 0 <<  1 << passed << false << 0 << true << false;
    // Forever outranks an end date, even one five days ago.
    QTest::newRow("daily forever")                  << 1 << -9 << passed << true  << -5 << true  << false;
    // Once the end date is past the time of day no longer counts: 11:00 is still ahead today, but
    // the last day was 14 March.
    QTest::newRow("daily ended yesterday")          << 1 << -9 << ahead  << false << -1 << true  << true;
    // A repeating reminder is asked about only if it is to be deleted after its last showing. The
    // one-time rows above ask without that flag.
    QTest::newRow("daily ended yesterday, kept")    << 1 << -9 << passed << false << -1 << false << false;
    QTest::newRow("daily ends today, passed")       << 1 << -9 << passed << false <<  0 << true  << true;
    QTest::newRow("daily ends today, ahead")        << 1 << -9 << ahead  << false <<  0 << true  << false;
    QTest::newRow("daily starts and ends today")    << 1 <<  0 << passed << false <<  0 << true  << true;
    QTest::newRow("daily starts today, ends after") << 1 <<  0 << passed << false <<  1 << true  << false;
    QTest::newRow("daily starts today, ahead")      << 1 <<  0 << ahead  << false <<  0 << true  << false;
    // The end date, 14 March, is past, but the start on 16 March is still to come, and that alone
    // prevents the question.
    QTest::newRow("daily starts later, ended")      << 1 <<  1 << passed << false << -1 << true  << false;
    // Runs from Wednesday 7 March to Tuesday 13 March and is checked on a Thursday. Only the end
    // date counts, not which weekday the reminder falls on.
    QTest::newRow("weekly ended, weekday ignored")  << 2 << -8 << passed << false << -2 << true  << true;
    // Apart from the frequency these two rows match an ended daily reminder that would be asked
    // about, so an unknown code means no question.
    QTest::newRow("code 5 ended")                   << 5 << -9 << passed << false << -1 << true  << false;
    QTest::newRow("code -1 ended")                  << -1 << -9 << passed << false << -1 << true << false;
    // clang-format on
}

void TestObsoleteSweep::rule()
{
    QFETCH(int, frequency);
    QFETCH(int, startOffset);
    QFETCH(QTime, alarmTime);
    QFETCH(bool, isForever);
    QFETCH(int, untilOffset);
    QFETCH(bool, deleteAfterLast);
    QFETCH(bool, ask);

    auto a = makeAlarm("r", today().addDays(startOffset), alarmTime, frequency, deleteAfterLast);
    a->Forever = isForever;
    // Set for forever and one-time rows too, where the expected result shows that it has no
    // influence.
    a->UntilDate = dateToValue(today().addDays(untilOffset));
    QCOMPARE(askObsolete(*a, today(), m_clock.now().time()), ask);
}

void TestObsoleteSweep::question()
{
    const QString longest(MaxDescriptionLength, QLatin1Char('x'));
    const QString q = ObsoleteQuestion(longest);
    QCOMPARE(q, "Alarm \"" + longest + "\" is obsolete and out of date. Delete?");
    // The fixed wording takes 45 characters, which leaves 64 for the longest description.
    QCOMPARE(q.size(), 109);
}

void TestObsoleteSweep::answers()
{
    AppState state{KeyCollator(QLocale::c())};
    for (const char *d : {"a", "b", "d", "e"})
        addAlarm(state.alarms, obsolete(d));
    addAlarm(state.alarms, current("c"));
    test::FileChanges changes(state);
    // Yes to "a" and "b", No to "d", Yes to "e". "c" is not due until tomorrow and must not use up
    // an answer.
    Asker ask{{true, true, false, true}, {}, {}};

    // Deleting "a" moves "b" into its place, so a sweep that simply stepped on to the next index
    // would miss "b".
    CheckObsoleteAlarms(state, m_clock.now(), std::ref(ask), changes);

    // Both of the adjacent Yes answers were asked; No keeps.
    QCOMPARE(ask.asked, (QStringList{ObsoleteQuestion("a"), ObsoleteQuestion("b"),
                                     ObsoleteQuestion("d"), ObsoleteQuestion("e")}));
    QCOMPARE(descriptions(state.alarms), (QStringList{"c", "d"}));
    // One save for each deletion: "a", "b" and "e". Keeping "d" writes nothing.
    QCOMPARE(changes.saves, 3);

    // The kept one is asked about again next time.
    Asker again{{false}, {}, {}};
    CheckObsoleteAlarms(state, m_clock.now(), std::ref(again), changes);
    QCOMPARE(again.asked, QStringList{ObsoleteQuestion("d")});
}

void TestObsoleteSweep::warningOff()
{
    AppState state{KeyCollator(QLocale::c())};
    state.ObsoleteWarn = false;
    addAlarm(state.alarms, obsolete("a"));
    test::FileChanges changes(state);
    // Without a script this would answer Yes, so the surviving reminder shows that no question was
    // put at all.
    Asker ask;
    CheckObsoleteAlarms(state, m_clock.now(), std::ref(ask), changes);
    QVERIFY(ask.asked.isEmpty());
    QCOMPARE(state.alarms.Count(), 1);
}

void TestObsoleteSweep::tickInsideQuestion()
{
    AppState state{KeyCollator(QLocale::c())};
    // "b" is still ahead (10:31 today) and deletes itself after its popup, which the minute tick
    // shows while the question about "m" is open.
    addAlarm(state.alarms, makeAlarm("b", today(), QTime(10, 31), FreqOnce, true));
    addAlarm(state.alarms, obsolete("m"));
    addAlarm(state.alarms, obsolete("z"));
    test::FileChanges changes(state);
    test::RecordingPresenter presenter(state);
    // Yes to "m", No to "z".
    Asker ask{{true, false}, {}, {}};
    ask.whileOpen = [&](const QString &q) {
        if (q == ObsoleteQuestion("m"))
            runDueCheck(state, QDateTime(today(), QTime(10, 31)), presenter, changes);
    };

    // The list starts as b, m, z, with "m" at index 1. The tick inside the question removes "b",
    // so "m" moves to 0 and "z" to 1. Deleting by the remembered index 1 would remove the wrong
    // one.
    CheckObsoleteAlarms(state, m_clock.now(), std::ref(ask), changes);

    QCOMPARE(presenter.shown, QStringList{"b"});
    QCOMPARE(ask.asked, (QStringList{ObsoleteQuestion("m"), ObsoleteQuestion("z")}));
    // The Yes deleted "m", the reminder named, not "z" that moved into its position.
    QCOMPARE(descriptions(state.alarms), QStringList{"z"});
}

void TestObsoleteSweep::failedSaveAsksOnce()
{
    AppState state{KeyCollator(QLocale::c())};
    addAlarm(state.alarms, obsolete("a"));
    addAlarm(state.alarms, obsolete("b"));
    test::FileChanges changes(state);
    // Each save fails, and the reload that follows undoes the deletion just made.
    changes.failSave = true;
    Asker ask;

    // With an asker that keeps saying Yes, a sweep that took up restored reminders again would
    // never end. It has to remember which ones it has already asked about.
    CheckObsoleteAlarms(state, m_clock.now(), std::ref(ask), changes);

    // Each reload brought the deleted reminder back; each was still asked about only once.
    QCOMPARE(ask.asked, (QStringList{ObsoleteQuestion("a"), ObsoleteQuestion("b")}));
    // Failed attempts count as saves too: one for "a" and one for "b".
    QCOMPARE(changes.saves, 2);
    QCOMPARE(descriptions(state.alarms), (QStringList{"a", "b"}));
}

// The questions are answered by Asker and popups by a recording presenter, so no GUI application
// is needed.
QTEST_GUILESS_MAIN(TestObsoleteSweep)
#include "tst_obsoletesweep.moc"
