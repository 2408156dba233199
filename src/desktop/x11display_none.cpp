#include "desktop/x11display.h"

namespace kestrin {

bool x11DisplayReachable(const QString &)
{
    return false;
}

} // namespace kestrin
