#include "quietwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QWidget>

namespace kestrin {

void prepareQuietWindow(QWidget *window)
{
    // On X11 Qt then gives the window a user time of 0, which tells the window manager not to
    // hand it the focus; Wayland compositors decide by themselves and mostly do not either.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlag(Qt::WindowStaysOnTopHint);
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
