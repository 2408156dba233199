// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

namespace kestrin {

// The families the windows were designed with; where they are missing the desktop substitutes.
// The main window and the reminder popup were laid out at 11 pixels.
QFont designFont(const QString &family, bool bold = false);

// The dialogs were laid out in points. The weight is always set, so a control keeps it even
// inside a bold group box.
QFont designPointFont(const QString &family, int points, bool bold = false);

} // namespace kestrin
