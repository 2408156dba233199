/*
 * Checks how QtSoundPlayer finds its alert sound and that starting and stopping playback returns
 * promptly. The lookup tests lay out empty files in temporary folders, point XDG_DATA_DIRS at them
 * and compare the path that comes back. The playback tests listen to nothing: they pass when the
 * calls return, in one case within a time limit. The environment belongs to the whole process, so
 * an override must be in place before the lookup and undone when the test function ends.
 */
#include "qtsoundplayer.h"
#include "testsupport.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;

namespace {

// A quarter second of silence, 8 kHz mono 16-bit PCM.
void writeWav(const QString &path)
{
    const quint32 samples = 2000;
    const quint32 dataBytes = samples * 2;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // QDataStream writes big-endian by default, while RIFF numbers are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36, so 4036 here in a file of 4044 bytes.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(0);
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
        // qgetenv() gives a null array for an unset variable, so unset goes back to unset instead
        // of becoming an empty value.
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
        // The folders hold different extensions, which shows that folder order outranks extension
        // order.
        QTest::newRow("first dir wins") << QStringList{"one" + theme + "dialog-warning.wav",
                                                       "two" + theme + "dialog-warning.oga"}
                                        << QString("one" + theme + "dialog-warning.wav");
        // Both files share a folder, so the extension alone decides, whatever order they were
        // created in.
        QTest::newRow("oga before ogg before wav")
            << QStringList{"one" + theme + "dialog-warning.wav",
                           "one" + theme + "dialog-warning.ogg"}
            << QString("one" + theme + "dialog-warning.ogg");
        // The first file has the right folder but the wrong name, the second the right name under
        // another theme.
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
        // Declared after dir, so the variable is restored before the folder is deleted.
        DataDirs dirs(dir.filePath("one") + ':' + dir.filePath("two"));

        const QString found = QtSoundPlayer::alertSoundPath();
        // filePath() of an empty name would give the folder itself, so "nothing found" is compared
        // as an empty string.
        QCOMPARE(found, expected.isEmpty() ? QString() : dir.filePath(expected));
    }

    void alertSoundFromUserTheme()
    {
        test::TempHome home;
        QTemporaryDir dir;
        const QString own =
            home.dataHome() + QStringLiteral("/sounds/freedesktop/stereo/dialog-warning.oga");
        touch(own);
        // Same name and extension as the user's file, so only the location can decide.
        touch(dir.filePath("one/sounds/freedesktop/stereo/dialog-warning.oga"));
        DataDirs dirs(dir.filePath("one"));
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
        // Only the name changes; the bytes are still WAV data.
        QVERIFY(QFile::copy(wav, other));
        DataDirs dirs(dir.filePath(QStringLiteral("none")));

        QElapsedTimer timer;
        timer.start();
        {
            // The inner scope puts the player's destructor inside the measured time.
            QtSoundPlayer player;
            player.playFile(wav, true);
            // qWait() runs the event loop, so queued work of the player is handled before the next
            // call.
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

    void stopBeforeAnySoundIsHarmless()
    {
        QtSoundPlayer player;
        player.stop();
        // A missing file, asked to loop, must leave the player in a state that stop() can handle.
        player.playFile(QStringLiteral("/nonexistent/sound.wav"), true);
        player.stop();
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
