// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/qtsoundplayer.h"
#include "testsupport.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace kestrin;
using Route = QtSoundPlayer::Route;
Q_DECLARE_METATYPE(QtSoundPlayer::Route)

namespace {

// A quarter second of silence, 8 kHz mono 16-bit PCM.
void writeWav(const QString &path)
{
    const quint32 samples = 2000;
    const quint32 dataBytes = samples * 2;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(0);
}

// A 16-bit stereo PCM WAV whose header gives declared bytes of samples, of which present follow,
// as a hole in the file: a gigabyte costs no disk.
void writeSparseWav(const QString &path, qint64 declared, qint64 present)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + declared);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(44100) << quint32(176400)
        << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(declared);
    QVERIFY(file.resize(44 + present));
}

// Whether a reader holds the pipe open, as a player that took it for a sound file would.
bool pipeHasReader(const QString &fifo)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd); // the reader sees the end of the file and lets go
    return true;
#else
    Q_UNUSED(fifo);
    return false;
#endif
}

void touch(const QString &path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Sets XDG_DATA_DIRS for one test and puts the old value back.
class DataDirs
{
public:
    explicit DataDirs(const QString &value) : m_old(qgetenv("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_DIRS", value.toLocal8Bit());
    }
    ~DataDirs()
    {
        if (m_old.isNull())
            qunsetenv("XDG_DATA_DIRS");
        else
            qputenv("XDG_DATA_DIRS", m_old);
    }

private:
    QByteArray m_old;
};

} // namespace

class TestSoundPlayer : public QObject
{
    Q_OBJECT

private slots:
    void alertSoundFromTheme_data()
    {
        QTest::addColumn<QStringList>("files"); // relative to the data dirs "one" and "two"
        QTest::addColumn<QString>("expected");

        const QString theme = QStringLiteral("/sounds/freedesktop/stereo/");
        QTest::newRow("no theme") << QStringList{QStringLiteral("one/icons/x.png")} << QString();
        QTest::newRow("second dir") << QStringList{"two" + theme + "dialog-warning.oga"}
                                    << QString("two" + theme + "dialog-warning.oga");
        QTest::newRow("first dir wins") << QStringList{"one" + theme + "dialog-warning.wav",
                                                       "two" + theme + "dialog-warning.oga"}
                                        << QString("one" + theme + "dialog-warning.wav");
        QTest::newRow("oga before ogg before wav")
            << QStringList{"one" + theme + "dialog-warning.wav",
                           "one" + theme + "dialog-warning.ogg"}
            << QString("one" + theme + "dialog-warning.ogg");
        QTest::newRow("other sounds and themes ignored")
            << QStringList{"one" + theme + "bell.oga",
                           "one/sounds/ubuntu/stereo/dialog-warning.oga"}
            << QString();
    }

    void alertSoundFromTheme()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        test::TempHome home;
        QTemporaryDir dir;
        for (const QString &file : files)
            touch(dir.filePath(file));
        DataDirs dirs(dir.filePath("one") + ':' + dir.filePath("two"));

        const QString found = QtSoundPlayer::alertSoundPath();
        QCOMPARE(found, expected.isEmpty() ? QString() : dir.filePath(expected));
    }

    void alertSoundFromUserTheme()
    {
        test::TempHome home;
        QTemporaryDir dir;
        const QString own =
            home.dataHome() + QStringLiteral("/sounds/freedesktop/stereo/dialog-warning.oga");
        touch(own);
        touch(dir.filePath("one/sounds/freedesktop/stereo/dialog-warning.oga"));
        DataDirs dirs(dir.filePath("one"));
        QCOMPARE(QtSoundPlayer::alertSoundPath(), own);
    }

    // A relative XDG_DATA_HOME is no base directory: the user's theme is below the home folder,
    // wherever the program was started from.
    void alertSoundIgnoresRelativeDataHome()
    {
        test::TempHome home;
        const QString own =
            home.dataHome() + QStringLiteral("/sounds/freedesktop/stereo/dialog-warning.oga");
        touch(own);
        qputenv("XDG_DATA_HOME", "relative/share");
        QTemporaryDir dir;
        DataDirs dirs(dir.filePath("none"));
        QCOMPARE(QtSoundPlayer::alertSoundPath(), own);
    }

    // Without an audio device or sound server (as here) nothing may hold up the popup.
    void playsWithoutAudioDeviceWithoutBlocking()
    {
        test::TempHome home;
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("chime.wav"));
        writeWav(wav);
        const QString other = dir.filePath(QStringLiteral("chime.ogg"));
        QVERIFY(QFile::copy(wav, other));
        DataDirs dirs(dir.filePath(QStringLiteral("none")));

        QElapsedTimer timer;
        timer.start();
        {
            QtSoundPlayer player;
            player.playFile(wav, true);
            QTest::qWait(200);
            player.playFile(wav, false); // replaces the looped one
            player.stop();
            player.playFile(other, true);
            QTest::qWait(200);
            player.stop();
            player.playAlert(); // no theme: a beep
            player.stop();
            player.stop();
        }
        // A stall would be the multimedia objects waiting for a device; seconds, not frames.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    void routes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Route>("route");
        const qint64 limit = QtSoundPlayer::EffectSizeLimit;
        const auto wav = [](qint64 declared, qint64 present) {
            return QStringLiteral("wav %1 %2").arg(declared).arg(present);
        };
        QTest::newRow("short WAV") << wav(4000, 4000) << "chime.wav" << Route::Effect;
        QTest::newRow("upper-case suffix") << wav(4000, 4000) << "CHIME.WAV" << Route::Effect;
        QTest::newRow("WAV at the limit")
            << wav(limit - 44, limit - 44) << "long.wav" << Route::Effect;
        QTest::newRow("WAV over the limit")
            << wav(limit - 40, limit - 40) << "long.wav" << Route::Stream;
        const qint64 gigabyte = Q_INT64_C(1) << 30;
        QTest::newRow("1 GB WAV") << wav(gigabyte - 44, gigabyte - 44) << "huge.wav"
                                  << Route::Stream;
        QTest::newRow("other format") << wav(4000, 4000) << "chime.ogg" << Route::Stream;
        // The effect would wait for the missing bytes for ever, and the next sound with it.
        QTest::newRow("WAV cut short") << wav(4000, 2000) << "cut.wav" << Route::Stream;
        QTest::newRow("WAV ending in part of a frame")
            << wav(4001, 4001) << "odd.wav" << Route::Stream;
        QTest::newRow("WAV without samples") << wav(0, 0) << "empty.wav" << Route::Stream;
        QTest::newRow("no WAV inside") << "riff"
                                       << "chime.wav" << Route::Stream;
        QTest::newRow("link to a WAV") << "link to a wav"
                                       << "alarm.wav" << Route::Effect;
        QTest::newRow("missing") << "none"
                                 << "alarm.wav" << Route::Alert;
        QTest::newRow("dangling link") << "dangling link"
                                       << "alarm.wav" << Route::Alert;
        QTest::newRow("folder") << "folder"
                                << "alarm.wav" << Route::Alert;
        QTest::newRow("named pipe") << "fifo"
                                    << "alarm.wav" << Route::Alert;
        QTest::newRow("named pipe, other format") << "fifo"
                                                  << "alarm.ogg" << Route::Alert;
        QTest::newRow("link to a pipe") << "link to a fifo"
                                        << "alarm.wav" << Route::Alert;
        QTest::newRow("link to /dev/zero") << "link to /dev/zero"
                                           << "alarm.wav" << Route::Alert;
        QTest::newRow("socket") << "socket"
                                << "alarm.wav" << Route::Alert;
    }

    // A pipe or a device is never handed to Qt Multimedia: its reading threads would block on it
    // for ever, and the next sound and the exit wait for them. A long WAV is streamed, not held
    // whole in memory. Without an audio device (as here) what plays is a beep, so what is checked
    // is the player's decision.
    void routes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(Route, route);
        test::TempHome home;
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (kind.startsWith(QLatin1String("wav "))) {
            const QStringList sizes = kind.split(u' ');
            writeSparseWav(path, sizes.at(1).toLongLong(), sizes.at(2).toLongLong());
        } else if (kind == QLatin1String("riff"))
            test::writeAll(path, "RIFF");
        else if (kind == QLatin1String("link to a wav") || kind == QLatin1String("dangling link")) {
            const QString target = dir.filePath(QStringLiteral("target.wav"));
            if (kind == QLatin1String("link to a wav"))
                writeWav(target);
            QVERIFY(QFile::link(target, path));
        } else if (kind != QLatin1String("none") && !test::makeSpecialFile(kind, path))
            QSKIP("this kind of file cannot be made here");
        DataDirs dirs(dir.filePath(QStringLiteral("none")));

        QCOMPARE(QtSoundPlayer::routeFor(path), route);
        QElapsedTimer timer;
        timer.start();
        {
            QtSoundPlayer player;
            player.playFile(path, true);
            QCOMPARE(player.lastRoute(), route);
            QTest::qWait(300);
            if (kind.contains(QLatin1String("fifo"))) {
                const QString fifo = kind == QLatin1String("fifo") ? path : path + ".target";
                QVERIFY2(!pipeHasReader(fifo), "the pipe was opened as a sound");
            }
            player.playFile(dir.filePath(QStringLiteral("none.wav")), false); // the next sound
            player.stop();
        }
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    void stopBeforeAnySoundIsHarmless()
    {
        QtSoundPlayer player;
        player.stop();
        player.playFile(QStringLiteral("/nonexistent/sound.wav"), true);
        player.stop();
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
