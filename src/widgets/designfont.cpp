// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/designfont.h"

namespace kestrin {

// Each call builds a new font: a pixel size stays the same whatever the screen's DPI, a point size
// scales with it.
QFont designFont(const QString &family, bool bold)
{
    QFont font(family);
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

QFont designPointFont(const QString &family, int points, bool bold)
{
    QFont font(family);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

} // namespace kestrin
