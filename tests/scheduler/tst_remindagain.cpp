// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/remindagainqueue.h"
#include "schedulerfakes.h"
#include "testsupport.h"

#include <QTest>

using namespace kestrin;
using test::makeAlarm;
using Popup = test::RecordingPresenter::Popup;

// Follows a put-off reminder from queueing, through the countdown by ticks and the open popup, to
// its re-arming or removal, and then across an end and a new start of the program. The queue alone
// is tested on a bare TRemindAgainList. The tick is tested on an AppState with a
// RecordingPresenter, whose whileOpen callback plays the user at the popup and returns whether the
// entry was re-armed. Lists are ordered by description, not by time of queueing, so expected
// entries are alphabetical unless a result is sorted by due time. The tests share no queue, so
// they may run in any order.
class TestRemindAgain : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    test::FakeClock m_clock;
    QDate today() const { return m_clock.now().date(); }

    // Renders the list as "key:minutes" in list order, so that one comparison checks the keys, the
    // minutes left and the order together.
    static QStringList entries(const TRemindAgainList &list)
    {
        QStringList out;
        for (int i = 0; i < list.Count(); ++i)
            out << QStringLiteral("%1:%2").arg(list.keyAt(i)).arg(list.at(i)->MinutesLeft);
        return out;
    }

private slots:
    // Runs before the test functions, so code that reads the default locale gives the same texts
    // on every machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void minutesByPosition();
    void queueCopiesTheReminder();
    void sameDescriptionReplaces();
    void countdown_data();
    void countdown();
    void rearmAndRemoval();
    void rearmAfterRelease();
    void nestedTickRemovesPresentedEntry();
    void reusedAddressIsNotTheEntry();
    void keptWithTheInstantsTheyComeDue();
    void restoredAfterAStart_data();
    void restoredAfterAStart();
    void pendingText_data();
    void pendingText();
};

void TestRemindAgain::minutesByPosition()
{
    QList<int> minutes;
    for (int p = 0; p < RemindAgainChoices; ++p)
        minutes << RemindAgainMinutes(p);
    // Eight positions, so RemindAgainChoices is 8; position 3, for example, gives 10 minutes. A
    // position just outside, -1 or 8, throws rather than being clamped to the nearest choice.
    QCOMPARE(minutes, (QList<int>{1, 2, 5, 10, 15, 30, 45, 60}));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, RemindAgainMinutes(-1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, RemindAgainMinutes(RemindAgainChoices));
}

void TestRemindAgain::queueCopiesTheReminder()
{
    TRemindAgainList list{KeyCollator(QLocale::c())};
    // The last two arguments are delete after last and enabled, so the source is a disabled
    // reminder. This and the seconds in its time, the end date, the files and the looping give the
    // copy something to lose in every kind of field.
    auto source = makeAlarm("Dentist", today(), QTime(9, 15, 30), FreqWeekly, true, false);
    source->Forever = false;
    source->UntilDate = dateToValue(today().addDays(30));
    source->SoundFile = "/sounds/bell.wav";
    source->ExecFile = "/docs/map.pdf";
    source->LoopSound = true;

    QueueRemindAgain(list, *source, 5);

    QCOMPARE(list.Count(), 1);
    const TRemindAgain &e = *list.at(0);
    QCOMPARE(e.MinutesLeft, 5);
    TAlarmInfo expected = *source;
    // The one field that may differ from the source: a queued copy is enabled even when the
    // reminder it came from is not.
    expected.Enabled = true; // whatever the reminder's
    QCOMPARE(*e.Reminder, expected);

    // The copy is the entry's own: changing the reminder afterwards changes nothing queued.
    source->PopupText = "edited";
    QCOMPARE(e.Reminder->PopupText, QStringLiteral("text of Dentist"));
}

void TestRemindAgain::sameDescriptionReplaces()
{
    TRemindAgainList list{KeyCollator(QLocale::c())};
    QueueRemindAgain(list, *makeAlarm("Call Bob", today(), QTime(9, 0)), 30);
    QueueRemindAgain(list, *makeAlarm("Other", today(), QTime(9, 0)), 2);
    // Differs from the first entry only in case, which the key comparison ignores, so it takes
    // that entry's place instead of becoming a third.
    auto newer = makeAlarm("call bob", today(), QTime(11, 0));
    newer->PopupText = "newer";
    QueueRemindAgain(list, *newer, 10);

    // The minutes and the reminder are the newer ones, but the key keeps its first spelling, "Call
    // Bob".
    QCOMPARE(entries(list), (QStringList{"Call Bob:10", "Other:2"}));
    QCOMPARE(list.at(0)->Reminder->PopupText, QStringLiteral("newer"));
}

void TestRemindAgain::countdown_data()
{
    QTest::addColumn<int>("minutes");
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("60") << 60;
}

void TestRemindAgain::countdown()
{
    QFETCH(int, minutes);
    AppState state{KeyCollator(QLocale::c())};
    // No due rule applies to a queued copy: past date, unknown frequency, disabled.
    auto odd = makeAlarm("odd", QDate(1999, 1, 1), QTime(3, 0), 7, true, false);
    QueueRemindAgain(state.remindAgain, *odd, minutes);
    test::RecordingPresenter presenter(state);

    // Runs one tick fewer than the minutes chosen, and none of them may show anything: 59 silent
    // ticks for 60. With 1 the loop does not run at all and the very next tick shows the popup.
    for (int tick = 1; tick < minutes; ++tick)
        runRemindAgainCheck(state, presenter);
    QVERIFY(presenter.shownAgain.isEmpty());
    runRemindAgainCheck(state, presenter);
    QCOMPARE(presenter.shownAgain, QStringList{"odd"});
}

void TestRemindAgain::rearmAndRemoval()
{
    AppState state{KeyCollator(QLocale::c())};
    QueueRemindAgain(state.remindAgain, *makeAlarm("again", today(), QTime(9, 0)), 1);
    QueueRemindAgain(state.remindAgain, *makeAlarm("decline", today(), QTime(9, 0)), 1);
    QueueRemindAgain(state.remindAgain, *makeAlarm("later", today(), QTime(9, 0)), 3);
    test::RecordingPresenter presenter(state);
    // "again" is closed with 2 minutes chosen, the others without a choice.
    presenter.whileOpen = [&](const Popup &p) {
        // The description is tested first, so the other popups return false without touching their
        // entries, and the tick then removes them. The entry is passed with its lifetime because a
        // pointer alone cannot show whether it still exists.
        return p.description == "again" &&
               RearmRemindAgain(state.remindAgain, p.entry, p.entry->lifetime(), 2);
    };

    runRemindAgainCheck(state, presenter);
    QCOMPARE(presenter.shownAgain, (QStringList{"again", "decline"}));
    // "again" was re-armed during this tick and still has its full 2 minutes, while "later" went
    // from 3 to 2. "decline" is gone.
    QCOMPARE(entries(state.remindAgain), (QStringList{"again:2", "later:2"}));

    // Both entries go from 2 to 0 in these two ticks and are presented in list order. "again" is
    // re-armed for 2 once more, "later" is declined and leaves.
    runRemindAgainCheck(state, presenter);
    runRemindAgainCheck(state, presenter);
    QCOMPARE(presenter.shownAgain, (QStringList{"again", "decline", "again", "later"}));
    QCOMPARE(entries(state.remindAgain), QStringList{"again:2"});
}

void TestRemindAgain::rearmAfterRelease()
{
    TRemindAgainList list{KeyCollator(QLocale::c())};
    QueueRemindAgain(list, *makeAlarm("x", today(), QTime(9, 0)), 1);
    const TRemindAgain *old = list.at(0);
    // Taken while the entry is alive. The weak pointer does not keep the entry, it only tells
    // later whether it has been released.
    const std::weak_ptr<const void> lifetime = old->lifetime();
    QVERIFY(RearmRemindAgain(list, old, lifetime, 4));

    QueueRemindAgain(list, *makeAlarm("x", today(), QTime(9, 0)), 7); // replaces and releases
    // From here old may only be passed on as a value, not dereferenced. The entry now in the list
    // has the same key but is another object, so neither call may match it, and its 7 minutes
    // stay.
    QVERIFY(!RearmRemindAgain(list, old, lifetime, 45));
    QCOMPARE(IndexOfRemindAgain(list, old, lifetime), -1);
    QCOMPARE(list.at(0)->MinutesLeft, 7);
}

void TestRemindAgain::nestedTickRemovesPresentedEntry()
{
    AppState state{KeyCollator(QLocale::c())};
    QueueRemindAgain(state.remindAgain, *makeAlarm("a", today(), QTime(9, 0)), 1);
    QueueRemindAgain(state.remindAgain, *makeAlarm("b", today(), QTime(9, 0)), 1);
    QueueRemindAgain(state.remindAgain, *makeAlarm("c", today(), QTime(9, 0)), 4);
    test::RecordingPresenter presenter(state);
    // Lets only the first popup of a start a nested tick. Without it the second popup of a would
    // start another one, and so on without end.
    int depth = 0;
    // A minute passes while a's popup is open: the nested tick presents a again (declined, so a
    // leaves the list) and b (re-armed for 5). Then the first popup of a is declined too.
    presenter.whileOpen = [&](const Popup &p) {
        if (p.description == "a" && depth == 0) {
            ++depth;
            runRemindAgainCheck(state, presenter);
            --depth;
            // The nested tick has already removed a, so p.entry may no longer be used here. The
            // outer tick gets "declined" for an entry that is gone and must not remove whatever
            // took its position.
            return false;
        }
        return p.description == "b" &&
               RearmRemindAgain(state.remindAgain, p.entry, p.entry->lifetime(), 5);
    };

    runRemindAgainCheck(state, presenter);

    QCOMPARE(presenter.shownAgain, (QStringList{"a", "a", "b"}));
    // b, now at a's old position, stays; the outer tick goes on after a and counts b and c down.
    QCOMPARE(entries(state.remindAgain), (QStringList{"b:4", "c:2"}));
}

void TestRemindAgain::reusedAddressIsNotTheEntry()
{
    AppState state{KeyCollator(QLocale::c())};
    QueueRemindAgain(state.remindAgain, *makeAlarm("a", today(), QTime(9, 0)), 1);
    test::RecordingPresenter presenter(state);
    // While a's popup is open, a leaves the list and a new entry for it is queued: the allocator
    // is free to give the new entry the released one's address.
    presenter.whileOpen = [&](const Popup &p) {
        // Releases the entry the tick is presenting, so p.entry dangles from the next line on.
        state.remindAgain.Remove(state.remindAgain.IndexOf(p.entry));
        QueueRemindAgain(state.remindAgain, *makeAlarm("a", today(), QTime(9, 0)), 15);
        return false;
    };

    runRemindAgainCheck(state, presenter);

    // Were the entry recognised by its address alone, the declined popup could remove the new one.
    // It also keeps its full 15 minutes, as the running tick does not count it down.
    QCOMPARE(entries(state.remindAgain), QStringList{"a:15"});
}

void TestRemindAgain::keptWithTheInstantsTheyComeDue()
{
    TRemindAgainList list{KeyCollator(QLocale::c())};
    QueueRemindAgain(list, *makeAlarm("b later", today(), QTime(9, 0)), 10);
    QueueRemindAgain(list, *makeAlarm("a sooner", today(), QTime(9, 0)), 2);
    QueueRemindAgain(list, *makeAlarm("c open now", today(), QTime(9, 0)), 1);
    list.edit(list.Find("c open now"))->MinutesLeft = 0; // its tick has come, its popup is open
    const QDateTime nextTick(today(), QTime(10, 30, 40));

    // An entry comes due at the next tick plus its minutes less one: 2 minutes give 10:31:40, 10
    // give 10:39:40, and the open one with 0 gives 10:29:40, a minute before the next tick.
    const std::vector<KeptRemindAgain> kept = keptRemindAgain(list, nextTick);
    QStringList got;
    for (const KeptRemindAgain &e : kept) {
        // The instants are kept in UTC, so a change of time zone between two runs does not move
        // them; they are turned to local time here only to be compared as text.
        QCOMPARE(e.due.timeSpec(), Qt::UTC);
        QVERIFY(e.reminder.Enabled);
        got << QStringLiteral("%1 %2").arg(e.reminder.Description.text(),
                                           e.due.toLocalTime().time().toString());
    }
    // The N-th tick from now, soonest first.
    QCOMPARE(got, (QStringList{"c open now 10:29:40", "a sooner 10:31:40", "b later 10:39:40"}));
    // Counted down a tick later, the instants stay: the file is not written at every tick.
    for (int i = 0; i < list.Count(); ++i)
        --list.edit(i)->MinutesLeft;
    QVERIFY(keptRemindAgain(list, nextTick.addSecs(60)) == kept);
    // Nor when the clock and the timer are read a millisecond apart.
    QVERIFY(keptRemindAgain(list, nextTick.addSecs(60).addMSecs(-1)) == kept);
}

void TestRemindAgain::restoredAfterAStart_data()
{
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<int>("minutes"); // 0: not queued
    QTest::addColumn<bool>("missed");

    // A due time is turned into the number of the first tick at or after it. The ticks fall on
    // whole minutes from this instant, so 60 seconds on is tick 1, 61 seconds is already tick 2
    // and 600 seconds is tick 10.
    const QDateTime now(QDate(2026, 12, 22), QTime(10, 40, 10));
    // The program started at 10:40:10; its remind-again timer ticks from 10:41:10 on.
    QTest::newRow("before the first tick") << now.addSecs(20) << 1 << false;
    QTest::newRow("at the first tick") << now.addSecs(60) << 1 << false;
    QTest::newRow("just after it") << now.addSecs(61) << 2 << false;
    QTest::newRow("ten minutes on") << now.addSecs(600) << 10 << false;
    QTest::newRow("passed meanwhile") << now.addSecs(-600) << 0 << true;
    // A time equal to now counts as passed, not as still to come.
    QTest::newRow("passed at this instant") << now << 0 << true;
    QTest::newRow("passed 30 days ago") << now.addDays(-30) << 0 << true;
    // Too old to be reported: it is neither queued nor listed as missed, while one of 30 days
    // still is.
    QTest::newRow("passed 32 days ago") << now.addDays(-32) << 0 << false;
}

void TestRemindAgain::restoredAfterAStart()
{
    QFETCH(QDateTime, due);
    QFETCH(int, minutes);
    QFETCH(bool, missed);
    const QDateTime now(QDate(2026, 12, 22), QTime(10, 40, 10));
    TRemindAgainList list{KeyCollator(QLocale::c())};
    // The empty last field says that this is the reminder itself, not a warning of a later
    // occurrence.
    KeptRemindAgain kept{*makeAlarm("Dentist", today(), QTime(9, 0)), due.toUTC(), {}};
    kept.reminder.Enabled = true;

    const std::vector<MissedReminder> out = restoreRemindAgain(list, {kept}, now, now.addSecs(60));
    QCOMPARE(list.Count(), minutes > 0 ? 1 : 0);
    if (minutes > 0) {
        QCOMPARE(list.at(0)->MinutesLeft, minutes);
        QCOMPARE(*list.at(0)->Reminder, kept.reminder);
        // Kept again, it comes due at the first tick at or after its time.
        const QDateTime again = keptRemindAgain(list, now.addSecs(60)).at(0).due;
        // Rounding up to a tick delays it by less than a minute. For 61 seconds after now the tick
        // is at 120 seconds, 59 seconds late.
        QVERIFY(again >= due && again < due.addSecs(60));
    }
    QCOMPARE(out.size(), missed ? 1u : 0u);
    if (missed) {
        QCOMPARE(out[0].count, 1);
        QCOMPARE(out[0].lastDue, due);
        // Checked apart from the value, because QDateTime compares instants and would find a UTC
        // time equal to the local one.
        QCOMPARE(out[0].lastDue.timeSpec(), Qt::LocalTime); // shown on the clock of the user
        QCOMPARE(out[0].alarm, kept.reminder);
    }

    // One put off in this run already is newer than the one kept.
    TRemindAgainList queued{KeyCollator(QLocale::c())};
    QueueRemindAgain(queued, *makeAlarm("dentist", today(), QTime(11, 0)), 45);
    // Holds for the rows with a passed time too: the kept entry is dropped without being reported
    // as missed, since the queued "dentist" has the same key.
    QVERIFY(restoreRemindAgain(queued, {kept}, now, now.addSecs(60)).empty());
    QCOMPARE(entries(queued), QStringList{"dentist:45"});
}

void TestRemindAgain::pendingText_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<QString>("text");
    const QDateTime now(QDate(2026, 12, 22), QTime(23, 40, 10));
    QTest::newRow("C") << QLocale::c() << now.addSecs(300) << "Dentist again at 23:45";
    // Due at 23:45:40, which is cut to 23:45 and not rounded up to 23:46.
    QTest::newRow("seconds are not shown")
        << QLocale::c() << now.addSecs(330) << "Dentist again at 23:45";
    QTest::newRow("12-hour clock") << QLocale(QLocale::English, QLocale::UnitedStates)
                                   << now.addSecs(300) << "Dentist again at 11:45 PM";
    // Due at 00:10:10 on the next day. The date is added because the time alone would read as one
    // already past today.
    QTest::newRow("after midnight")
        << QLocale::c() << now.addSecs(1800) << "Dentist again at 23 Dec 2026 00:10";
}

void TestRemindAgain::pendingText()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, due);
    QFETCH(QString, text);
    const QDateTime now(QDate(2026, 12, 22), QTime(23, 40, 10));
    // The due time is handed over in UTC while the expected texts hold local times, so the
    // conversion is tested as well.
    const KeptRemindAgain e{*makeAlarm("Dentist", today(), QTime(9, 0)), due.toUTC(), {}};
    QCOMPARE(pendingAgainText(e, now, locale), text);
}

QTEST_GUILESS_MAIN(TestRemindAgain)
#include "tst_remindagain.moc"
