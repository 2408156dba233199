// SPDX-License-Identifier: GPL-3.0-or-later
#include "clockstep.h"

#include <cerrno>
#include <ctime>
#include <initializer_list>
#include <sys/timex.h>

namespace kestrin::test {

int tellClockSet()
{
    for (const long ns : {1L, -1L}) {
        timex step{};
        step.modes = ADJ_SETOFFSET | ADJ_NANO;
        // The fraction may not be negative, so one nanosecond back is written as -1 s plus
        // 999999999 ns.
        step.time.tv_sec = ns < 0 ? -1 : 0;
        step.time.tv_usec = ns < 0 ? 1000000000L + ns : ns; // nanoseconds, with ADJ_NANO
        // The first refusal ends the loop with its errno.
        if (::clock_adjtime(CLOCK_REALTIME, &step) < 0)
            return errno;
    }
    return 0;
}

} // namespace kestrin::test
