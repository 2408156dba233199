// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/quietwindow.h"

#include "desktop/desktopfocus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kestrin {

namespace {

// Sets whether the window refuses the focus, without hiding it as QWidget::setWindowFlags would.
void refuseFocus(QWidget *window, bool refuse)
{
    if (bool(window->windowFlags() & Qt::WindowDoesNotAcceptFocus) == refuse)
        return;
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowDoesNotAcceptFocus, refuse);
    window->overrideWindowFlags(flags);
    if (QWindow *handle = window->windowHandle())
        handle->setFlags(flags);
}

// Found again by its name: without a meta-object of its own it cannot be found by its type.
class FocusLater final : public QObject
{
public:
    static constexpr const char *Name = "kestrin-focus-later";
    static QObject *of(QWidget *window)
    {
        return window->findChild<QObject *>(QLatin1String(Name), Qt::FindDirectChildrenOnly);
    }

    explicit FocusLater(QWidget *window) : QObject(window), m_window(window)
    {
        setObjectName(QLatin1String(Name));
        window->installEventFilter(this);
        m_poll.setInterval(PollMs);
        connect(&m_poll, &QTimer::timeout, this, &FocusLater::poll);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The show event comes before the window is mapped.
        if (watched == m_window && event->type() == QEvent::Show) {
            // Platform plugins read this of the native window rather than the widget's attribute.
            if (QWindow *handle = m_window->windowHandle())
                handle->setProperty("_q_showWithoutActivating", true);
            refuseFocus(m_window, true);
            m_polls = 0;
            m_exposedPolls = 0;
            m_poll.start();
        }
        return false;
    }

private:
    // A busy window manager maps the window late: the focus is refused until it has been on
    // screen for a moment, or at most a few seconds.
    void poll()
    {
        ++m_polls;
        const QWindow *handle = m_window->windowHandle();
        if (handle && handle->isExposed())
            ++m_exposedPolls;
        if (m_exposedPolls >= 2 || m_polls >= 30 || !m_window->isVisible()) {
            m_poll.stop();
            refuseFocus(m_window, false);
        }
    }

    static constexpr int PollMs = 100;
    QWidget *m_window;
    QTimer m_poll;
    int m_polls = 0;
    int m_exposedPolls = 0;
};

// Keeps the keyboard with the program the user works in while quiet windows come and go. A
// window manager hands the keyboard on when the window that has it goes, and with a stack of
// popups it hands it to the next popup, where the user's typing closes that one too, and the
// next. So when a quiet window that has the keyboard goes, the keyboard goes back to the other
// program's window that had it before; until it is there, the other quiet windows refuse it,
// turn down the window manager's offers and swallow the keys that reach them. A quiet window
// that cannot take the keyboard because a popup blocks it (the Missed reminders window behind
// the popups, or a popup a newer one has come over) does not pass it on to that popup (as Qt
// would) nor keep it: it goes back as well.
// One for the application, made by the first quiet window; found again by its name.
class FocusKeeper final : public QObject
{
public:
    static constexpr const char *Name = "kestrin-focus-keeper";
    // Until the other program's window has the keyboard again, at most this long; and a moment
    // more once it has, for a window manager that hands the keyboard on late.
    static constexpr int ReturnMs = 1500;
    static constexpr int SettleMs = 400;

    static FocusKeeper *instance()
    {
        QObject *app = QCoreApplication::instance();
        if (QObject *keeper =
                app->findChild<QObject *>(QLatin1String(Name), Qt::FindDirectChildrenOnly))
            return static_cast<FocusKeeper *>(keeper);
        return new FocusKeeper(app);
    }

    void watch(QWidget *window)
    {
        if (m_windows.contains(window))
            return;
        m_windows.append(window);
        window->installEventFilter(this);
    }
    void forget(QWidget *window)
    {
        m_windows.removeAll(window);
        window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Hide:
            // The window manager has not heard of the window going yet: it still reports the
            // keyboard where it was.
            if (QWidget *window = quiet(watched);
                window && m_focus.hasKeyboard(window->windowHandle()))
                handBack();
            return false;
        case QEvent::Show:
            // A popup that comes on top of the one the user is in blocks it: the keyboard would
            // be stuck there. The new popup is counted as modal only once it is on its way.
            if (quiet(watched))
                QMetaObject::invokeMethod(this, &FocusKeeper::handBackFromBlocked,
                                          Qt::QueuedConnection);
            return false;
        case QEvent::WindowActivate:
            if (m_returning && quiet(watched))
                m_focus.giveBack();
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            // Typing meant for the other program, on its way back there.
            return m_returning && belongsToQuiet(watched);
        default:
            return false;
        }
    }

private:
    explicit FocusKeeper(QObject *app) : QObject(app), m_focus(this)
    {
        setObjectName(QLatin1String(Name));
        m_return.setSingleShot(true);
        connect(&m_return, &QTimer::timeout, this, &FocusKeeper::settle);
        connect(&m_focus, &DesktopFocus::otherWindowActive, this, [this] {
            if (m_returning)
                m_return.start(SettleMs);
        });
        m_focus.setOfferFilter([this](QWindow *offered) { return turnDown(offered); });
    }

    QWidget *quiet(QObject *object) const
    {
        auto *widget = qobject_cast<QWidget *>(object);
        return widget && m_windows.contains(widget) ? widget : nullptr;
    }
    bool belongsToQuiet(QObject *object) const
    {
        auto *widget = qobject_cast<QWidget *>(object);
        return widget && quiet(widget->window());
    }
    QWidget *quietOf(QWindow *window) const
    {
        for (const QPointer<QWidget> &w : m_windows) {
            if (w && w->windowHandle() == window)
                return w;
        }
        return nullptr;
    }
    static bool blocked(QWidget *window)
    {
        QWidget *modal = QApplication::activeModalWidget();
        return modal && modal != window && !window->isAncestorOf(modal);
    }

    bool turnDown(QWindow *offered)
    {
        QWidget *window = quietOf(offered);
        if (!window || (!m_returning && !blocked(window)))
            return false;
        // Whatever the window manager did with the keyboard meanwhile, it goes back.
        if (!m_returning && m_focus.knowsOtherWindow())
            handBack();
        else
            m_focus.giveBack();
        return true;
    }

    void handBackFromBlocked()
    {
        for (const QPointer<QWidget> &w : std::as_const(m_windows)) {
            if (w && w->isVisible() && m_focus.hasKeyboard(w->windowHandle()) && blocked(w)) {
                handBack();
                return;
            }
        }
    }

    void handBack()
    {
        if (!m_focus.knowsOtherWindow())
            return;
        if (!m_returning) {
            m_returning = true;
            qApp->installEventFilter(this);
            for (const QPointer<QWidget> &w : m_windows) {
                if (w && w->isVisible() && !(w->windowFlags() & Qt::WindowDoesNotAcceptFocus)) {
                    refuseFocus(w, true);
                    m_refused.append(w);
                }
            }
        }
        m_return.start(ReturnMs);
        m_focus.giveBack();
    }

    void settle()
    {
        if (!m_returning)
            return;
        m_returning = false;
        m_return.stop();
        qApp->removeEventFilter(this);
        for (const QPointer<QWidget> &w : std::as_const(m_refused)) {
            if (w)
                refuseFocus(w, false);
        }
        m_refused.clear();
    }

    DesktopFocus m_focus;
    QList<QPointer<QWidget>> m_windows;
    QList<QPointer<QWidget>> m_refused;
    QTimer m_return;
    bool m_returning = false;
};

} // namespace

void prepareQuietWindow(QWidget *window)
{
    // On X11 Qt then gives the window a user time of 0, which tells the window manager not to
    // hand it the focus; Wayland compositors decide by themselves and mostly do not either.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlag(Qt::WindowStaysOnTopHint);
    if (!window->isVisible() && !FocusLater::of(window)) {
        window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        new FocusLater(window);
    }
    FocusKeeper::instance()->watch(window);
}

void prepareOrdinaryWindow(QWidget *window)
{
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    delete FocusLater::of(window);
    refuseFocus(window, false);
    FocusKeeper::instance()->forget(window);
}

void showQuietly(QWidget *window)
{
    prepareQuietWindow(window);
    window->show();
    window->raise();
}

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    refuseFocus(window, false);
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

qint64 InputGuard::steadyMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

InputGuard::InputGuard(QWidget *window, Clock clock, std::chrono::milliseconds span)
    : QObject(window), m_window(window), m_clock(clock ? std::move(clock) : Clock(&steadyMs)),
      m_span(span.count())
{
    if (window->isVisible())
        m_shownAt = m_clock();
    // The application sees every event before the child it is meant for.
    qApp->installEventFilter(this);
}

InputGuard::~InputGuard()
{
    qApp->removeEventFilter(this);
}

bool InputGuard::active() const
{
    return !m_released && m_shownAt >= 0 && m_clock() - m_shownAt < m_span;
}

void InputGuard::release()
{
    m_released = true;
}

bool InputGuard::belongs(QObject *object) const
{
    // Across windows too: the minutes list opens its choices in a window of their own.
    for (auto *w = qobject_cast<QWidget *>(object); w; w = w->parentWidget()) {
        if (w == m_window)
            return true;
    }
    return false;
}

void InputGuard::undoFocusMove()
{
    // Otherwise a click on No would make No the button that the next Enter presses.
    if (m_focusLeft)
        m_focusLeft->setFocus(Qt::OtherFocusReason);
    else if (m_focusTaken)
        m_focusTaken->clearFocus();
    m_focusTaken = nullptr;
    m_focusLeft = nullptr;
}

bool InputGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (watched == m_window && m_shownAt < 0)
            m_shownAt = m_clock();
        return false;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason && active() &&
            belongs(watched)) {
            (event->type() == QEvent::FocusIn ? m_focusTaken : m_focusLeft) =
                static_cast<QWidget *>(watched);
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (active() && belongs(watched)) {
            if (m_focusTaken)
                undoFocusMove();
            return true;
        }
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return active() && belongs(watched);
    default:
        return false;
    }
}

} // namespace kestrin
