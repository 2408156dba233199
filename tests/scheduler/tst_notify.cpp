// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/popuppresenter.h"
#include "desktop/notifier_dbus.h"
#include "dialogs/alarm_ev.h"
#include "modal.h"
#include "notificationstandin.h"
#include "scheduler/remindagainqueue.h"
#include "schedulerfakes.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace kestrin;
using test::makeAlarm;
using test::NotificationBus;
using test::NotificationStandIn;

namespace {

// Runs action on the popup once it is shown modally, leaving its input guard as it is.
void whenShown(std::function<void(TfrmAlarmEvent *)> action)
{
    // ShowAlarm and ShowRemindAgain return only after the popup has closed, so the action has to
    // be registered before either is called. It then runs inside that call.
    test::whenModalShown<TfrmAlarmEvent>(std::move(action), "the popup was not shown");
}

// Popups of a reminder "Tea" that tell the desktop of themselves over bus.
struct TeaPopups
{
    // The reminder is added once the members are built. It is the only one, so the tests reach it
    // as index 0 in ShowAlarm(0, ...).
    explicit TeaPopups(const QDBusConnection &bus) : notifier(bus)
    {
        addAlarm(state.alarms, makeAlarm("Tea", QDate(2001, 3, 15), QTime(10, 30)));
    }
    // Member order matters here: presenter is built from state, sound, shell and notifier, so it
    // has to stay declared after them. It is also destroyed first, while what it refers to still
    // exists.
    DBusNotifier notifier;
    AppState state{KeyCollator(QLocale::c())};
    test::FakeSoundPlayer sound;
    test::FakeShell shell;
    PopupPresenter presenter{state, sound, shell, nullptr, RegionalSettings::defaults(), &notifier};
};

} // namespace

class TestNotify : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    std::unique_ptr<NotificationBus> m_bus;
    // Borrowed from m_bus, so it is valid only between init() and cleanup().
    NotificationStandIn *m_service = nullptr;

    // Usable only after init() has created m_bus.
    QDBusConnection client() { return m_bus->client(); }

private slots:
    // The bus has to be running before the service is offered on it. A QSKIP here skips the test
    // function about to run instead of failing it.
    void init()
    {
        m_bus = std::make_unique<NotificationBus>();
        if (!m_bus->running())
            QSKIP("dbus-daemon is not installed or does not start");
        // Set for noServiceSendsNothing too, which reads the notices of a service that was never
        // offered to confirm there are none.
        m_service = &m_bus->service;
        // The test is matched by its name as a string, so renaming noServiceSendsNothing() means
        // changing this text as well. Otherwise the service would be offered to it.
        if (QByteArray(QTest::currentTestFunction()) != "noServiceSendsNothing")
            QVERIFY(m_bus->offerService());
    }
    void cleanup()
    {
        // Cleared before the bus that owns the service is destroyed, so the pointer never dangles.
        m_service = nullptr;
        m_bus.reset();
    }

    void notifyAndWithdraw();
    void withdrawnBeforeTheServiceAnswers();
    void noServiceSendsNothing();
    void popupSendsAndWithdraws();
    void choosingTheNotificationBringsThePopupUp();
    void previewSendsNothing();
    void buttonsWhereTheServiceShowsThem();
    void theButtonsCloseThePopup_data();
    void theButtonsCloseThePopup();
};

// Follows one notification from sending through delivery and a click to withdrawal, then checks
// how the list and inform variants differ from it.
void TestNotify::notifyAndWithdraw()
{
    DBusNotifier notifier(client());
    QSignalSpy delivered(&notifier, &Notifier::delivered);
    const Notifier::Id id = notifier.notify(QStringLiteral("Alarm: Tea"), QStringLiteral("Kettle"));
    // The id comes back at once, before the service has seen anything. Zero is the value for a
    // notification that could not be sent, as the unconnected case in noServiceSendsNothing()
    // shows.
    QVERIFY(id != 0);
    // Bus traffic needs the event loop, so arrivals are polled with QTRY_COMPARE. A plain compare
    // here would run too early.
    QTRY_COMPARE(m_service->notices.size(), size_t(1));
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(delivered.at(0).at(0).value<Notifier::Id>(), id);
    // A reference into the service's list, last used before the next notification is sent and the
    // list grows.
    const NotificationStandIn::Notice &n = m_service->notices.front();
    QCOMPARE(n.appName, QStringLiteral("Kestrin"));
    QCOMPARE(n.appIcon, QStringLiteral("kestrin"));
    QCOMPARE(n.summary, QStringLiteral("Alarm: Tea"));
    QCOMPARE(n.body, QStringLiteral("Kettle"));
    QCOMPARE(n.replacesId, 0u);
    // Actions travel as a flat list of key and label in turn, here the key "default" with the
    // label "Show".
    QCOMPARE(n.actions, (QStringList{"default", "Show"}));
    QCOMPARE(n.expireTimeout, 0);
    // The type is checked as well as the value because the notification protocol wants urgency as
    // a byte. An int of 2 would pass the toInt() check alone.
    QCOMPARE(n.hints.value(QStringLiteral("urgency")).typeId(), int(QMetaType::UChar));
    QCOMPARE(n.hints.value(QStringLiteral("urgency")).toInt(), 2);
    QCOMPARE(n.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")), QVariant("org.orvane.kestrin"));

    // A click on another notification is not ours.
    QSignalSpy activated(&notifier, &Notifier::activated);
    // The foreign id goes first. Were it reported, it would take the first place in activated,
    // where the id is compared below.
    m_service->click(n.id + 100);
    m_service->click(n.id);
    QTRY_COMPARE(activated.size(), 1);
    // The signal carries the notifier's own id, not n.id, which the service assigned. The notifier
    // has to translate between the two.
    QCOMPARE(activated.at(0).at(0).value<Notifier::Id>(), id);

    notifier.withdraw(id);
    QTRY_COMPARE(m_service->closed, QList<uint>{n.id});
    notifier.withdraw(id); // once only
    notifier.withdraw(0);
    // Nothing should arrive, and an absence cannot be polled for, so the test allows a fixed time
    // for a wrong second close to show up.
    QTest::qWait(100);
    QCOMPARE(m_service->closed.size(), 1);

    const Notifier::Id list =
        notifier.notifyList(QStringLiteral("Missed reminders"), {"Tea", "Call Bob"});
    QVERIFY(list != 0 && list != id);
    QTRY_COMPARE(m_service->notices.size(), size_t(2));
    QCOMPARE(m_service->notices.back().summary, QStringLiteral("Missed reminders"));
    // The items of a list are joined by line breaks into a single body.
    QCOMPARE(m_service->notices.back().body, QStringLiteral("Tea\nCall Bob"));
    QCOMPARE(m_service->notices.back().hints.value(QStringLiteral("urgency")).toInt(), 2);

    // News of the program itself goes out with normal urgency; only what falls due is critical.
    QVERIFY(notifier.inform(QStringLiteral("Kestrin is running in the tray"), QString()) != 0);
    QTRY_COMPARE(m_service->notices.size(), size_t(3));
    const QVariant urgency = m_service->notices.back().hints.value(QStringLiteral("urgency"));
    QCOMPARE(urgency.typeId(), int(QMetaType::UChar));
    QCOMPARE(urgency.toInt(), 1);
    QCOMPARE(m_service->notices.back().hints.value(QStringLiteral("suppress-sound")),
             QVariant(true));
}

void TestNotify::withdrawnBeforeTheServiceAnswers()
{
    DBusNotifier notifier(client());
    QSignalSpy delivered(&notifier, &Notifier::delivered);
    // Withdrawn in the same expression, before the event loop has had a chance to bring any answer
    // from the service.
    notifier.withdraw(notifier.notify(QStringLiteral("Alarm: Tea"), QString()));
    QTest::qWait(300);
    // Either never sent, or sent and taken away at once: none is left on the screen.
    QCOMPARE(m_service->closed.size(), qsizetype(m_service->notices.size()));
    // A notification withdrawn this early must not be reported as delivered, even if it did reach
    // the service.
    QCOMPARE(delivered.size(), 0);

    // And withdrawn after the owner check, while Notify is under way.
    const Notifier::Id id = notifier.notify(QStringLiteral("Alarm: Tea"), QString());
    connect(m_service, &NotificationStandIn::notified, this, [&] { notifier.withdraw(id); });
    QTRY_COMPARE(m_service->notices.size(), size_t(1));
    // The withdrawal comes while the Notify call is still unanswered, so it has to be remembered
    // and carried out with the service's id once that is known.
    QTRY_COMPARE(m_service->closed, QList<uint>{m_service->notices.front().id});
}

void TestNotify::noServiceSendsNothing()
{
    // From here on any logged warning fails the test: a desktop without a notification service has
    // to be handled silently.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    DBusNotifier notifier(client());
    QSignalSpy delivered(&notifier, &Notifier::delivered);
    QElapsedTimer clock;
    clock.start();
    const Notifier::Id id = notifier.notify(QStringLiteral("Alarm: Tea"), QString());
    notifier.withdraw(id);
    // This one is left standing, so both a withdrawn and a pending notification are covered.
    notifier.notify(QStringLiteral("Alarm: Tea"), QString());
    QVERIFY(clock.elapsed() < 100); // nothing waits for the bus
    QTest::qWait(300);
    QVERIFY(m_service->notices.empty());
    QCOMPARE(delivered.size(), 0); // a first-start notice counts as given only once delivered

    // No bus at all.
    DBusNotifier unconnected(QDBusConnection(QStringLiteral("no such connection")));
    // A name that belongs to no open connection gives a disconnected QDBusConnection. Here
    // notify() returns 0 straight away, and passing that 0 to withdraw() has to be harmless.
    QCOMPARE(unconnected.notify(QStringLiteral("Alarm: Tea"), QString()), Notifier::Id(0));
    unconnected.withdraw(0);
}

void TestNotify::popupSendsAndWithdraws()
{
    TeaPopups tea(client());
    PopupPresenter &presenter = tea.presenter;

    // Counted inside the popup's action, to show that the notification goes out while the popup is
    // open and not after it closes.
    size_t whileOpen = 0;
    whenShown([&](TfrmAlarmEvent *popup) {
        (void)QTest::qWaitFor([&] { return !m_service->notices.empty(); }, 5000);
        whileOpen = m_service->notices.size();
        // Reached even if the wait above timed out, since ShowAlarm would not return while the
        // popup stays open. For the same reason results are stored and checked afterwards: a
        // failing QVERIFY in the lambda would leave it before this line.
        popup->done(QDialog::Rejected);
    });
    // The second argument decides whether the desktop is told. previewSendsNothing() passes false
    // and expects no notification.
    presenter.ShowAlarm(0, true);
    QCOMPARE(whileOpen, size_t(1));
    QCOMPARE(m_service->notices.front().summary, QStringLiteral("Alarm: Tea"));
    QCOMPARE(m_service->notices.front().body, QStringLiteral("text of Tea"));
    QTRY_COMPARE(m_service->closed, QList<uint>{m_service->notices.front().id});

    // The remind-again popup tells of itself the same way.
    QueueRemindAgain(tea.state.remindAgain, *tea.state.alarms.at(0), 1);
    whenShown([&](TfrmAlarmEvent *popup) {
        (void)QTest::qWaitFor([&] { return m_service->notices.size() == 2; }, 5000);
        popup->done(QDialog::Rejected);
    });
    presenter.ShowRemindAgain(0, true);
    QCOMPARE(m_service->notices.size(), size_t(2));
    QCOMPARE(m_service->notices.back().summary, QStringLiteral("Alarm: Tea"));
    QTRY_COMPARE(m_service->closed.size(), 2);
}

void TestNotify::choosingTheNotificationBringsThePopupUp()
{
    TeaPopups tea(client());
    PopupPresenter &presenter = tea.presenter;
    // A second window to take the activation away from the popup. Without it the popup might be
    // active all along and the click would prove nothing.
    QWidget elsewhere;
    elsewhere.show();

    // Each flag starts at the value that fails its check, so an action that never ran cannot pass
    // as success.
    bool guardedAtFirst = false, guardedAfter = true, active = false;
    whenShown([&](TfrmAlarmEvent *popup) {
        guardedAtFirst = popup->inputGuard()->active();
        (void)QTest::qWaitFor([&] { return !m_service->notices.empty(); }, 5000);
        elsewhere.activateWindow();
        (void)QTest::qWaitForWindowActive(&elsewhere);
        if (!m_service->notices.empty())
            m_service->click(m_service->notices.front().id);
        // Stored before the guard is read, because the click travels over the bus and the guard is
        // expected to drop only as the popup is brought up.
        active = QTest::qWaitFor([&] { return popup->isActiveWindow(); }, 5000);
        guardedAfter = popup->inputGuard()->active();
        popup->done(QDialog::Rejected);
    });
    presenter.ShowAlarm(0, true);
    QVERIFY(guardedAtFirst);
    QVERIFY(active);
    QVERIFY(!guardedAfter); // the user asked for it: Enter works at once
}

void TestNotify::previewSendsNothing()
{
    TeaPopups tea(client());
    PopupPresenter &presenter = tea.presenter;
    bool guarded = true, refusesFocus = true;
    // Starts at -1, a count that no popup can have, so the comparison fails if the action did not
    // run.
    qsizetype controls = -1;
    whenShown([&](TfrmAlarmEvent *popup) {
        guarded = popup->inputGuard()->active();
        refusesFocus = popup->windowFlags() & Qt::WindowDoesNotAcceptFocus;
        controls = popup->findChildren<QWidget *>().size();
        // Keeps the popup open long enough for a wrongly sent notification to arrive.
        QTest::qWait(300);
        popup->done(QDialog::Rejected);
    });
    presenter.ShowAlarm(0, false);
    QVERIFY(m_service->notices.empty());
    QVERIFY(!guarded); // the user's own request
    QVERIFY(!refusesFocus);
    // A popup on the same state that was never shown gives the expected number of child widgets,
    // so no fixed count needs updating when the dialog changes.
    TfrmAlarmEvent fresh(tea.state, nullptr);
    QCOMPARE(controls, fresh.findChildren<QWidget *>().size()); // none lost on the way
}

// Buttons go only to a service that reports the "actions" capability; elsewhere the
// notification is as it always was.
void TestNotify::buttonsWhereTheServiceShowsThem()
{
    DBusNotifier notifier(client());
    const QList<NotifierAction> buttons{{"remind-again", "Remind me in 5 minutes"},
                                        {"dismiss", "Dismiss"}};
    notifier.notifyWithActions(QStringLiteral("Alarm: Tea"), QString(), buttons);
    QTRY_COMPARE(m_service->notices.size(), size_t(1));
    // The given buttons follow the default pair in their own order, each as key and then label.
    QCOMPARE(m_service->notices.back().actions,
             (QStringList{"default", "Show", "remind-again", "Remind me in 5 minutes", "dismiss",
                          "Dismiss"}));

    // Changed between two calls on the same notifier, which must therefore not go on using the
    // capabilities it met at the first call.
    m_service->capabilities = {QStringLiteral("body")};
    const Notifier::Id plain =
        notifier.notifyWithActions(QStringLiteral("Alarm: Tea"), QString(), buttons);
    QTRY_COMPARE(m_service->notices.size(), size_t(2));
    QCOMPARE(m_service->notices.back().actions, (QStringList{"default", "Show"}));

    // A button reports its key; another notification's is not ours.
    QSignalSpy pressed(&notifier, &Notifier::actionInvoked);
    m_service->press(m_service->notices.back().id + 100, QStringLiteral("dismiss"));
    // This notice was sent without buttons, yet a press under its id is still reported: matching
    // goes by id, not by the actions sent.
    m_service->press(m_service->notices.back().id, QStringLiteral("dismiss"));
    QTRY_COMPARE(pressed.size(), 1);
    QCOMPARE(pressed.at(0).at(0).value<Notifier::Id>(), plain);
    QCOMPARE(pressed.at(0).at(1).toString(), QStringLiteral("dismiss"));
}

// "Remind me in 5 minutes" closes the popup as choosing 5 and Close does, for a due reminder
// and for a remind-again one; "Dismiss" as Close with nothing chosen. Either way the
// notification goes, and a button pressed after the popup has closed does nothing.
void TestNotify::theButtonsCloseThePopup_data()
{
    QTest::addColumn<bool>("again"); // the popup of a remind-again entry
    QTest::addColumn<QString>("key");
    // In the "again" rows -1 means only that the entry is not rearmed; it stays in the queue, as
    // the last check of the test shows.
    QTest::addColumn<int>("minutesLeft"); // of the entry afterwards; -1: none
    QTest::newRow("due, remind me") << false << "remind-again" << 5;
    QTest::newRow("due, dismiss") << false << "dismiss" << -1;
    QTest::newRow("again, remind me") << true << "remind-again" << 5;
    QTest::newRow("again, dismiss") << true << "dismiss" << -1;
}

void TestNotify::theButtonsCloseThePopup()
{
    QFETCH(bool, again);
    QFETCH(QString, key);
    QFETCH(int, minutesLeft);
    DBusNotifier notifier(client());
    AppState state{KeyCollator(QLocale::c())};
    test::FakeSoundPlayer sound;
    test::FakeShell shell;
    PopupPresenter presenter(state, sound, shell, nullptr, RegionalSettings::defaults(), &notifier);
    addAlarm(state.alarms, makeAlarm("Tea", QDate(2001, 3, 15), QTime(10, 30)));
    if (again)
        QueueRemindAgain(state.remindAgain, *state.alarms.at(0), 1);

    // Starts false, so the check after the popup fails if the action never ran.
    bool guarded = false;
    whenShown([&](TfrmAlarmEvent *popup) {
        guarded = popup->inputGuard()->active();
        (void)QTest::qWaitFor([&] { return !m_service->notices.empty(); }, 5000);
        // The press takes effect only after this action returns and the popup's event loop runs
        // on. The timer below is tied to the popup, so it lapses if the popup is destroyed first.
        if (!m_service->notices.empty())
            m_service->press(m_service->notices.front().id, key);
        // Closed by the button, or by the test after a while.
        QTimer::singleShot(5000, popup, [popup] { popup->done(QDialog::Rejected); });
    });
    if (again) {
        const bool rearmed = presenter.ShowRemindAgain(0, true);
        // The return value tells the caller whether the entry was set again: true for
        // "remind-again", false for "dismiss".
        QCOMPARE(rearmed, minutesLeft > 0);
    } else {
        presenter.ShowAlarm(0, true);
    }
    QVERIFY(guarded); // the button works although the popup still ignores keys and clicks
    QTRY_COMPARE(m_service->closed, QList<uint>{m_service->notices.front().id});
    if (minutesLeft < 0 && !again) {
        QCOMPARE(state.remindAgain.Count(), 0);
    } else if (minutesLeft > 0) {
        QCOMPARE(state.remindAgain.Count(), 1);
        // The "again" entry was queued with 1 minute, so finding 5 shows that the button set a new
        // time. A due reminder gets a new entry with the same 5.
        QCOMPARE(state.remindAgain.at(0)->MinutesLeft, minutesLeft);
    }

    // Late: the popup has gone.
    m_service->press(m_service->notices.front().id, QStringLiteral("remind-again"));
    QTest::qWait(100);
    // A due reminder leaves 1 entry after "remind-again" and 0 after "dismiss". An "again" entry
    // leaves 1 either way, since ShowRemindAgain returns false without removing it. The late press
    // must add nothing to these counts.
    QCOMPARE(state.remindAgain.Count(), minutesLeft > 0 || again ? 1 : 0);
}

// The popups are widgets, so the test needs the QApplication that this macro creates.
QTEST_MAIN(TestNotify)

#include "tst_notify.moc"
