// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

namespace kestrin {

// For a process about to end, which gives all of its memory back at once: empties value without
// releasing what it holds (a million reminders' worth of small blocks take most of a second to
// release one by one). A build that looks for leaks releases it as usual.
template <class T> void leaveToProcessEnd(T &value)
{
#if defined(__SANITIZE_ADDRESS__)
    value = T();
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    value = T();
#else
    [[maybe_unused]] auto *kept = new T(std::move(value));
    value = T();
#endif
#else
    [[maybe_unused]] auto *kept = new T(std::move(value));
    value = T();
#endif
}

} // namespace kestrin
