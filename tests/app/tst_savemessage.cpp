// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's word on saves that fail part of the way (a read-only folder, a full disk, a
// file that may not grow): the user hears of the failure once per run of failures, not at every
// change or every minute, and the old data file stays as it was.

#include "failingfolder.h"
#include "mainwindowharness.h"
#include "testsupport.h"

#include <QTest>
#include <algorithm>

using namespace kestrin;
using namespace kestrin::test;

class TestSaveMessage : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(pinnedLocale()); }

    // The main window tells the user once per run of failures, in an error box, whatever the
    // number of changes that fail in a row.
    void mainWindowReportsTheFailureOnce_data() { addFailureRows(); }
    void mainWindowReportsTheFailureOnce()
    {
        QFETCH(Failure, failure);
        QFETCH(int, textLength);
        MainWindowHarness harness;
        const QString folder = harness.dataDirectory();
        FailingFolder failing(folder, failure);
        if (!failing.skipReason().isEmpty())
            QSKIP(qPrintable(failing.skipReason()));
        harness.writeDescriptions(folder, {QStringLiteral("Dentist"), QStringLiteral("Meeting")});
        TfrmMain &window = harness.start();
        QCOMPARE(window.state().alarms.Count(), 2);
        const QString path = harness.dataFile(folder);
        const QByteArray oldBytes = readAll(path);
        auto errors = [&] {
            return std::count_if(
                harness.prompter.calls.begin(), harness.prompter.calls.end(),
                [](const FakePrompter::Call &c) { return c.kind == QLatin1String("error"); });
        };
        QCOMPARE(errors(), 0);

        QVERIFY(failing.fail(oldBytes.size() + 100));
        for (int change = 0; change < 3; ++change) {
            addAlarm(window.state().alarms, bigAlarm(textLength));
            window.saveAndRefresh();
        }
        failing.restore();
        QCOMPARE(errors(), 1);
        const FakePrompter::Call &call = harness.prompter.calls.back();
        QVERIFY2(call.text.contains(path), qPrintable(call.text));
        QCOMPARE(readAll(path), oldBytes);
        // The calendar file beside it was written at start-up, while the folder still took it.
        QCOMPARE(failing.strayFiles({QLatin1String(ReminderStore::FileName),
                                     QLatin1String(CalendarSideFile::FileName)}),
                 QStringList());

        // Saving works again: nothing to say. Then it fails again: said once more.
        window.saveAndRefresh();
        QCOMPARE(errors(), 1);
        QVERIFY(failing.fail(readAll(path).size() + 100));
        addAlarm(window.state().alarms, bigAlarm(textLength));
        window.saveAndRefresh();
        failing.restore();
        QCOMPARE(errors(), 2);
        window.close();
    }
};

QTEST_MAIN(TestSaveMessage)
#include "tst_savemessage.moc"
