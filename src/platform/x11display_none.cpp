/*
 * Reports every X11 display as unreachable, without looking at the argument.
 */
#include "platform/sessionplatform.h"

namespace kestrin {

bool x11DisplayReachable(const QString &)
{
    return false;
}

} // namespace kestrin
