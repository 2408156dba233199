#pragma once

namespace kestrin {

// Whether the desktop's tray reports double clicks on the icon. A StatusNotifierItem host does
// not: it sends one activation per left click and shows the icon's menu on a right click itself.
bool trayReportsDoubleClick();

} // namespace kestrin
