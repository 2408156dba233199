#pragma once

#include <QIcon>

namespace kestrin {

// The program's own icon, for the windows and the tray: the scalable picture plus the drawn sizes.
QIcon appIcon();

// Makes the icons, glyphs and help pages built into the program reachable under ":/".
void ensureResources();

} // namespace kestrin
