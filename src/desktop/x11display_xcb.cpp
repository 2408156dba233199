// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/x11display.h"

#include <xcb/xcb.h>

namespace kestrin {

bool x11DisplayReachable(const QString &display)
{
    // A full connection, not a look for the socket: a stale socket or a refused authorisation
    // would leave the program with no display at all.
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

} // namespace kestrin
