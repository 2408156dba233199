// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/sleepwatcher.h"

namespace kestrin {

// Not wired to WM_POWERBROADCAST yet: the minute timer catches up at its next tick instead.
std::unique_ptr<SleepWatcher> createSleepWatcher(const DesktopBus &)
{
    return std::make_unique<SleepWatcher>();
}

} // namespace kestrin
