// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QWindow>
#include <functional>
#include <memory>

namespace kestrin {

// The keyboard focus on the desktop, as far as a program may steer it: which window of another
// program had it last, and asking the window manager to give it back there. On X11 this is the
// window manager's word (_NET_ACTIVE_WINDOW, as pagers and taskbars use it); elsewhere (Wayland,
// Windows) nothing is known and nothing is asked, and the desktop decides by itself.
class DesktopFocus final : public QObject
{
    Q_OBJECT
public:
    // Decides whether the window manager's offer of the keyboard to one of this program's windows
    // is turned down (true); such an offer is not passed on to the window, nor by Qt to a modal
    // window that blocks it.
    using OfferFilter = std::function<bool(QWindow *window)>;

    // Watches from now on; needs the application object.
    explicit DesktopFocus(QObject *parent = nullptr);
    ~DesktopFocus() override;

    // Whether the window manager has given the keyboard to window (as it last said).
    bool hasKeyboard(const QWindow *window) const;
    // Whether the window of another program that had the keyboard last is known.
    bool knowsOtherWindow() const;
    // Asks the window manager to give the keyboard back to that window; false when none is
    // known (or it has gone).
    bool giveBack();
    void setOfferFilter(OfferFilter filter);

Q_SIGNALS:
    // The window manager has given the keyboard to another program's window.
    void otherWindowActive();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kestrin
