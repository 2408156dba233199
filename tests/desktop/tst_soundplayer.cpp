// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/soundplayer_canberra.h"
#include "soundserver.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace kestrin;
using Outcome = CanberraSoundPlayer::Outcome;
using test::Stretch;

namespace {

// The tones the tests tell apart in a recording.
constexpr int alertHz = 500; // the test theme's warning sound
constexpr int chimeHz = 1000;
constexpr int loopHz = 2000;

// A sound theme of the test's own, in place of the machine's: the "freedesktop" theme with the
// named sounds, each a short tone at alertHz.
class Theme
{
public:
    explicit Theme(const QStringList &sounds)
    {
        const QString theme = m_dir.filePath(QStringLiteral("sounds/freedesktop"));
        QDir().mkpath(theme + QStringLiteral("/stereo"));
        test::writeAll(theme + QStringLiteral("/index.theme"),
                       "[Sound Theme]\nName=Default\nDirectories=stereo\n\n"
                       "[stereo]\nOutputProfile=stereo\n");
        for (const QString &name : sounds)
            test::writeTone(theme + QStringLiteral("/stereo/") + name + QStringLiteral(".wav"),
                            alertHz, 0.3);
        m_env.set("XDG_DATA_DIRS", QFile::encodeName(m_dir.path()));
    }

private:
    QTemporaryDir m_dir;
    test::EnvironmentOverride m_env;
};

// Whether something holds the pipe open for reading, as a player that took it for a sound
// would; opening it for writing also lets such a reader go again.
bool pipeHasReader(const QString &fifo)
{
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The next outcome the player reports, or an invalid pair after a wait of seconds.
std::pair<Outcome, QString> nextOutcome(QSignalSpy &spy, int seconds = 10)
{
    if (spy.isEmpty() && !spy.wait(seconds * 1000))
        return {Outcome(-1), QStringLiteral("(none)")};
    const QList<QVariant> args = spy.takeFirst();
    return {args.at(0).value<Outcome>(), args.at(1).toString()};
}

bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

class TestSoundPlayer : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    test::EnvironmentOverride m_env;
    QTemporaryDir m_files;
    QString m_chime, m_loop;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Outcome>();
        // The X bell is the last resort; without a display the player says it had none.
        m_env.unset("DISPLAY");
        m_chime = m_files.filePath(QStringLiteral("chime.wav"));
        m_loop = m_files.filePath(QStringLiteral("loop.wav"));
        test::writeTone(m_chime, chimeHz, 0.5);
        test::writeTone(m_loop, loopHz, 0.3);
    }

    // What a run of presentations plays reaches the sound server, each in its turn: a loop goes
    // on until the next request, the next sound replaces the one playing, and a stop that meets
    // the next start (a looped popup closing as the next one opens) does not silence it. Three
    // alerts in a row are each heard. Nothing of the sound stack is loaded before the first sound.
    void runOfPresentationsReachesTheServer()
    {
        test::SoundServer server;
        if (!server.isRunning())
            QSKIP(qPrintable(server.why()));
        const Theme theme({QStringLiteral("dialog-warning")});
        CanberraSoundPlayer player;
        QSignalSpy outcomes(&player, &CanberraSoundPlayer::played);
        QVERIFY(!mapped("libcanberra-pulse"));
        QVERIFY(server.startRecording());

        const auto hold = [](double seconds) {
            QTest::qWait(int(seconds * 1000));
        };
        player.playFile(m_loop, true);
        hold(1.2);
        player.stop();
        player.playAlert();
        hold(0.8);
        player.playAlert();
        hold(0.8);
        player.playAlert();
        hold(0.8);
        player.playFile(m_chime, false);
        hold(0.8);
        player.playFile(m_loop, true);
        hold(0.5);
        player.playFile(m_chime, false); // replaces the loop as it plays
        hold(0.8);
        player.playFile(m_loop, true);
        hold(1.2);
        player.stop();
        hold(1.0);
        const std::vector<Stretch> heard =
            test::stretchesOf(server.stopRecording(), {alertHz, chimeHz, loopHz});

        const QList<int> expected{loopHz,  alertHz, alertHz, alertHz,
                                  chimeHz, loopHz,  chimeHz, loopHz};
        QList<int> kinds;
        for (const Stretch &s : heard)
            kinds << s.hertz;
        QVERIFY2(kinds == expected, qPrintable(test::describe(heard)));
        // The loops went on past their 0.3 s file, and stopped at the next request.
        QVERIFY2(heard.front().seconds > 0.8 && heard.back().seconds > 0.8,
                 qPrintable(test::describe(heard)));
        QVERIFY2(heard.back().seconds < 1.7, qPrintable(test::describe(heard)));

        QCOMPARE(nextOutcome(outcomes), std::pair(Outcome::File, m_loop));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(nextOutcome(outcomes),
                     std::pair(Outcome::Theme, QStringLiteral("dialog-warning")));
        QCOMPARE(nextOutcome(outcomes), std::pair(Outcome::File, m_chime));
        QVERIFY(mapped("libcanberra-pulse"));
    }

    void unplayableFileGivesTheAlert_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("empty") << "empty";
        QTest::newRow("no sound inside") << "text";
        QTest::newRow("a WAV header only") << "header";
        QTest::newRow("folder") << "folder";
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to a pipe") << "link to a fifo";
        QTest::newRow("link to /dev/zero") << "link to /dev/zero";
        QTest::newRow("socket") << "socket";
    }

    // A file that cannot be played, or that is no regular file, gives the alert as a missing one
    // does, also when it was to loop; a pipe or a device is never handed to the library, where a
    // read would block for ever or never end.
    void unplayableFileGivesTheAlert()
    {
        QFETCH(QString, kind);
        test::SoundServer server;
        if (!server.isRunning())
            QSKIP(qPrintable(server.why()));
        const Theme theme({QStringLiteral("dialog-warning")});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alarm.wav"));
        if (kind == QLatin1String("empty"))
            test::writeAll(path, QByteArray());
        else if (kind == QLatin1String("text"))
            test::writeAll(path, "not a sound at all\n");
        else if (kind == QLatin1String("header"))
            test::writeAll(path, QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16));
        else if (kind != QLatin1String("missing") && !test::makeSpecialFile(kind, path))
            QSKIP("this kind of file cannot be made here");

        CanberraSoundPlayer player;
        QSignalSpy outcomes(&player, &CanberraSoundPlayer::played);
        player.playFile(path, true);
        QCOMPARE(nextOutcome(outcomes),
                 std::pair(Outcome::Theme, QStringLiteral("dialog-warning")));
        if (kind.contains(QLatin1String("fifo"))) {
            const QString fifo = kind == QLatin1String("fifo") ? path : path + ".target";
            QVERIFY2(!pipeHasReader(fifo), "the pipe was opened as a sound");
        }
        // The alert plays once: nothing more comes of the loop.
        QVERIFY(!outcomes.wait(1500));
    }

    void alertFallsBackThroughTheTheme_data()
    {
        QTest::addColumn<QStringList>("sounds");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("what");
        QTest::newRow("warning") << QStringList{"dialog-warning", "alarm-clock-elapsed", "bell"}
                                 << Outcome::Theme << "dialog-warning";
        QTest::newRow("no warning: the alarm clock") << QStringList{"alarm-clock-elapsed", "bell"}
                                                     << Outcome::Theme << "alarm-clock-elapsed";
        QTest::newRow("the bell alone") << QStringList{"bell"} << Outcome::Theme << "bell";
        QTest::newRow("other sounds only") << QStringList{"message"} << Outcome::Nothing << "";
        QTest::newRow("no theme") << QStringList() << Outcome::Nothing << "";
    }

    void alertFallsBackThroughTheTheme()
    {
        QFETCH(QStringList, sounds);
        QFETCH(Outcome, outcome);
        QFETCH(QString, what);
        test::SoundServer server;
        if (!server.isRunning())
            QSKIP(qPrintable(server.why()));
        const Theme theme(sounds);
        CanberraSoundPlayer player;
        QSignalSpy outcomes(&player, &CanberraSoundPlayer::played);
        player.playAlert();
        QCOMPARE(nextOutcome(outcomes), std::pair(outcome, what));
    }

    // Without a sound server or a sound card each request still comes to an end (nothing can
    // play, and there is no display to ring), and the calls never wait for the sound stack.
    void withoutSoundServer()
    {
        const test::NoSoundServer none;
        const Theme theme({QStringLiteral("dialog-warning")});
        QElapsedTimer timer;
        timer.start();
        {
            CanberraSoundPlayer player;
            QSignalSpy outcomes(&player, &CanberraSoundPlayer::played);
            player.playFile(m_loop, true);
            QCOMPARE(nextOutcome(outcomes), std::pair(Outcome::Nothing, QString()));
            player.playAlert();
            QCOMPARE(nextOutcome(outcomes), std::pair(Outcome::Nothing, QString()));
            player.stop();
            player.playFile(m_chime, false);
            player.stop();
        }
        // A stall would be a call waiting for the sound stack: seconds, not milliseconds.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    }

    // A sound server that takes the connection and never answers holds up only the player's
    // own thread: the calls return, and so does the player's end, which leaves that thread
    // behind.
    void serverThatNeverAnswers()
    {
        QTemporaryDir dir;
        QLocalServer silent;
        QVERIFY(silent.listen(dir.filePath(QStringLiteral("native"))));
        QList<QLocalSocket *> kept;
        connect(&silent, &QLocalServer::newConnection, this,
                [&] { kept << silent.nextPendingConnection(); });
        test::EnvironmentOverride env;
        env.set("PULSE_SERVER", "unix:" + QFile::encodeName(silent.fullServerName()));
        QTemporaryDir config;
        test::writeAll(config.filePath(QStringLiteral("client.conf")), "autospawn = no\n");
        env.set("PULSE_CLIENTCONFIG", QFile::encodeName(config.filePath("client.conf")));
        const Theme theme({QStringLiteral("dialog-warning")});

        QElapsedTimer timer;
        timer.start();
        {
            CanberraSoundPlayer player;
            QSignalSpy outcomes(&player, &CanberraSoundPlayer::played);
            player.playAlert();
            QTRY_VERIFY_WITH_TIMEOUT(!kept.isEmpty(), 5000); // the library is waiting now
            player.playFile(m_chime, true);
            player.stop();
            player.playAlert();
            QVERIFY(outcomes.isEmpty());
        }
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        // Going away now lets the thread left behind end too.
        qDeleteAll(kept);
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
