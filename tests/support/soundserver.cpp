// SPDX-License-Identifier: GPL-3.0-or-later
#include "soundserver.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>
#include <cmath>

namespace kestrin::test {

namespace {

// Lets tests hear what a program plays, by recording a private PulseAudio sink and reducing the
// samples to tones and their lengths. The SoundServer constructor redirects the environment and
// starts the server; startRecording then waits until samples flow, and stopRecording hands over
// the bytes. stretchesOf sorts short windows by loudness and zero crossings and joins equal
// neighbours, and describe puts the result into words. writeTone makes the sounds to play. The
// rate here must agree with the 8000 written out in the server script and the recording format.
constexpr int rate = 8000;
constexpr int window = 400;  // 50 ms
constexpr int shortest = 3;  // windows: 150 ms
constexpr double loud = 150; // RMS of a window that is not silence

} // namespace

EnvironmentOverride::~EnvironmentOverride()
{
    // Restored newest first, so a variable changed twice ends with the value it had before the
    // first change.
    for (auto it = m_old.rbegin(); it != m_old.rend(); ++it) {
        if (it->second.isNull())
            qunsetenv(it->first.constData());
        else
            qputenv(it->first.constData(), it->second);
    }
}

void EnvironmentOverride::remember(const char *name)
{
    m_old.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
}

void EnvironmentOverride::set(const char *name, const QByteArray &value)
{
    remember(name);
    qputenv(name, value);
}

void EnvironmentOverride::unset(const char *name)
{
    remember(name);
    qunsetenv(name);
}

SoundServer::SoundServer()
{
    // A missing tool ends the constructor here, before the environment is touched, and isRunning
    // stays false.
    for (const char *tool : {"pulseaudio", "pacat", "parec"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            m_why = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
            return;
        }
    }
    const QString dir = m_dir.path();
    const QString socket = dir + QStringLiteral("/native");
    QFile script(dir + QStringLiteral("/server.pa"));
    QFile client(dir + QStringLiteral("/client.conf"));
    if (!script.open(QIODevice::WriteOnly) || !client.open(QIODevice::WriteOnly)) {
        m_why = QStringLiteral("cannot write the server's configuration");
        return;
    }
    script.write("load-module module-null-sink sink_name=kestrin_test rate=8000 channels=1 "
                 "format=s16le\n"
                 "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                 QFile::encodeName(socket) +
                 "\n"
                 "set-default-sink kestrin_test\n");
    // Closed now so that the text is on disk before the server reads it.
    script.close();
    client.write("autospawn = no\n");
    client.close();
    // Set before the server starts, because child processes take their environment at start. The
    // values stay for pacat, parec and the program's own playback.
    m_env.set("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
    m_env.set("PULSE_RUNTIME_PATH", QFile::encodeName(dir + QStringLiteral("/run")));
    m_env.set("PULSE_STATE_PATH", QFile::encodeName(dir + QStringLiteral("/state")));
    m_env.set("PULSE_CLIENTCONFIG", QFile::encodeName(client.fileName()));

    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--log-target=file:") + dir + QStringLiteral("/server.log"),
                    QStringLiteral("-F"), script.fileName()});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 15000 && m_server.state() != QProcess::NotRunning) {
        // The process exists before its socket does, so a connection that succeeds is the sign
        // that the server is ready. A fresh socket is used for each try.
        QLocalSocket probe;
        probe.connectToServer(socket);
        if (probe.waitForConnected(200)) {
            m_running = true;
            return;
        }
        QThread::msleep(100);
    }
    m_why = QStringLiteral("the server did not start (see %1/server.log)").arg(dir);
}

// The server must have ended before the members go, since its log and socket lie in m_dir. Members
// are destroyed in reverse order, so the environment is restored before the folder is removed.
SoundServer::~SoundServer()
{
    stopRecording();
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
}

bool SoundServer::startRecording()
{
    // Shared by player and recorder and equal to the sink's own format, so no resampling alters
    // the tones.
    const QStringList format{QStringLiteral("--raw"), QStringLiteral("--rate=8000"),
                             QStringLiteral("--channels=1"), QStringLiteral("--format=s16le")};
    // Silence played all along keeps the sink running between the sounds.
    m_keepAlive = std::make_unique<QProcess>();
    m_keepAlive->setStandardInputFile(QStringLiteral("/dev/zero"));
    m_keepAlive->start(QStringLiteral("pacat"), format);
    m_recorder = std::make_unique<QProcess>();
    m_recorder->start(QStringLiteral("parec"),
                      QStringList{QStringLiteral("-d"), QStringLiteral("kestrin_test.monitor"),
                                  QStringLiteral("--latency-msec=20")} +
                          format);
    if (!m_keepAlive->waitForStarted(5000) || !m_recorder->waitForStarted(5000))
        return false;
    // The monitor yields nothing until the sink runs; from then on it keeps time with the clock.
    m_recording.clear();
    QElapsedTimer waited;
    waited.start();
    // Counted in bytes: 8000 / 5 is 1600 bytes, or 800 samples, a tenth of a second. They stay in
    // m_recording and become the start of the result.
    while (m_recording.size() < rate / 5 && waited.elapsed() < 10000) {
        m_recorder->waitForReadyRead(100);
        m_recording += m_recorder->readAllStandardOutput();
    }
    return m_recording.size() >= rate / 5;
}

QByteArray SoundServer::stopRecording()
{
    QByteArray recording;
    if (m_recorder) {
        m_recorder->terminate();
        m_recorder->waitForFinished(5000);
        // What was read while starting comes first, then everything that has arrived since.
        // Without a recorder the result is empty, which lets the destructor call this at any time.
        recording = m_recording + m_recorder->readAllStandardOutput();
        m_recorder.reset();
    }
    if (m_keepAlive) {
        m_keepAlive->terminate();
        m_keepAlive->waitForFinished(5000);
        m_keepAlive.reset();
    }
    return recording;
}

NoSoundServer::NoSoundServer()
{
    QFile client(m_dir.filePath(QStringLiteral("client.conf")));
    QFile alsa(m_dir.filePath(QStringLiteral("asound.conf")));
    if (client.open(QIODevice::WriteOnly))
        client.write("autospawn = no\n");
    if (alsa.open(QIODevice::WriteOnly))
        alsa.write("# no devices\n");
    m_env.set("PULSE_SERVER", "unix:" + QFile::encodeName(m_dir.filePath(QStringLiteral("none"))));
    m_env.set("PULSE_CLIENTCONFIG", QFile::encodeName(client.fileName()));
    m_env.set("PULSE_RUNTIME_PATH", QFile::encodeName(m_dir.path()));
    m_env.set("ALSA_CONFIG_PATH", QFile::encodeName(alsa.fileName()));
}

std::vector<Stretch> stretchesOf(const QByteArray &recording, const QList<int> &tones)
{
    const auto *samples = reinterpret_cast<const uchar *>(recording.constData());
    // Two bytes make a sample; an odd last byte is dropped, as is a last window that is not full.
    const qsizetype count = recording.size() / 2;
    std::vector<int> kinds; // per window: -1 silence, 0 other, else the tone
    for (qsizetype at = 0; at + window <= count; at += window) {
        double energy = 0;
        int crossings = 0;
        qint16 last = 0;
        for (int i = 0; i < window; ++i) {
            const qint16 s = qFromLittleEndian<qint16>(samples + 2 * (at + i));
            energy += double(s) * s;
            // The first sample of a window has no predecessor to compare with.
            if (i > 0 && (s < 0) != (last < 0))
                ++crossings;
            last = s;
        }
        int kind = -1;
        if (std::sqrt(energy / window) >= loud) {
            // A sine crosses zero twice in each period. 200 crossings in 400 samples give 200 *
            // 8000 / 800 = 2000 Hz, and one crossing more or less moves the result by 10 Hz.
            const double hertz = crossings * double(rate) / (2 * window);
            kind = 0;
            for (int tone : tones) {
                // A tone of 500 accepts 460 to 540 Hz. Where two tones' ranges overlap, the later
                // one in the list wins.
                if (std::abs(hertz - tone) <= tone * 0.08)
                    kind = tone;
            }
        }
        kinds.push_back(kind);
    }
    // Runs of one kind; the short ones (the edges of sounds, the gap between two rounds of a
    // loop) go, and what they parted joins again.
    std::vector<std::pair<int, int>> runs;
    for (size_t i = 0; i < kinds.size();) {
        size_t j = i;
        while (j < kinds.size() && kinds[j] == kinds[i])
            ++j;
        // Ten windows of 500 Hz, one of silence and ten more of 500 Hz become one run of 20, which
        // is 1.0 s: the dropped window is not counted in the length.
        if (j - i >= size_t(shortest)) {
            if (!runs.empty() && runs.back().first == kinds[i])
                runs.back().second += int(j - i);
            else
                runs.emplace_back(kinds[i], int(j - i));
        }
        i = j;
    }
    std::vector<Stretch> stretches;
    for (const auto &[kind, length] : runs) {
        // Silence is left out only now, after the joining, so two equal sounds with 150 ms or more
        // of silence between them remain two stretches.
        if (kind >= 0)
            stretches.push_back({kind, double(length) * window / rate});
    }
    return stretches;
}

QString describe(const std::vector<Stretch> &stretches)
{
    QStringList parts;
    for (const Stretch &s : stretches)
        parts << QStringLiteral("%1 %2 s")
                     .arg(s.hertz ? QStringLiteral("%1 Hz").arg(s.hertz) : QStringLiteral("other"))
                     .arg(s.seconds, 0, 'f', 2);
    return parts.isEmpty() ? QStringLiteral("silence") : parts.join(QStringLiteral(", "));
}

void writeTone(const QString &path, int hertz, double seconds)
{
    const quint32 frames = quint32(rate * seconds);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of header remain, plus the samples.
    // One second has 8000 frames, so 16036.
    out << quint32(36 + frames * 2);
    out.writeRawData("WAVEfmt ", 8);
    // The format chunk: its length of 16, PCM, one channel, frames per second, bytes per second,
    // bytes per frame, bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(frames * 2);
    const double fade = rate / 100.0; // 10 ms in and out, so the edges make no click
    for (quint32 i = 0; i < frames; ++i) {
        // The fade spans 80 frames: gain is 0 at frame 0, 0.5 at frame 40 and 1 from frame 80, and
        // falls the same way to 0 at the last frame.
        const double gain = std::min({1.0, i / fade, (frames - 1 - i) / fade});
        out << qint16(9000 * gain * std::sin(2 * M_PI * hertz * i / rate));
    }
}

} // namespace kestrin::test
