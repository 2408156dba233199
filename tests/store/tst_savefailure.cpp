// SPDX-License-Identifier: GPL-3.0-or-later
// Saves that fail part of the way: a read-only folder, a full disk, a file that may not grow.
// The old data file must stay as it was, nothing half-written may be left beside it, and the
// user hears of the failure once, not at every change or every minute.

#include "../app/startupharness.h"
#include "failingfolder.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A reminder that makes the file grow past its old size. A small file is written in one go
// from the file's write buffer when the save completes; a large one goes out while it is
// written: the failure shows at different steps.
std::unique_ptr<TAlarmInfo> bigAlarm(int textLength)
{
    auto a = makeAlarm(QStringLiteral("Long letter"));
    a->PopupText = QString(textLength, QLatin1Char('x'));
    return a;
}

void addFailureRows()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("textLength");
    for (const int length : {1000, 20000}) {
        const QByteArray size = length < 16384 ? " (small file)" : " (large file)";
        QTest::newRow("read-only folder" + size) << Failure::ReadOnlyFolder << length;
        QTest::newRow("full disk" + size) << Failure::FullDisk << length;
        QTest::newRow("file size limit" + size) << Failure::SizeLimit << length;
    }
}

} // namespace

class TestSaveFailure : public QObject
{
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(pinnedLocale()); }

    void failedSaveKeepsTheOldFile_data() { addFailureRows(); }
    void failedSaveKeepsTheOldFile()
    {
        QFETCH(Failure, failure);
        QFETCH(int, textLength);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/data");
        FailingFolder failing(folder, failure);
        if (!failing.skipReason().isEmpty())
            QSKIP(qPrintable(failing.skipReason()));

        ReminderStore store(folder, pinnedFormat());
        TAlarmList list;
        addAlarm(list, makeAlarm(QStringLiteral("Dentist")));
        addAlarm(list, makeAlarm(QStringLiteral("Meeting")));
        QVERIFY(store.SaveAlarms(list).ok);
        const QByteArray oldBytes = readAll(store.filePath());
        QVERIFY(!oldBytes.isEmpty());

        QVERIFY(failing.fail(oldBytes.size() + 100));
        addAlarm(list, bigAlarm(textLength));
        const SaveOutcome first = store.SaveAlarms(list);
        const SaveOutcome second = store.SaveAlarms(list);
        failing.restore();

        QVERIFY(!first.ok);
        QVERIFY2(!first.error.isEmpty(), "a failed save says why");
        QVERIFY(first.reportNow);
        QVERIFY(!second.ok);
        QVERIFY2(!second.reportNow, "the same failure again is not reported again");
        QCOMPARE(readAll(store.filePath()), oldBytes);
        QCOMPARE(failing.strayFiles({QLatin1String(ReminderStore::FileName)}), QStringList());
        TAlarmList back;
        QCOMPARE(store.LoadAlarms(back).status, LoadStatus::Loaded);
        QCOMPARE(back.Count(), 2);

        // Once a save has worked again, the next failure is news again.
        QVERIFY(store.SaveAlarms(list).ok);
        const QByteArray newBytes = readAll(store.filePath());
        QVERIFY(failing.fail(newBytes.size() - 100));
        addAlarm(list, makeAlarm(QStringLiteral("Zoo")));
        list.at(list.Find(QStringLiteral("Long letter")))->PopupText += QStringLiteral("more");
        const SaveOutcome again = store.SaveAlarms(list);
        failing.restore();
        QVERIFY(!again.ok);
        QVERIFY(again.reportNow);
        QCOMPARE(readAll(store.filePath()), newBytes);
    }

    // A damaged file that cannot be kept aside (the folder takes no new file) is not replaced:
    // the save refuses, nothing of the file is held for it, and the first save once the folder
    // takes files again keeps it, then writes; the load after that save tells where it went.
    void damagedFileIsKeptBeforeItIsReplaced()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/data");
        FailingFolder failing(folder, Failure::ReadOnlyFolder);
        if (!failing.skipReason().isEmpty())
            QSKIP(qPrintable(failing.skipReason()));
        ReminderStore store(folder, pinnedFormat());
        TAlarmList list;
        addAlarm(list, makeAlarm(QStringLiteral("Dentist")));
        addAlarm(list, makeAlarm(QStringLiteral("Meeting")));
        const QByteArray damaged = SerializeAlarms(list, pinnedFormat()).chopped(1);
        writeAll(store.filePath(), damaged);

        QVERIFY(failing.fail(0));
        TAlarmList loaded;
        const LoadOutcome outcome = store.LoadAlarms(loaded);
        QCOMPARE(outcome.status, LoadStatus::EndedEarly);
        QCOMPARE(loaded.Count(), 2);
        QVERIFY(outcome.keptAs.isEmpty());
        QVERIFY(!outcome.keepError.isEmpty());
        QVERIFY(outcome.reportNow);
        const SaveOutcome refused = store.SaveAlarms(loaded);
        QVERIFY(!refused.ok);
        // The message around the reason names the file.
        QVERIFY2(refused.error.startsWith(QLatin1String("the damaged file could not be kept: ")),
                 qPrintable(refused.error));
        QVERIFY2(!store.LoadAlarms(loaded).reportNow, "said once, not at every reload");
        failing.restore();
        QCOMPARE(readAll(store.filePath()), damaged);
        QCOMPARE(failing.strayFiles({QLatin1String(ReminderStore::FileName)}), QStringList());

        QVERIFY(store.SaveAlarms(loaded).ok);
        const QStringList kept = failing.strayFiles({QLatin1String(ReminderStore::FileName)});
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept[0].startsWith(QLatin1String("kestrin.dat.damaged-")), qPrintable(kept[0]));
        QCOMPARE(readAll(folder + u'/' + kept[0]), damaged);
        TAlarmList back;
        const LoadOutcome after = store.LoadAlarms(back);
        QCOMPARE(after.status, LoadStatus::Loaded);
        QCOMPARE(back.Count(), 2);
        QCOMPARE(after.keptAs, folder + u'/' + kept[0]);
        QVERIFY(after.reportNow);
        QVERIFY(!store.LoadAlarms(back).reportNow);
    }

    // The main window tells the user once per run of failures, in an error box, whatever the
    // number of changes that fail in a row.
    void mainWindowReportsTheFailureOnce_data() { addFailureRows(); }
    void mainWindowReportsTheFailureOnce()
    {
        QFETCH(Failure, failure);
        QFETCH(int, textLength);
        StartupHarness harness;
        const QString folder = harness.defaultDataDirectory();
        FailingFolder failing(folder, failure);
        if (!failing.skipReason().isEmpty())
            QSKIP(qPrintable(failing.skipReason()));
        harness.writeDataFile(folder, {QStringLiteral("Dentist"), QStringLiteral("Meeting")});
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
            window.SaveAndRefresh();
        }
        failing.restore();
        QCOMPARE(errors(), 1);
        const FakePrompter::Call &call = harness.prompter.calls.back();
        QVERIFY2(call.text.contains(path), qPrintable(call.text));
        QCOMPARE(readAll(path), oldBytes);
        QCOMPARE(failing.strayFiles({QLatin1String(ReminderStore::FileName)}), QStringList());

        // Saving works again: nothing to say. Then it fails again: said once more.
        window.SaveAndRefresh();
        QCOMPARE(errors(), 1);
        QVERIFY(failing.fail(readAll(path).size() + 100));
        addAlarm(window.state().alarms, bigAlarm(textLength));
        window.SaveAndRefresh();
        failing.restore();
        QCOMPARE(errors(), 2);
        window.close();
    }
};

QTEST_MAIN(TestSaveFailure)
#include "tst_savefailure.moc"
