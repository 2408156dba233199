// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/popuppresenter.h"
#include "popupdriver.h"
#include "scheduler/alarmtick.h"
#include "scheduler/missedreminders.h"
#include "scheduler/remindagainqueue.h"
#include "schedulerfakes.h"
#include "testsupport.h"

#include <QTest>

using namespace kestrin;
using test::makeAlarm;

namespace {

// Stands in for the list of missed reminders. It keeps descriptions as strings of its own, which
// stay valid after the reminders passed in are gone.
class RecordingMissed final : public MissedList
{
public:
    void addMissed(const std::vector<MissedReminder> &missed) override
    {
        for (const MissedReminder &m : missed)
            rows << QString(m.alarm.Description);
    }
    QStringList rows;
};

} // namespace

// Unattended, each minute opened one more modal popup on top of the others, until the nested
// event loops exhausted the stack.
class TestPopupCap : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    const QDate m_today{2001, 3, 15};

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void unattendedPopupsStopAtTheCap();
    void capWithTheSchedulerFakes();
};

// Each popup's callback starts the next tick before it closes its own popup, so the popups pile up
// as they would with nobody at the screen.
void TestPopupCap::unattendedPopupsStopAtTheCap()
{
    QWidget owner;
    AppState state(KeyCollator(QLocale::c()));
    test::FakeSoundPlayer sound;
    test::FakeShell shell;
    PopupPresenter presenter(state, sound, shell, &owner, RegionalSettings::defaults());
    test::FileChanges changes(state);
    RecordingMissed missed;
    addAlarm(state.alarms, makeAlarm("every minute", m_today, QTime(0, 0), FreqDaily));
    // Five ticks more than the cap, so exactly five reminders must end up as missed.
    const int minutes = MaxOpenPopups + 5;
    // Unattended: each minute's tick runs inside the popup of the minute before.
    int maxOpen = 0;
    std::function<void(int)> tick = [&](int m) {
        if (m >= minutes)
            return;
        // A callback is armed just when a popup will open; at the cap there would be none to
        // receive it.
        if (presenter.openPopups() < MaxOpenPopups)
            test::whenPopupShown([&, m](TfrmAlarmEvent *p) {
                maxOpen = std::max(maxOpen, presenter.openPopups());
                tick(m + 1);
                p->done(QDialog::Rejected);
            });
        // The reminder is daily, so each step moves on by a whole day to make it due again.
        runDueCheck(state, QDateTime(m_today.addDays(m), QTime(0, 0)), presenter, changes, &missed);
        // At the cap no callback runs to continue the chain, so the next step is started here.
        // While the popups close again the count is below the cap, and no step runs twice.
        if (presenter.openPopups() >= MaxOpenPopups)
            tick(m + 1);
    };
    tick(0);

    QCOMPARE(maxOpen, MaxOpenPopups);
    QCOMPARE(missed.rows.size(), minutes - MaxOpenPopups);
    QCOMPARE(presenter.openPopups(), 0);
}

// Checks the same limit from the tick's side, with a presenter that merely reports how many popups
// are open.
void TestPopupCap::capWithTheSchedulerFakes()
{
    AppState state(KeyCollator(QLocale::c()));
    addAlarm(state.alarms, makeAlarm("due", m_today, QTime(9, 0), FreqOnce, true));
    addAlarm(state.alarms, makeAlarm("kept", m_today, QTime(9, 0), FreqDaily));
    // Queued with 1 minute left, so the first check makes it due.
    QueueRemindAgain(state.remindAgain, *makeAlarm("again", m_today, QTime(8, 0)), 1);
    test::RecordingPresenter presenter(state);
    test::FileChanges changes(state);
    RecordingMissed missed;
    presenter.popupsOpen = MaxOpenPopups;

    runDueCheck(state, QDateTime(m_today, QTime(9, 0)), presenter, changes, &missed);
    runRemindAgainCheck(state, presenter, &missed, QDateTime(m_today, QTime(9, 0)));
    QVERIFY(presenter.shown.isEmpty());
    QVERIFY(presenter.shownAgain.isEmpty());
    QCOMPARE(missed.rows, (QStringList{"due", "kept", "again"}));
    // The deletion rules hold as if the reminder had been presented; the queue entry has moved.
    QCOMPARE(test::descriptions(state.alarms), QStringList{"kept"});
    QCOMPARE(state.remindAgain.Count(), 0);

    // One below the cap there is room again, and a day later "kept" is due once more.
    presenter.popupsOpen = MaxOpenPopups - 1;
    runDueCheck(state, QDateTime(m_today.addDays(1), QTime(9, 0)), presenter, changes, &missed);
    QCOMPARE(presenter.shown, QStringList{"kept"});
}

QTEST_MAIN(TestPopupCap)
#include "tst_popupcap.moc"
