// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopfocus.h"

namespace kestrin {

// Here the desktop alone decides where the keyboard goes.
struct DesktopFocus::Private
{
};

DesktopFocus::DesktopFocus(QObject *parent) : QObject(parent) {}

DesktopFocus::~DesktopFocus() = default;

bool DesktopFocus::hasKeyboard(const QWindow *) const
{
    return false;
}

bool DesktopFocus::knowsOtherWindow() const
{
    return false;
}

bool DesktopFocus::giveBack()
{
    return false;
}

void DesktopFocus::setOfferFilter(OfferFilter) {}

} // namespace kestrin
