// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, started in a temporary home on the offscreen platform: it saves when it is
// told to end by a signal, also while a start-up question is open, and a second start ends at
// once and leaves the first running.

#include "reminders.h"
#include "store/datafile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrin;

namespace {

const QString Program = QStringLiteral(KESTRIN_EXECUTABLE);
// Generous for a loaded machine running the sanitizer build; the program itself gives up after 5 s.
constexpr int EndsWithinMs = 10000;

DataFileFormat childFormat()
{
    // The child runs with LC_ALL=C.UTF-8.
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(QLocale::c());
    format.codePage = codePageForLocale(QLocale::c());
    format.currentYear = QDate::currentDate().year();
    return format;
}

std::unique_ptr<TAlarmInfo> alarm(const QString &description, int frequency, const QDate &start)
{
    return test::newReminder({.description = description,
                              .at = QTime(3, 17),
                              .start = start,
                              .frequency = frequency,
                              .popupText = QString()});
}

// A home of its own for each run: data, settings and the instance lock stay inside it.
class ProgramHome
{
public:
    ProgramHome()
    {
        for (const char *sub : {"home", "config", "data", "runtime", "runtime2"}) {
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
            QFile::setPermissions(path(QString::fromLatin1(sub)),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    QString path(const QString &sub) const { return m_dir.path() + u'/' + sub; }
    QString dataFile() const { return path(QStringLiteral("data/kestrin/kestrin.dat")); }

    void start(QProcess &process, const QString &runtime = QStringLiteral("runtime")) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(runtime));
        // No sound server in that runtime folder, and none started for the program.
        env.insert(QStringLiteral("PULSE_SERVER"), path(QStringLiteral("no-pulse")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(Program, {});
    }

    void writeDataFile(const TAlarmList &list) const
    {
        QDir().mkpath(path(QStringLiteral("data/kestrin")));
        QFile file(dataFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SerializeAlarms(list, childFormat()));
    }

    LoadOutcome readDataFile(TAlarmList &list) const
    {
        QFile file(dataFile());
        if (!file.open(QIODevice::ReadOnly))
            return {LoadStatus::Missing, {}};
        return ParseAlarms(file.readAll(), list, childFormat());
    }

private:
    QTemporaryDir m_dir;
};

// Waits until the program has written its data file at start-up and settled into its loop.
bool waitUntilStarted(QProcess &process, const ProgramHome &home)
{
    if (!process.waitForStarted(5000))
        return false;
    for (int waited = 0;
         waited < 30000 && !QFile::exists(home.dataFile()) && process.state() == QProcess::Running;
         waited += 50)
        QTest::qWait(50);
    QTest::qWait(300);
    return process.state() == QProcess::Running;
}

// The program ends by itself, normally and with exit code 0, within the time it is given.
bool endsCleanly(QProcess &process)
{
    if (!process.waitForFinished(EndsWithinMs)) {
        qWarning("still running after %d ms", EndsWithinMs);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("ended %s with exit code %d",
                 process.exitStatus() == QProcess::NormalExit ? "normally" : "by a crash",
                 process.exitCode());
        return false;
    }
    return true;
}

// Asks the program to end with a signal, as the session's end does: it must end cleanly.
bool endsOnSignal(QProcess &process, int signalNumber = SIGTERM)
{
    ::kill(pid_t(process.processId()), signalNumber);
    return endsCleanly(process);
}

// The program started and is still running after ms, checked every tenth of a second: by then a
// start-up question or message is open, or a blocking read would have stopped it.
bool keepsRunning(QProcess &process, int ms = 1500)
{
    if (!process.waitForStarted(5000))
        return false;
    for (int waited = 0; waited < ms; waited += 100) {
        QTest::qWait(100);
        if (process.state() != QProcess::Running)
            return false;
    }
    return true;
}

} // namespace

class TestExecutable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalSavesAndEnds_data();
    void signalSavesAndEnds();
    void signalDuringAStartupQuestionSavesAndEnds();
    void secondStartEndsAndLeavesTheFirst();
    void namedPipeAsSettingsFileNeitherBlocksNorIsReplaced();
    void secondStartWithAnotherRuntimeFolderEnds();
    void unreadableLockDoesNotKeepItFromStarting();
    void pipeOrDeviceAsTheDataFileIsLeftAlone_data();
    void pipeOrDeviceAsTheDataFileIsLeftAlone();
    void fileSizeLimitFailsTheSaveNotTheProgram();
};

void TestExecutable::signalSavesAndEnds_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestExecutable::signalSavesAndEnds()
{
    QFETCH(int, signalNumber);
    ProgramHome home;
    QProcess process;
    home.start(process);
    QVERIFY(waitUntilStarted(process, home));
    QVERIFY(QFile::exists(home.path(QStringLiteral("config/kestrin/registry.reg"))));

    // Gone from under it: only the save of the close steps can bring the file back.
    QVERIFY(QFile::remove(home.dataFile()));
    QVERIFY(endsOnSignal(process, signalNumber));
    TAlarmList list;
    QCOMPARE(home.readDataFile(list).status, LoadStatus::Loaded);
    QCOMPARE(list.Count(), 0);
}

void TestExecutable::signalDuringAStartupQuestionSavesAndEnds()
{
    ProgramHome home;
    {
        TAlarmList list;
        // Asked about at start (a Once long past); left unanswered it stays.
        addAlarm(list, alarm(QStringLiteral("Long past"), FreqOnce, QDate(2001, 3, 1)));
        addAlarm(list, alarm(QStringLiteral("Every day"), FreqDaily, QDate(2001, 3, 1)));
        home.writeDataFile(list);
    }
    QProcess process;
    home.start(process);
    // The question box is open by now; the file is saved only after it is answered.
    QVERIFY(keepsRunning(process));
    QVERIFY(endsOnSignal(process));
    TAlarmList list;
    QCOMPARE(home.readDataFile(list).status, LoadStatus::Loaded);
    QCOMPARE(list.Count(), 2);
}

void TestExecutable::secondStartEndsAndLeavesTheFirst()
{
    ProgramHome home;
    QProcess first;
    home.start(first);
    QVERIFY(waitUntilStarted(first, home));

    QProcess second;
    home.start(second);
    QVERIFY(endsCleanly(second));
    QCOMPARE(first.state(), QProcess::Running);

    QVERIFY(endsOnSignal(first));
}

// Reading a named pipe without a writer would block start-up before the event loop runs, where
// no signal is heard any more.
void TestExecutable::namedPipeAsSettingsFileNeitherBlocksNorIsReplaced()
{
    ProgramHome home;
    const QString settings = home.path(QStringLiteral("config/kestrin/registry.reg"));
    QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
    QCOMPARE(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    QProcess process;
    home.start(process);
    // The message about the settings file is open by now.
    QVERIFY(keepsRunning(process));
    QVERIFY(endsOnSignal(process));
    struct stat st
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(settings).constData(), &st), 0);
    QVERIFY2(S_ISFIFO(st.st_mode), "the named pipe is still there");
    // Start-up went on with the default data folder, and the close steps saved there.
    TAlarmList list;
    QCOMPARE(home.readDataFile(list).status, LoadStatus::Loaded);
}

// Under su without a login session each start has a runtime folder of its own; they still meet
// at the data file.
void TestExecutable::secondStartWithAnotherRuntimeFolderEnds()
{
    ProgramHome home;
    QProcess first;
    home.start(first);
    QVERIFY(waitUntilStarted(first, home));
    QVERIFY(QFile::exists(home.dataFile() + QStringLiteral(".lock")));

    QProcess second;
    home.start(second, QStringLiteral("runtime2"));
    QVERIFY2(endsCleanly(second), "the second start runs beside the first, or fails");
    QCOMPARE(first.state(), QProcess::Running);

    QVERIFY(endsOnSignal(first));
    QVERIFY2(!QFile::exists(home.dataFile() + QStringLiteral(".lock")),
             "the lock goes with the program");
}

// Random bytes where a lock lies (beside the data file, or in the runtime folder where an
// earlier version kept it) belong to no running instance: the program starts as usual.
void TestExecutable::unreadableLockDoesNotKeepItFromStarting()
{
    ProgramHome home;
    QByteArray junk(300, Qt::Uninitialized);
    for (char &c : junk)
        c = char(QRandomGenerator::global()->bounded(256));
    QDir().mkpath(home.path(QStringLiteral("data/kestrin")));
    for (const QString &lock :
         {home.dataFile() + QStringLiteral(".lock"),
          home.path(QStringLiteral("runtime/kestrin-%1.lock").arg(::getuid()))}) {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(junk), junk.size());
    }

    QProcess process;
    home.start(process);
    QVERIFY2(waitUntilStarted(process, home), "the program did not start");
    QVERIFY(endsOnSignal(process));
}

void TestExecutable::pipeOrDeviceAsTheDataFileIsLeftAlone_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::newRow("named pipe") << true;
    QTest::newRow("link to /dev/zero") << false;
}

// Neither blocks start-up nor is read without end; the program ends on a signal as always, and
// what stood in place of the data file is there as it was.
void TestExecutable::pipeOrDeviceAsTheDataFileIsLeftAlone()
{
    QFETCH(bool, pipe);
    ProgramHome home;
    QVERIFY(QDir().mkpath(home.path(QStringLiteral("data/kestrin"))));
    const QByteArray path = QFile::encodeName(home.dataFile());
    if (pipe)
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else
        QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
    QProcess process;
    home.start(process);
    QVERIFY(keepsRunning(process));
    QVERIFY(endsOnSignal(process));
    struct stat st;
    QCOMPARE(::lstat(path.constData(), &st), 0);
    if (pipe) {
        QVERIFY(S_ISFIFO(st.st_mode));
    } else {
        QVERIFY(S_ISLNK(st.st_mode));
        QCOMPARE(QFileInfo(home.dataFile()).symLinkTarget(), QStringLiteral("/dev/zero"));
        QVERIFY(::stat("/dev/zero", &st) == 0 && S_ISCHR(st.st_mode));
    }
    QCOMPARE(QDir(home.path(QStringLiteral("data/kestrin")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("kestrin.dat")});
}

// A save past the file size limit (ulimit -f) fails and is told; the limit's signal would
// otherwise end the program there and then, with the file as it was but the changes lost.
void TestExecutable::fileSizeLimitFailsTheSaveNotTheProgram()
{
    ProgramHome home;
    TAlarmList list;
    for (int i = 0; i < 20; ++i) {
        auto a = alarm(QStringLiteral("Reminder %1").arg(i), FreqDaily, QDate(2001, 3, 1));
        a->PopupText = QString(300, QLatin1Char('x'));
        addAlarm(list, std::move(a));
    }
    home.writeDataFile(list);
    const QByteArray before = kestrin::test::readAll(home.dataFile());
    QVERIFY(before.size() > 4096);

    QProcess process;
    process.setChildProcessModifier([] {
        const rlimit limit{2048, 2048};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    home.start(process);
    QVERIFY2(keepsRunning(process), "the save's failure ended the program");
    QVERIFY(endsOnSignal(process));
    QCOMPARE(kestrin::test::readAll(home.dataFile()), before);
}

QTEST_GUILESS_MAIN(TestExecutable)
#include "tst_executable.moc"
