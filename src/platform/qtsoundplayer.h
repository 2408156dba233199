#pragma once

#include "soundplayer.h"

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

    // WAV through QSoundEffect, anything else the media backend decodes through QMediaPlayer.
    void playFile(const QString &path, bool loop) override;
    // The sound theme's "dialog-warning", or a plain beep where no theme provides one.
    void playAlert() override;
    void stop() override;

    // The warning sound of the "freedesktop" theme found in $XDG_DATA_DIRS, or empty.
    static QString alertSoundPath();

private:
    void start(const QString &path, bool loop);
    void startEffect(const QString &path, bool loop);
    void startMedia(const QString &path, bool loop);

    std::unique_ptr<QSoundEffect> m_effect;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    bool m_effectWanted = false;
    bool m_mediaWanted = false;
    bool m_fallbackPending = false;
    bool m_alerting = false; // what plays is the alert, which has no fallback but a beep
};

} // namespace kestrin
