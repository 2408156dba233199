// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopfocus.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>

namespace kestrin {

namespace {

// Follows the X11 root window's _NET_ACTIVE_WINDOW property to learn who has the keyboard, and
// sends the window manager a request to hand it back. A native event filter, installed by the
// constructor, sees property changes and WM_TAKE_FOCUS offers; noteActive() turns the former into
// the two window ids that the public methods read. Without an X11 connection the filter is not
// installed, both ids stay XCB_WINDOW_NONE and the queries and giveBack() return false.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 has the server create a missing atom, so XCB_ATOM_NONE comes back only when the
    // request itself fails.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

QWindow *ownWindow(xcb_window_t id)
{
    if (id == XCB_WINDOW_NONE)
        return nullptr;
    for (QWindow *window : QGuiApplication::allWindows()) {
        // handle() is tested first because winId() would create a native window for a QWindow that
        // has none yet.
        if (window->handle() && window->winId() == WId(id))
            return window;
    }
    return nullptr;
}

} // namespace

struct DesktopFocus::Private final : QAbstractNativeEventFilter
{
    DesktopFocus *q = nullptr;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t takeFocus = XCB_ATOM_NONE;
    xcb_window_t active = XCB_WINDOW_NONE; // as the window manager last said
    xcb_window_t other = XCB_WINDOW_NONE;  // another program's window that had the keyboard last
    OfferFilter offerFilter;

    // Asks the server and waits for its reply; a failed request, a missing property or one of
    // another type or format gives XCB_WINDOW_NONE.
    xcb_window_t currentActive() const
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, activeWindow, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        xcb_window_t window = XCB_WINDOW_NONE;
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 &&
            xcb_get_property_value_length(reply) >= 4)
            window = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return window;
    }

    // active follows every change, while other keeps its value when the keyboard goes to one of
    // our windows or to none: after foreign window 70 and then our window 90, active is 90 and
    // other still 70.
    void noteActive()
    {
        const xcb_window_t window = currentActive();
        active = window;
        if (window == XCB_WINDOW_NONE || window == root || ownWindow(window))
            return;
        other = window;
        Q_EMIT q->otherWindowActive();
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client, as the window manager's offers are: 161
        // & 0x7f gives 33, XCB_CLIENT_MESSAGE.
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto *change = static_cast<const xcb_property_notify_event_t *>(message);
            if (change->window == root && change->atom == activeWindow)
                noteActive();
            return false;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto *offer = static_cast<const xcb_client_message_event_t *>(message);
            if (offer->type != protocols || offer->format != 32 ||
                offer->data.data32[0] != takeFocus || !offerFilter)
                return false;
            QWindow *window = ownWindow(offer->window);
            // True ends the event here, so Qt never sees the offer; an offer for a window that
            // isn't ours passes through.
            return window && offerFilter(window);
        }
        default:
            return false;
        }
    }
};

DesktopFocus::DesktopFocus(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    const auto *x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return; // not on X11
    d->connection = x11->connection();
    d->root = xcb_setup_roots_iterator(xcb_get_setup(d->connection)).data->root;
    d->activeWindow = internAtom(d->connection, "_NET_ACTIVE_WINDOW");
    d->protocols = internAtom(d->connection, "WM_PROTOCOLS");
    d->takeFocus = internAtom(d->connection, "WM_TAKE_FOCUS");
    // Qt already hears of the root window's properties; nothing to ask for but the events.
    QCoreApplication::instance()->installNativeEventFilter(d.get());
    // Only changes bring events, so the present state is read once; nobody can be connected to the
    // signal yet.
    d->noteActive();
}

DesktopFocus::~DesktopFocus()
{
    if (d->connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(d.get());
}

bool DesktopFocus::hasKeyboard(const QWindow *window) const
{
    return window && window->handle() && d->active != XCB_WINDOW_NONE &&
           WId(d->active) == window->winId();
}

bool DesktopFocus::knowsOtherWindow() const
{
    return d->other != XCB_WINDOW_NONE;
}

bool DesktopFocus::giveBack()
{
    if (!d->connection || d->other == XCB_WINDOW_NONE)
        return false;
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        d->connection, xcb_get_window_attributes(d->connection, d->other), nullptr);
    // A window that is gone gives no reply, and an unmapped one is not viewable; either is
    // forgotten until another foreign window becomes active.
    const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!shown) {
        d->other = XCB_WINDOW_NONE;
        return false;
    }
    // As a pager asks (source 2): the user's own choice, which focus-stealing rules let through.
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = d->other;
    request.type = d->activeWindow;
    request.data.data32[0] = 2;
    request.data.data32[1] = XCB_CURRENT_TIME;
    // Goes to the root with these masks so that the window manager receives it; request.window
    // names the window meant.
    xcb_send_event(d->connection, 0, d->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&request));
    // xcb buffers requests, so without the flush this one could stay unsent. True means asked, not
    // granted.
    xcb_flush(d->connection);
    return true;
}

void DesktopFocus::setOfferFilter(OfferFilter filter)
{
    d->offerFilter = std::move(filter);
}

} // namespace kestrin
