// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/notifier.h"

namespace kestrin {

// Windows shows its own toasts through another interface; until that is written, nothing.
std::unique_ptr<Notifier> createNotifier(const DesktopBus &)
{
    return std::make_unique<NullNotifier>();
}

} // namespace kestrin
