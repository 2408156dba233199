/*
 * Answers yes on every call, without asking the desktop.
 */
#include "trayhost.h"

namespace kestrin {

bool trayReportsDoubleClick()
{
    return true;
}

} // namespace kestrin
