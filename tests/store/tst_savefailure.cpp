// SPDX-License-Identifier: GPL-3.0-or-later
// Saves that fail part of the way: a read-only folder, a full disk, a file that may not grow.
// The old data file must stay as it was, nothing half-written may be left beside it, and the
// failure is to be reported once, not at every change or every minute.

#include "failingfolder.h"
#include "reminders.h"
#include "store/reminderstore.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;
using namespace kestrin::test;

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
        addAlarm(list, dailyAtNine(QStringLiteral("Dentist")));
        addAlarm(list, dailyAtNine(QStringLiteral("Meeting")));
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
        addAlarm(list, dailyAtNine(QStringLiteral("Zoo")));
        list.edit(list.Find(QStringLiteral("Long letter")))->PopupText += QStringLiteral("more");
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
        addAlarm(list, dailyAtNine(QStringLiteral("Dentist")));
        addAlarm(list, dailyAtNine(QStringLiteral("Meeting")));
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
};

QTEST_MAIN(TestSaveFailure)
#include "tst_savefailure.moc"
