// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/trayhost.h"

namespace kestrin {

// This tray reports double clicks, which is what the icon assumes until told otherwise.
void askTrayReportsDoubleClick(const DesktopBus *, QObject *, std::function<void(bool)>) {}

void watchTrayHosts(const DesktopBus *, QObject *, std::function<void()>) {}

} // namespace kestrin
