// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"
#include "platform/regfilebackend.h"

namespace kestrin {

// Where there is no registry, the settings file stands in for it.
std::unique_ptr<RegistryBackend> createRegistryBackend()
{
    return std::make_unique<RegFileBackend>(registryFilePath());
}

} // namespace kestrin
