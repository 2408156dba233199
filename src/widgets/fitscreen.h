// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QScreen;
class QWidget;

namespace kestrin {

// Keeps a window inside the available area of the screen it is on. A window laid out at a fixed
// size keeps that size wherever it fits; where it does not (a high scale factor, a small
// screen) it becomes as large as fits and its contents scroll, every control as it was. A window
// the user can resize is only made small enough to fit. It looks again whenever the window is
// shown, moves to another screen or that screen's area changes. Call once, after the window is
// laid out.
void fitToScreen(QWidget *window);

// Puts the window's frame in the middle of the screen's available area, and inside it, title
// bar first, when the frame is larger.
void centreOnScreen(QWidget *window, const QScreen *screen);

// The screen that has the pointer, else the primary one.
QScreen *pointerScreen();

// centreOnScreen() on the screen that has the pointer: for a window with no visible owner to
// centre over.
void centreOnPointerScreen(QWidget *window);

} // namespace kestrin
