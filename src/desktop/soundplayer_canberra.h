// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/soundplayer.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <thread>

namespace kestrin {

// Reminder sounds through libcanberra, the desktop's event-sound library: through the sound
// server where there is one (PulseAudio, or PipeWire's pulse service), through ALSA otherwise.
// None of it runs on the calling thread. Each call leaves its request for a thread of the
// player's own and returns: a sound server that never answers, a busy card or a slow disk never
// holds up a popup. A request that comes before the thread took the last one replaces it, so
// only the newest sound is started. Nothing of the sound stack is loaded before the first sound.
class CanberraSoundPlayer final : public QObject, public SoundPlayer
{
    Q_OBJECT

public:
    // What a request came to.
    enum class Outcome
    {
        File,    // the reminder's file plays; what: its path
        Theme,   // the sound theme's sound of that name plays
        XBell,   // no sound could be played; the X display's bell rang instead
        Nothing, // no sound could be played, and there is no X display to ring
    };
    Q_ENUM(Outcome)

    explicit CanberraSoundPlayer(QObject *parent = nullptr);
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer &) = delete;
    CanberraSoundPlayer &operator=(const CanberraSoundPlayer &) = delete;

    // The file, looped by playing it again each time it ends, until the next request. What is
    // no regular file (missing, a folder, a pipe, a device, a socket) is never handed to the
    // library, and a file it cannot play (a format it does not read, damaged) gives the alert.
    void playFile(const QString &path, bool loop) override;
    // The first of alertSounds() that the sound theme has, once; the X bell where none plays.
    void playAlert() override;
    // Stops whatever plays, the alert too.
    void stop() override;

    // The sound theme's names tried for the alert, in order: its warning (the desktop's
    // counterpart of the exclamation sound), its alarm clock, its bell.
    static QStringList alertSounds();

    // How long the end of the player waits for its thread to let go of the sound stack; a
    // thread held up in the library (a sound server that does not answer) is left behind.
    static constexpr int exitWaitMs = 500;

signals:
    // A request has been carried out, on the thread this object belongs to. Not sent for
    // stop(), nor for a request replaced before it was started.
    void played(kestrin::CanberraSoundPlayer::Outcome outcome, const QString &what);

private:
    struct Engine;
    void post(int kind, const QString &path, bool loop);

    std::shared_ptr<Engine> m_engine;
    std::thread m_thread;
};

} // namespace kestrin
