// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/kestrinapplication.h"
#include "app/savemessage.h"
#include "mainwindowharness.h"
#include "modal.h"
#include "reminders.h"
#include "scheduler/obsoletesweep.h"
#include "store/alarminfo.h"
#include "store/settings.h"
#include "widgets/messageboxprompter.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kestrin;
using test::MainWindowHarness;

namespace {

// Runs action on the message box once it is open, then closes it whatever action did, so that a
// failed check never leaves the test waiting.
void whenBoxShown(std::function<void(QMessageBox *)> action)
{
    test::whenModalShown<QMessageBox>(
        [action = std::move(action)](QMessageBox *box) {
            action(box);
            QTimer::singleShot(2000, box, [box] { box->done(0); });
        },
        nullptr);
}

QRect screenRect()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Where a box was on the screen, and what it said.
struct ShownBox
{
    QRect frame;
    QString text;
    QByteArray where() const
    {
        return QStringLiteral("box %1x%2 at %3,%4 on a screen of %5x%6")
            .arg(frame.width())
            .arg(frame.height())
            .arg(frame.x())
            .arg(frame.y())
            .arg(screenRect().width())
            .arg(screenRect().height())
            .toUtf8();
    }
};

// The box that ask opens, answered with the button given.
ShownBox showBox(QMessageBox::StandardButton answer, const std::function<void()> &ask)
{
    ShownBox shown;
    whenBoxShown([&](QMessageBox *box) {
        shown.frame = box->frameGeometry();
        // As it is seen and heard: the places where a word may break are neither.
        shown.text = box->text().remove(QChar(0x200B));
        box->button(answer)->click();
    });
    ask();
    return shown;
}

TAlarmInfo reminder(const QString &description)
{
    return test::makeReminder(
        {.description = description, .noEndDate = false, .popupText = QStringLiteral("text")});
}

} // namespace

class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    void reasonsReadMidSentence_data();
    void reasonsReadMidSentence();
    void saveFailureByCase_data();
    void saveFailureByCase();
    void startupFailureLeavesTheChangeItsMessage();
    void longTextsFitTheScreen_data();
    void longTextsFitTheScreen();
    void longestDescriptionShowsWhole_data();
    void longestDescriptionShowsWhole();
    void centredOverAHiddenWindow();
    void questionsIgnoreInputAtFirst();
};

void TestMessages::reasonsReadMidSentence_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("readable");
    QTest::newRow("system text") << "Permission denied"
                                 << "permission denied";
    QTest::newRow("after a colon") << "the damaged file could not be kept: No space left on device"
                                   << "the damaged file could not be kept: no space left on device";
    QTest::newRow("full stop") << "Disk quota exceeded."
                               << "disk quota exceeded";
    QTest::newRow("acronym stays") << "NFS server not responding"
                                   << "NFS server not responding";
    QTest::newRow("path stays") << "/home/me: Is a directory"
                                << "/home/me: is a directory";
}

void TestMessages::reasonsReadMidSentence()
{
    QFETCH(QString, reason);
    QFETCH(QString, readable);
    QCOMPARE(readableReason(reason), readable);
}

// The message says what became of the change: a file that is still there brings the old list
// back; without one, the list lives on in memory only.
void TestMessages::saveFailureByCase_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("startUp");
    QTest::addColumn<QString>("message");
    const QString head = QStringLiteral(
        "Kestrin could not save your reminders to /data/kestrin.dat: permission denied.");
    QTest::newRow("change, file there")
        << true << false
        << head + " The change is not kept: nothing was written, and the file still holds the "
                  "list as it was before.";
    QTest::newRow("start-up, file there")
        << true << true
        << head + " Nothing was written: the file still holds the list as it was before.";
    QTest::newRow("change, no file")
        << false << false
        << head + " No file was written: the list is kept in memory until the program ends.";
    QTest::newRow("start-up, no file")
        << false << true
        << head + " No file was written: the list is kept in memory until the program ends.";
}

void TestMessages::saveFailureByCase()
{
    QFETCH(bool, fileExists);
    QFETCH(bool, startUp);
    QFETCH(QString, message);
    QCOMPARE(SaveFailureMessage(QStringLiteral("/data/kestrin.dat"),
                                QStringLiteral("Permission denied"), fileExists,
                                startUp ? SaveMoment::StartUp : SaveMoment::Change),
             message);
}

// The real window picks the case from what is on disk, and a failure at start-up does not use
// up the message of the first change that fails.
void TestMessages::startupFailureLeavesTheChangeItsMessage()
{
    {
        // Start-up saves only what it changed: here the catch-up of the minutes since the last
        // run deletes "gone", a Once reminder that deletes itself.
        MainWindowHarness f(MainWindowHarness::NoSweep);
        const QDateTime now = f.clock.now();
        f.writeFile({reminder(QStringLiteral("alpha")),
                     test::makeReminder({.description = QStringLiteral("gone"),
                                         .at = now.time().addSecs(-300),
                                         .start = now.date(),
                                         .deleteAfterLast = true})});
        Settings(f.registry).writeLastCheck(now.addSecs(-600));
        const QString file = f.dataDirectory() + QStringLiteral("kestrin.dat");
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        TfrmMain &frm = f.start();
        QCOMPARE(f.prompter.calls.size(), size_t(1));
        QVERIFY2(f.prompter.calls[0].text.endsWith(
                     "Nothing was written: the file still holds the list as it was before."),
                 qPrintable(f.prompter.calls[0].text));
        QCOMPARE(f.prompter.calls[0].text.count(file), 1);
        addAlarm(frm.state().alarms, std::make_unique<TAlarmInfo>(reminder("bravo")));
        frm.saveAndRefresh();
        QCOMPARE(f.prompter.calls.size(), size_t(2));
        QVERIFY(f.prompter.calls[1].text.contains(QStringLiteral("The change is not kept")));
        QCOMPARE(frm.state().alarms.Count(), 2); // what the file still holds
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    }
    {
        MainWindowHarness f(MainWindowHarness::NoSweep);
        TfrmMain &frm = f.start();
        QVERIFY(f.prompter.calls.empty());
        QVERIFY(QDir(f.dataDirectory()).removeRecursively());
        addAlarm(frm.state().alarms, std::make_unique<TAlarmInfo>(reminder("bravo")));
        frm.saveAndRefresh();
        QCOMPARE(f.prompter.calls.size(), size_t(1));
        QVERIFY2(f.prompter.calls[0].text.endsWith(
                     "No file was written: the list is kept in memory until the program ends."),
                 qPrintable(f.prompter.calls[0].text));
        QCOMPARE(frm.state().alarms.Count(), 1); // kept, as the message says
    }
}

void TestMessages::longTextsFitTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    const QString path = QStringLiteral("/start-of-path/") +
                         QString(1024 * 1024, QLatin1Char('x')) + QStringLiteral("/kestrin.dat");
    QTest::newRow("1 MB path")
        << QStringLiteral("Kestrin could not save your reminders to %1: no such file.").arg(path)
        << QStringLiteral("Kestrin could not save your reminders to /start-of-path/xxx")
        << QStringLiteral("/kestrin.dat: no such file.");
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
        lines << QStringLiteral("line %1 of a long text with words that wrap").arg(i);
    QTest::newRow("20000 lines") << lines.join(u'\n') << lines.first() << lines.last();
    QTest::newRow("one line of words")
        << QString(QStringLiteral("words ")).repeated(50000) + QStringLiteral("end")
        << QStringLiteral("words words") << QStringLiteral("words end");
}

void TestMessages::longTextsFitTheScreen()
{
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QString, end);
    MessageBoxPrompter prompter;
    const ShownBox box = showBox(QMessageBox::Ok, [&] { prompter.error(nullptr, text); });
    QVERIFY(box.frame.isValid());
    QVERIFY2(screenRect().contains(box.frame), box.where().constData());
    QVERIFY2(box.text.startsWith(start), qPrintable(box.text.left(200)));
    QVERIFY2(box.text.endsWith(end), qPrintable(box.text.right(200)));
    QVERIFY(box.text.contains(QChar(0x2026)));
}

// The questions that name a reminder show its description whole, also the longest one allowed
// and one without a space to wrap at: on a screen of 800x600 the box still fits.
void TestMessages::longestDescriptionShowsWhole_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("wide letters, no space") << QString(MaxDescriptionLength, QLatin1Char('M'));
    QTest::newRow("widest letters, no space") << QString(MaxDescriptionLength, QLatin1Char('W'));
    QTest::newRow("a path") << QStringLiteral("/home/someone/Documents/Taxes/2026/scans-for-"
                                              "May.pdf");
    QTest::newRow("words") << QStringLiteral("Call the garage about the winter tyres before "
                                             "the first snow!!");
}

void TestMessages::longestDescriptionShowsWhole()
{
    QFETCH(QString, description);
    QVERIFY(description.size() <= MaxDescriptionLength);
    QCOMPARE(screenRect().size(), QSize(800, 600));
    const QString questions[] = {
        ObsoleteQuestion(description),
        QStringLiteral("Are you sure you want to delete alarm: \r\n\"%1\"").arg(description),
    };
    for (const QString &question : questions) {
        MessageBoxPrompter prompter;
        const ShownBox box =
            showBox(QMessageBox::No, [&] { prompter.warningYesNo(nullptr, question); });
        QVERIFY2(box.text.contains(description), qPrintable(box.text));
        QVERIFY2(screenRect().contains(box.frame), box.where().constData());
    }
}

// Over the main window hidden in the tray (or none) the box opens in the middle of the screen
// that has the pointer, not at its top left.
void TestMessages::centredOverAHiddenWindow()
{
    QWidget hidden;
    hidden.resize(600, 400);
    QCursor::setPos(screenRect().center() + QPoint(100, 50));
    for (QWidget *parent : {static_cast<QWidget *>(nullptr), &hidden}) {
        MessageBoxPrompter prompter;
        QPoint centre;
        whenBoxShown([&](QMessageBox *box) {
            centre = box->frameGeometry().center();
            box->button(QMessageBox::Ok)->click();
        });
        prompter.message(parent, QStringLiteral("File kestrin.dat is bad or invalid!"));
        QVERIFY2(
            (centre - screenRect().center()).manhattanLength() <= 4,
            qPrintable(QStringLiteral("box centred at %1,%2").arg(centre.x()).arg(centre.y())));
    }
}

// The questions at start-up come during log-on, while the user types elsewhere: they come up
// without the keyboard, and for 1.5 s Enter, Esc and clicks do not answer them.
void TestMessages::questionsIgnoreInputAtFirst()
{
    qint64 now = 0;
    MessageBoxPrompter prompter([&now] { return now; });
    bool quiet = false, openAfterKeys = false;
    whenBoxShown([&](QMessageBox *box) {
        quiet = box->testAttribute(Qt::WA_ShowWithoutActivating) &&
                (box->windowFlags() & Qt::WindowStaysOnTopHint);
        now = 1499;
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Escape);
        // Nor does the click make No the button that Enter presses afterwards.
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        openAfterKeys = box->isVisible();
        now = 1500;
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(prompter.confirm(nullptr, QStringLiteral("Delete it?")), Prompter::Answer::Yes);
    QVERIFY(quiet);
    QVERIFY(openAfterKeys);
}

int main(int argc, char **argv)
{
    // The smallest screen the program is made for: 800x600 (the offscreen platform's own is
    // 800x800).
    QTemporaryDir screens;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString config = screens.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800,
                           "height": 600, "logicalDpi": 96}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }
    KestrinApplication app(argc, argv);
    TestMessages test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messages.moc"
