// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/soundplayer.h"
#include "platform/safefile.h"

#include <QFileInfo>
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

namespace kestrin {

namespace {

// The system's sound service, which plays on a thread of its own: every call returns at once.
class WinSoundPlayer final : public SoundPlayer
{
public:
    void playFile(const QString &path, bool loop) override
    {
        // What is no regular file (a folder, a device) is never handed to the service.
        if (!notRegularFileReason(path).isEmpty() || !QFileInfo(path).isFile()) {
            playAlert();
            return;
        }
        const DWORD flags = SND_FILENAME | SND_ASYNC | SND_NODEFAULT | (loop ? SND_LOOP : 0);
        if (!PlaySoundW(reinterpret_cast<LPCWSTR>(path.utf16()), nullptr, flags))
            playAlert(); // a file the service cannot play
    }
    void playAlert() override { PlaySoundW(L"SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC); }
    void stop() override { PlaySoundW(nullptr, nullptr, 0); }
};

} // namespace

std::unique_ptr<SoundPlayer> createSoundPlayer()
{
    return std::make_unique<WinSoundPlayer>();
}

} // namespace kestrin
