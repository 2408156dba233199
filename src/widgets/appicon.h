// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace kestrin {

// The program's own icon, for the windows and the tray: the drawn sizes, each read when first
// needed, and the scalable picture beyond them. Built once for the whole program.
QIcon appIcon();

// The theme icon when the desktop has one, else our own picture from the resources
// (":/glyphs/...", ":/icons/..."), so a button or a picture never goes without one.
QIcon glyph(const QString &themeName, const QString &fallback);
QIcon glyph(const QString &themeName, const QIcon &fallback);

// Makes the icons, glyphs and help pages built into the program reachable under ":/".
void ensureResources();

} // namespace kestrin
