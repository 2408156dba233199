// SPDX-License-Identifier: GPL-3.0-or-later
// The failure dialog: what escapes a handler reaches it through the application object, Yes and
// the close box carry on, No ends the program without saving. The application object here is
// the program's own, so failures travel the way they do in the running program.

#include "app/kestrinapplication.h"
#include "app/trayicon.h"
#include "mainwindowharness.h"
#include "scheduler/minutetimer.h"
#include "widgets/messageboxprompter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace kestrin;
using namespace kestrin::test;

// Puts a main window into a harness with recorded popups and answers, makes a presentation or the
// clock throw, and checks what the failure question says and what each answer leads to. A queued
// tick carries the exception from the presenter through the event loop to the application object,
// so these tests depend on the KestrinApplication built in main. The last test leaves the window
// out and drives the real message box from a timer.
Q_DECLARE_METATYPE(kestrin::Prompter::Answer)

namespace {

// The first presentation throws (an int when what is empty), as a failing handler would; the
// ones after it go on as usual.
void throwOnce(RecordingPresenter &presenter, const QString &what)
{
    // The flag lives in the closure, so the lambda must be mutable to remember across calls that
    // it has thrown. The text is captured by value because the closure is called after throwOnce
    // has returned.
    presenter.whileOpen = [what, thrown = false](const RecordingPresenter::Popup &) mutable {
        if (!thrown) {
            thrown = true;
            if (what.isEmpty())
                throw 42;
            throw std::runtime_error(what.toStdString());
        }
        return false;
    };
}

// Makes start-up itself fail: whichever step first asks for the time gets the exception, with no
// tick needed.
class ThrowingClock final : public Clock
{
public:
    QDateTime now() const override { throw std::runtime_error("clock is gone"); }
};

// Delivers a minute the way the event loop does, so what the tick throws goes through notify.
void queueTick(TfrmMain &w, const QDateTime &minute)
{
    // A failed check here returns from this helper only; the calling test is marked as failed but
    // runs on.
    auto *timer = w.findChild<MinuteTimer *>();
    QVERIFY(timer);
    // A direct emit would throw straight into the test function. Queued, the lambda runs once the
    // test spins the event loop, with its own copy of the minute.
    QMetaObject::invokeMethod(
        timer, [timer, minute] { emit timer->minuteDue(minute); }, Qt::QueuedConnection);
}

const QDateTime NineOClock(QDate(2001, 3, 20), QTime(9, 0));

} // namespace

class TestFailure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other tests, so that text depending on the default locale does not vary
    // with the machine.
    void initTestCase() { QLocale::setDefault(pinnedLocale()); }
    void messageHasTheFiveLines();
    void failureInATickAsksAndCarriesOn_data();
    void failureInATickAsksAndCarriesOn();
    void answeringNoEndsWithoutSaving();
    void failureDuringStartupCanEndIt();
    void realDialog_data();
    void realDialog();
};

void TestFailure::messageHasTheFiveLines()
{
    // Lines end in CR LF and the fourth is empty, which makes five lines with the failure's own
    // text as the second.
    QCOMPARE(FailureMessage(QStringLiteral("List index out of bounds (3)")),
             QStringLiteral("The following exception has occured:\r\n"
                            "List index out of bounds (3)\r\n"
                            "Please report this to the author with a short description of what "
                            "you have been doing. Thank you.\r\n"
                            "\r\n"
                            "Continue execution?"));
}

void TestFailure::failureInATickAsksAndCarriesOn_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<Prompter::Answer>("answer");
    QTest::addColumn<QString>("shownAs");
    QTest::newRow("Yes") << QStringLiteral("Disk on fire") << Prompter::Answer::Yes
                         << QStringLiteral("Disk on fire");
    QTest::newRow("close box") << QStringLiteral("Disk on fire") << Prompter::Answer::Closed
                               << QStringLiteral("Disk on fire");
    // The empty text makes throwOnce throw the int 42, which carries no message, so the fixed
    // wording is expected instead.
    QTest::newRow("not a std::exception")
        << QString() << Prompter::Answer::Yes << QStringLiteral("Unknown exception");
}

void TestFailure::failureInATickAsksAndCarriesOn()
{
    QFETCH(QString, what);
    QFETCH(Prompter::Answer, answer);
    QFETCH(QString, shownAs);
    MainWindowHarness h;
    h.writeDescriptions(h.dataDirectory(), {QStringLiteral("Dentist")});
    h.recordPresentations();
    throwOnce(h.presenter, what);
    h.prompter.answers = {answer};
    TfrmMain &w = h.start();
    QSignalSpy finished(&w, &TfrmMain::finished);

    // Both ticks are queued before the loop runs: the first throws and is asked about, and the
    // second must still be delivered afterwards.
    queueTick(w, NineOClock);
    queueTick(w, NineOClock.addDays(1));
    // The one that threw, then the next day's.
    QTRY_COMPARE(h.presenter.shown.size(), 2);

    QCOMPARE(h.prompter.calls.size(), size_t(1));
    QCOMPARE(h.prompter.calls[0].kind, QStringLiteral("failure"));
    QCOMPARE(h.prompter.calls[0].text, FailureMessage(shownAs));
    QCOMPARE(finished.count(), 0);
    QVERIFY(!w.endRequested());
    // The popup that threw counts as shown too, hence the same name twice.
    QCOMPARE(h.presenter.shown, (QStringList{"Dentist", "Dentist"}));
}

void TestFailure::answeringNoEndsWithoutSaving()
{
    MainWindowHarness h;
    const QString dir = h.dataDirectory();
    h.writeDescriptions(dir, {QStringLiteral("Dentist"), QStringLiteral("Taxes")});
    h.recordPresentations();
    throwOnce(h.presenter, QStringLiteral("Disk on fire"));
    h.prompter.answers = {Prompter::Answer::No};
    TfrmMain &w = h.start();
    QSignalSpy finished(&w, &TfrmMain::finished);
    // A check box cleared since the last save.
    w.state().alarms.edit(1)->Enabled = false;

    // Presenting the first reminder throws, and No must then lead to one finished signal carrying
    // the failure exit code.
    queueTick(w, NineOClock);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), EXIT_FAILURE);
    QVERIFY(w.endRequested());
    QVERIFY(!w.tray().isPresent());

    // Nothing runs or saves any more, not even the close that follows.
    queueTick(w, NineOClock.addDays(1));
    // Delivers the queued tick; without this the next check would pass merely because the tick had
    // not run yet.
    QCoreApplication::processEvents();
    QCOMPARE(h.presenter.shown, QStringList{"Dentist"}); // only the one that threw
    w.close();
    w.sessionEnding();
    TAlarmList onDisk;
    QCOMPARE(h.readFile(dir, onDisk).status, LoadStatus::Loaded);
    QVERIFY2(onDisk.at(1)->Enabled, "the change since the last save is lost, as asked");
    // Closing and the session's end must not announce the end a second time.
    QCOMPARE(finished.count(), 1);
}

void TestFailure::failureDuringStartupCanEndIt()
{
    MainWindowHarness h;
    ThrowingClock clock;
    // Has to be set before start, since the failure is meant to happen inside it.
    h.services.clock = &clock;
    h.prompter.answers = {Prompter::Answer::No};

    TfrmMain &w = h.start();

    QCOMPARE(h.prompter.calls.size(), size_t(1));
    QCOMPARE(h.prompter.calls[0].text, FailureMessage(QStringLiteral("clock is gone")));
    QVERIFY(w.endRequested());
    // Read from the window, because start hands it over only after the end was requested, too late
    // to attach a signal spy.
    QCOMPARE(w.exitCode(), EXIT_FAILURE);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.tray().isPresent());
    QVERIFY(!QFile::exists(h.dataFile(h.dataDirectory())));
}

void TestFailure::realDialog_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<Prompter::Answer>("answer");
    QTest::newRow("Enter") << QStringLiteral("enter") << Prompter::Answer::Yes;
    // Esc counts as No and ends the program, whereas the close box gives Closed, which carries on
    // like Yes.
    QTest::newRow("Esc") << QStringLiteral("esc") << Prompter::Answer::No;
    QTest::newRow("Yes") << QStringLiteral("yes") << Prompter::Answer::Yes;
    QTest::newRow("No") << QStringLiteral("no") << Prompter::Answer::No;
    QTest::newRow("close box") << QStringLiteral("close") << Prompter::Answer::Closed;
}

void TestFailure::realDialog()
{
    QFETCH(QString, action);
    QFETCH(Prompter::Answer, answer);
    MessageBoxPrompter prompter;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    bool driven = false;

    // Set up before the call to failure, which blocks until the box is closed; the timer fires
    // inside that wait, so the locals captured by reference are still alive.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        driven = true;
        // Everything is copied out while the box is open, as the action below ends it.
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        if (box->defaultButton())
            defaultButton = box->defaultButton()->text();
        if (action == QLatin1String("enter"))
            QTest::keyClick(box, Qt::Key_Return);
        else if (action == QLatin1String("esc"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (action == QLatin1String("yes"))
            box->button(QMessageBox::Yes)->click();
        else if (action == QLatin1String("no"))
            box->button(QMessageBox::No)->click();
        else
            box->close();
        // Whatever went wrong, the box must not stay open and hang the test.
        QTimer::singleShot(500, box, [box] { box->done(0); });
    });
    const Prompter::Answer got =
        prompter.failure(nullptr, FailureMessage(QStringLiteral("Disk on fire")));

    // Checked first: if no box was found, the values compared below were never filled in.
    QVERIFY(driven);
    QCOMPARE(got, answer);
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(icon, QMessageBox::Critical);
    // Sorted so that the button order of the platform's style does not matter.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("&No"), QStringLiteral("&Yes")}));
    QCOMPARE(defaultButton, QStringLiteral("&Yes"));
    // Shown as five lines, with no carriage return left to show as a stray mark.
    QVERIFY(!text.contains(u'\r'));
    // The message comes in with CR LF, so the prompter has to turn each pair into a single line
    // feed: four breaks, five lines.
    QCOMPARE(text.split(u'\n').size(), 5);
    QCOMPARE(text.split(u'\n').at(1), QStringLiteral("Disk on fire"));
}

// Written out because QTEST_MAIN would create a plain application object, and exceptions from
// handlers would not reach the failure question.
int main(int argc, char **argv)
{
    KestrinApplication app(argc, argv);
    TestFailure test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failure.moc"
