// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/quietwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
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
}

void prepareOrdinaryWindow(QWidget *window)
{
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    delete FocusLater::of(window);
    refuseFocus(window, false);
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
