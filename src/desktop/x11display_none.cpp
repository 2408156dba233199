// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/x11display.h"

namespace kestrin {

bool x11DisplayReachable(const QString &)
{
    return false;
}

} // namespace kestrin
