// SPDX-License-Identifier: GPL-3.0-or-later
// A save cut off at any moment (the process killed, the machine losing power) must leave a data
// file that loads whole: the list before the save or the list after it, never a mix or a cut.
// The test runs itself as a child that saves two lists in turn, and kills it at random moments.

#include "store/reminderstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace kestrin;

namespace {

const char *const SaveLoopArgument = "--save-loop";
const char *const KeepLoopArgument = "--keep-loop";

DataFileFormat pinnedFormat()
{
    DataFileFormat format;
    format.regional = RegionalSettings::defaults();
    format.codePage = CodePage::Cp1252;
    format.currentYear = 2001;
    return format;
}

// Two lists of different lengths and contents, so a file holding parts of both, or the start of
// either, is told apart from each of them.
void fillList(TAlarmList &list, bool second)
{
    const int count = second ? 700 : 300;
    for (int i = 0; i < count; ++i) {
        auto a = std::make_unique<TAlarmInfo>();
        a->Description = QStringLiteral("%1 reminder %2")
                             .arg(second ? QStringLiteral("New") : QStringLiteral("Old"))
                             .arg(i, 4, 10, QLatin1Char('0'));
        a->AlarmTime = timeToValue(QTime(i % 24, i % 60));
        a->StartDate = dateToValue(QDate(2001, 1, 1).addDays(i));
        a->Frequency = i % FrequencyCount;
        a->Forever = i % 2 == 0;
        a->UntilDate = a->StartDate + 30;
        a->PopupText = QString(40 + i % 300, second ? QLatin1Char('n') : QLatin1Char('o'));
        a->Enabled = true;
        addAlarm(list, std::move(a));
    }
}

QByteArray listBytes(bool second)
{
    TAlarmList list{KeyCollator(QLocale(QLocale::English, QLocale::UnitedStates))};
    fillList(list, second);
    return SerializeAlarms(list, pinnedFormat());
}

// The child: saves the two lists in turn until it is killed; says "saved" after each save.
int saveLoop(const QString &directory)
{
    TAlarmList lists[2] = {TAlarmList{KeyCollator(QLocale(QLocale::English))},
                           TAlarmList{KeyCollator(QLocale(QLocale::English))}};
    fillList(lists[0], false);
    fillList(lists[1], true);
    ReminderStore store(directory, pinnedFormat());
    for (unsigned n = 0;; ++n) {
        if (!store.SaveAlarms(lists[n % 2 == 0 ? 1 : 0]).ok)
            return 1;
        std::printf("saved\n");
        std::fflush(stdout);
    }
}

// Damaged file number n: a list cut before its end tag, then the number and 2 MB that a copy
// takes a while to write, so that kills land inside copies.
QByteArray damagedBytes(int n)
{
    return listBytes(false).chopped(1) + QByteArray::number(n).rightJustified(8, '0') +
           QByteArray(2 * 1024 * 1024, char('a' + n % 26));
}

// The number a copy of a damaged file claims to be; -1 for none.
int damagedNumber(const QByteArray &bytes)
{
    const qsizetype at = listBytes(false).size() - 1;
    bool ok = false;
    const int n = bytes.mid(at, 8).toInt(&ok);
    return ok ? n : -1;
}

// The child: puts one damaged file after another in place of the data file and loads it, so
// each is copied aside; says "kept" after each.
int keepLoop(const QString &directory)
{
    ReminderStore store(directory, pinnedFormat());
    for (int n = 0;; ++n) {
        {
            QFile file(store.filePath());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(damagedBytes(n)) < 0)
                return 1;
        }
        TAlarmList list{KeyCollator(QLocale(QLocale::English))};
        if (store.LoadAlarms(list).status != LoadStatus::EndedEarly)
            return 1;
        std::printf("kept\n");
        std::fflush(stdout);
    }
}

// Waits for the child's next line, which must be word.
bool nextLine(QProcess &child, const QByteArray &word)
{
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(30000))
            return false;
    }
    return child.readLine().trimmed() == word;
}

bool nextSave(QProcess &child)
{
    return nextLine(child, "saved");
}

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT

private slots:
    void killedSavesLeaveTheOldOrTheNewList()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray oldBytes = listBytes(false);
        const QByteArray newBytes = listBytes(true);
        ReminderStore store(dir.path(), pinnedFormat());
        {
            QFile file(store.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(oldBytes), oldBytes.size());
        }

        constexpr int Rounds = 100;
        int sawOld = 0, sawNew = 0;
        qint64 saveMicroseconds = 0;
        for (int round = 0; round < Rounds; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(SaveLoopArgument), dir.path()});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            // Once the child has replaced the file at least once, anywhere within the next few
            // saves: inside a write, between write and rename, or between two saves. How long
            // a save takes (much longer under the sanitizers) is measured in the first round.
            QVERIFY2(nextSave(child), "the child did not save");
            if (saveMicroseconds == 0) {
                QElapsedTimer timer;
                timer.start();
                QVERIFY(nextSave(child));
                saveMicroseconds = std::max<qint64>(1, timer.nsecsElapsed() / 1000);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(
                QRandomGenerator::global()->bounded(3 * saveMicroseconds)));
            QCOMPARE(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            QFile file(store.filePath());
            QVERIFY2(file.open(QIODevice::ReadOnly),
                     qPrintable(QStringLiteral("round %1: no data file").arg(round)));
            const QByteArray bytes = file.readAll();
            if (bytes == oldBytes) {
                ++sawOld;
            } else if (bytes == newBytes) {
                ++sawNew;
            } else {
                TAlarmList list;
                const LoadOutcome outcome = ParseAlarms(bytes, list, pinnedFormat());
                QFAIL(qPrintable(QStringLiteral("round %1: the file holds %2 bytes, neither list "
                                                "(%3 reminders read, %4)")
                                     .arg(round)
                                     .arg(bytes.size())
                                     .arg(list.Count())
                                     .arg(outcome.detail)));
            }
            // And the store reads it whole.
            TAlarmList loaded;
            QCOMPARE(store.LoadAlarms(loaded).status, LoadStatus::Loaded);
            QVERIFY(loaded.Count() == 300 || loaded.Count() == 700);
        }
        // What a killed save leaves behind is its unfinished temporary file, never a damaged
        // data file: nothing was copied aside as damaged.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        QVERIFY(left.filter(QStringLiteral(".damaged-")).isEmpty());
        qInfo("%d kills: old list %d times, new list %d times; %d unfinished temporary files "
              "left; a save takes %lld us",
              Rounds, sawOld, sawNew, int(left.size() - 1), saveMicroseconds);
        // Kills that always landed between the same two saves would prove little.
        QVERIFY(sawOld > 0);
        QVERIFY(sawNew > 0);
    }

    // A copy of a damaged file cut off at any moment is never found under a copy's name: each
    // file named as a copy holds the whole damaged file it was made from.
    void killedCopiesLeaveNoCopyOrAWholeOne()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        constexpr int Rounds = 30;
        int whole = 0, unfinished = 0;
        qint64 keepMicroseconds = 0;
        for (int round = 0; round < Rounds; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(KeepLoopArgument), dir.path()});
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            QVERIFY2(nextLine(child, "kept"), "the child kept no copy");
            if (keepMicroseconds == 0) {
                QElapsedTimer timer;
                timer.start();
                QVERIFY(nextLine(child, "kept"));
                keepMicroseconds = std::max<qint64>(1, timer.nsecsElapsed() / 1000);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(
                QRandomGenerator::global()->bounded(2 * keepMicroseconds)));
            QCOMPARE(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
            QVERIFY(child.waitForFinished(10000));

            QDir folder(dir.path());
            for (const QString &name :
                 folder.entryList({QStringLiteral("kestrin.dat.damaged-*")}, QDir::Files)) {
                const QByteArray bytes = readAll(folder.filePath(name));
                const int n = damagedNumber(bytes);
                QVERIFY2(n >= 0 && bytes == damagedBytes(n),
                         qPrintable(QStringLiteral("round %1: %2 holds %3 bytes, no whole copy")
                                        .arg(round)
                                        .arg(name)
                                        .arg(bytes.size())));
                ++whole;
                QVERIFY(folder.remove(name));
            }
            for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
                if (name.startsWith(QLatin1Char('.'))) {
                    ++unfinished;
                    QVERIFY(folder.remove(name));
                }
            }
        }
        qInfo("%d kills: %d whole copies, %d unfinished ones under a temporary name; a copy "
              "takes %lld us",
              Rounds, whole, unfinished, keepMicroseconds);
        QVERIFY(whole > 0);
    }

private:
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], SaveLoopArgument) == 0)
        return saveLoop(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], KeepLoopArgument) == 0)
        return keepLoop(QString::fromLocal8Bit(argv[2]));
    TestCrashSafety test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashsafety.moc"
