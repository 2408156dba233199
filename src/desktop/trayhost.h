// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

namespace kestrin {

// Whether the desktop's tray reports double clicks on the icon. A StatusNotifierItem host does
// not: it sends one activation per left click and shows the icon's menu on a right click itself.
bool trayReportsDoubleClick();

// Calls changed, in receiver's thread, whenever a StatusNotifierItem watcher or host turns up on
// the session bus, until receiver is destroyed. Does nothing where trays do not come that way.
void watchTrayHosts(QObject *receiver, std::function<void()> changed);

} // namespace kestrin
