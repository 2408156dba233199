// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/soundplayer.h"

#include <QString>
#include <memory>

class QSoundEffect;
class QMediaPlayer;
class QAudioOutput;

namespace kestrin {

// Reminder sounds through Qt Multimedia. The multimedia objects are made on first use and never
// waited on, so a machine without an audio device or sound server never holds up a popup.
class QtSoundPlayer final : public SoundPlayer
{
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;
    QtSoundPlayer(const QtSoundPlayer &) = delete;
    QtSoundPlayer &operator=(const QtSoundPlayer &) = delete;

    // How a reminder's sound file is played.
    enum class Route
    {
        Effect, // a whole PCM WAV up to EffectSizeLimit: QSoundEffect, which holds it in memory
        Stream, // any other file: QMediaPlayer, which reads it as it plays
        Alert,  // no regular file (missing, a folder, a pipe, a device, a socket): the alert
    };
    // 8 MiB is some 47 s of CD-quality PCM, more than any chime or alarm needs; a longer WAV is
    // streamed rather than decoded whole on the way to the popup.
    static constexpr qint64 EffectSizeLimit = 8 * 1024 * 1024;
    // The way playFile would take for path now. A symbolic link counts as what it leads to.
    static Route routeFor(const QString &path);

    // A short whole WAV through QSoundEffect, anything else the media backend decodes through
    // QMediaPlayer (so is a WAV the effect fails on). What is no regular file is never handed to
    // either: reading a pipe or a device would never end, and Qt Multimedia reads on threads that
    // the next sound and the exit wait for.
    void playFile(const QString &path, bool loop) override;
    // The sound theme's "dialog-warning", or a plain beep where no theme provides one.
    void playAlert() override;
    void stop() override;

    // The warning sound of the "freedesktop" theme found in $XDG_DATA_DIRS, or empty.
    static QString alertSoundPath();

    // How the last reminder's file was started: Alert when the alert played in its place (or
    // after playAlert, or before any sound).
    Route lastRoute() const { return m_lastRoute; }

private:
    void start(const QString &path, bool loop, Route route);
    void startEffect(const QString &path, bool loop);
    void startMedia(const QString &path, bool loop);

    std::unique_ptr<QSoundEffect> m_effect;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    bool m_effectWanted = false;
    bool m_mediaWanted = false;
    bool m_fallbackPending = false;
    bool m_alerting = false; // what plays is the alert, which has no fallback but a beep
    Route m_lastRoute = Route::Alert;
};

} // namespace kestrin
