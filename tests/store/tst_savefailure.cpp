// Saves that fail part of the way: a read-only folder, a full disk, a file that may not grow.
// The old data file must stay as it was, nothing half-written may be left beside it, and the
// user hears of the failure once, not at every change or every minute.

#include "../app/startupharness.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

enum class Failure
{
    ReadOnlyFolder, // the folder takes no new files
    FullDisk,       // the file system has no room left
    SizeLimit,      // the process may not write a file beyond a size (RLIMIT_FSIZE)
};

// A folder whose writes can be made to fail, and made to work again. A full disk and, for root
// (whom permissions do not stop), a read-only folder are a small tmpfs mounted on the folder;
// without root a read-only folder is one without write permission, and a full disk is skipped.
class FailingFolder
{
public:
    FailingFolder(const QString &path, Failure failure) : m_path(path), m_failure(failure)
    {
        QDir().mkpath(path);
        const bool root = ::geteuid() == 0;
        if (failure == Failure::FullDisk || (failure == Failure::ReadOnlyFolder && root)) {
            if (!root) {
                m_skip = QStringLiteral("only root can mount a small file system to fill");
                return;
            }
            if (::mount("tmpfs", m_path.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0) {
                m_skip = QStringLiteral("no tmpfs can be mounted here");
                return;
            }
            m_mounted = true;
        }
    }
    ~FailingFolder()
    {
        restore();
        if (m_mounted)
            ::umount2(m_path.toLocal8Bit().constData(), MNT_DETACH);
    }
    FailingFolder(const FailingFolder &) = delete;
    FailingFolder &operator=(const FailingFolder &) = delete;

    const QString &skipReason() const { return m_skip; }

    // From now on a save of a file larger than maxSize bytes fails.
    bool fail(qint64 maxSize)
    {
        switch (m_failure) {
        case Failure::ReadOnlyFolder:
            if (m_mounted)
                return remount(MS_RDONLY);
            return ::chmod(m_path.toLocal8Bit().constData(), 0555) == 0;
        case Failure::FullDisk: {
            // Fill what is left; only a file no larger than maxSize, already there, still fits.
            QFile filler(m_path + QStringLiteral("/filler"));
            if (!filler.open(QIODevice::WriteOnly))
                return false;
            const QByteArray block(1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            Q_UNUSED(maxSize);
            return true;
        }
        case Failure::SizeLimit: {
            ::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit then fails with EFBIG
            ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
            rlimit limit = m_oldLimit;
            limit.rlim_cur = static_cast<rlim_t>(maxSize);
            m_limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
            return m_limited;
        }
        }
        return false;
    }

    void restore()
    {
        switch (m_failure) {
        case Failure::ReadOnlyFolder:
            if (m_mounted)
                remount(0);
            else
                ::chmod(m_path.toLocal8Bit().constData(), 0755);
            break;
        case Failure::FullDisk:
            QFile::remove(m_path + QStringLiteral("/filler"));
            break;
        case Failure::SizeLimit:
            if (m_limited)
                ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
            m_limited = false;
            break;
        }
    }

    // Files other than the data file and the filler: what a failed save left behind.
    QStringList strayFiles() const
    {
        QStringList files = QDir(m_path).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QLatin1String(ReminderStore::FileName));
        files.removeAll(QStringLiteral("filler"));
        return files;
    }

private:
    bool remount(unsigned long flags)
    {
        return ::mount("tmpfs", m_path.toLocal8Bit().constData(), "tmpfs", MS_REMOUNT | flags,
                       "size=64k") == 0;
    }

    QString m_path;
    Failure m_failure;
    QString m_skip;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_oldLimit{};
};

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

Q_DECLARE_METATYPE(Failure)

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
        QCOMPARE(failing.strayFiles(), QStringList());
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
        QVERIFY2(refused.error.contains(store.filePath()), qPrintable(refused.error));
        QVERIFY2(!store.LoadAlarms(loaded).reportNow, "said once, not at every reload");
        failing.restore();
        QCOMPARE(readAll(store.filePath()), damaged);
        QCOMPARE(failing.strayFiles(), QStringList());

        QVERIFY(store.SaveAlarms(loaded).ok);
        const QStringList kept = failing.strayFiles();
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
        QCOMPARE(failing.strayFiles(), QStringList());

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
