// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/busservice.h"

namespace kestrin {

namespace {

// Stands in where no bus is spoken to: the factory ignores its sink and bus, and reminders are
// dropped.
class NullBusService final : public BusService
{
public:
    void reminderDue(const QString &) override {}
};

} // namespace

std::unique_ptr<BusService> createBusService(CommandSink &, const DesktopBus &)
{
    return std::make_unique<NullBusService>();
}

} // namespace kestrin
