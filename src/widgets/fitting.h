// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace kestrin {

// The dialogs are laid out for Verdana and Arial. Where a wider substitute stands in, a control
// grows to its text rather than cut it; with the designed fonts nothing moves.
void growToText(QWidget *w);

// A holder grows to keep margin pixels right of its widest child; returns how much it grew.
int growToHold(QWidget *holder, int margin);

} // namespace kestrin
