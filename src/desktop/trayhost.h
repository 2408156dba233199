// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

namespace kestrin {

class DesktopBus;

// Whether the desktop's tray reports double clicks on the icon. A StatusNotifierItem host does
// not: it sends one activation per left click and shows the icon's menu on a right click itself.
// Asked of bus's session bus without waiting: answer is called later, in receiver's thread and
// only while receiver lives, and not at all where the bus does not answer (an XEmbed tray, which
// does report them, is then the one Qt uses). Without a bus (null) nothing is asked.
void askTrayReportsDoubleClick(const DesktopBus *bus, QObject *receiver,
                               std::function<void(bool reports)> answer);

// Calls changed, in receiver's thread, whenever a StatusNotifierItem watcher or host turns up on
// bus's session bus, until receiver is destroyed. Does nothing where trays do not come that way.
void watchTrayHosts(const DesktopBus *bus, QObject *receiver, std::function<void()> changed);

} // namespace kestrin
