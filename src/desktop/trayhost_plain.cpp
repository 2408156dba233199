// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/trayhost.h"

namespace kestrin {

bool trayReportsDoubleClick()
{
    return true;
}

void watchTrayHosts(QObject *, std::function<void()>) {}

} // namespace kestrin
