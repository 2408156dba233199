// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopbus.h"

namespace kestrin {

// Windows has no D-Bus: nothing to try, nothing ever answers.
struct DesktopBus::Private
{
};

DesktopBus::DesktopBus(std::chrono::milliseconds) : d(std::make_unique<Private>()) {}

DesktopBus::~DesktopBus() = default;

void DesktopBus::settle() {}

bool DesktopBus::sessionAnswered() const
{
    return false;
}

bool DesktopBus::systemAnswered() const
{
    return false;
}

} // namespace kestrin
