#pragma once

#include <QIcon>

namespace kestrin {

// The program's own icon, for the windows and the tray: the scalable picture plus the drawn sizes.
QIcon appIcon();

} // namespace kestrin
