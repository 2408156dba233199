// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kestrin {

// Whether an X server answers on this display (false where there is no X11).
bool x11DisplayReachable(const QString &display);

} // namespace kestrin
