// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kestrin::test {

// Tells the system that its clock was set, as setting it does, without moving it: a step of one
// nanosecond ahead and one back. Every CLOCK_REALTIME timer armed to be cancelled on a change (a
// timerfd with TFD_TIMER_CANCEL_ON_SET) sees it. 0, or the errno of the refusal (EPERM where this
// process may not set the clock). Linux only.
int tellClockSet();

} // namespace kestrin::test
