// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

namespace kestrin {

// Plays reminder sounds without blocking. A new sound replaces what plays.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Starts the sound file, looped until stop() when loop is set.
    virtual void playFile(const QString &path, bool loop) = 0;
    // The desktop's warning sound, once.
    virtual void playAlert() = 0;
    // Stops whatever plays.
    virtual void stop() = 0;
};

// The system's own: libcanberra on Linux, the sound service on Windows.
std::unique_ptr<SoundPlayer> createSoundPlayer();

} // namespace kestrin
