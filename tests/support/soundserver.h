// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <utility>
#include <vector>

namespace kestrin::test {

// Sets environment variables for the life of the object and puts the old values back.
class EnvironmentOverride
{
public:
    EnvironmentOverride() = default;
    ~EnvironmentOverride();
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;
    void set(const char *name, const QByteArray &value);
    void unset(const char *name);

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_old; // a null value: it was not set
    void remember(const char *name);
};

// A PulseAudio server of the test's own: its socket, state and configuration in a temporary
// folder, one null sink at 8 kHz mono, found by this process (and what it starts) only through
// PULSE_SERVER, and no client may start another. No system or user instance is touched.
class SoundServer
{
public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Whether it runs; why not, where it does not (pulseaudio not installed, ...).
    bool isRunning() const { return m_running; }
    QString why() const { return m_why; }

    // Records what reaches the sink from now until stopRecording, as signed 16-bit samples.
    bool startRecording();
    QByteArray stopRecording();

private:
    QTemporaryDir m_dir;
    EnvironmentOverride m_env;
    QProcess m_server;
    std::unique_ptr<QProcess> m_keepAlive, m_recorder;
    QByteArray m_recording;
    bool m_running = false;
    QString m_why;
};

// No sound server at all for the life of the object: PULSE_SERVER names a socket that is not
// there, no client starts a server, and ALSA has no device (an empty configuration), so a
// machine's own card plays nothing either.
class NoSoundServer
{
public:
    NoSoundServer();

private:
    QTemporaryDir m_dir;
    EnvironmentOverride m_env;
};

// What a recording held: stretches of one kind of sound, in order. A kind is the frequency of a
// tone among tones (by its zero crossings, within 8 %), or 0 for any other loud sound; silence
// and stretches under 150 ms (the edges of sounds) are left out.
struct Stretch
{
    int hertz;
    double seconds;
};
std::vector<Stretch> stretchesOf(const QByteArray &recording, const QList<int> &tones);
// "2000 Hz 1.2 s, 500 Hz 0.3 s, other 0.4 s", for messages.
QString describe(const std::vector<Stretch> &stretches);

// A WAV file of a sine tone, 8 kHz mono 16-bit.
void writeTone(const QString &path, int hertz, double seconds);

} // namespace kestrin::test
