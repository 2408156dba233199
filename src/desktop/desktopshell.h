// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/shell.h"

namespace kestrin {

// Opens a reminder's file: a program is started directly (no shell, its own folder as the working
// directory), a document goes to the desktop's default application. Nothing is waited for.
class DesktopShell final : public Shell
{
public:
    void open(const QString &path) override;
    bool openUrl(const QString &url) override;
};

} // namespace kestrin
