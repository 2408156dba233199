// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>

class QWidget;

namespace kestrin {

// Makes a window that comes up by itself (a popup, a question at log-on) stay on top without
// taking the keyboard from the program in use: typing meant for that program must not answer it.
// Call before show() or exec().
void prepareQuietWindow(QWidget *window);
// Undoes prepareQuietWindow but for staying on top: the window comes up with the keyboard, as
// one the user asked for does.
void prepareOrdinaryWindow(QWidget *window);
// prepareQuietWindow, then show().
void showQuietly(QWidget *window);
// Brings a quiet window to the front with the keyboard, when the user asked for it.
void bringToFront(QWidget *window);

// Swallows key presses and mouse clicks meant for a window (and its children) for a short time
// after the window appears, so that a key or a click aimed at another window does not press one of
// its buttons. Owned by the window.
class InputGuard final : public QObject
{
public:
    // Milliseconds from any fixed start; a steady clock unless a test gives its own.
    using Clock = std::function<qint64()>;
    static constexpr std::chrono::milliseconds DefaultSpan{1500};

    explicit InputGuard(QWidget *window, Clock clock = {},
                        std::chrono::milliseconds span = DefaultSpan);
    ~InputGuard() override;

    // Whether input is being swallowed now.
    bool active() const;
    // Lets input through from now on (the user brought the window up on purpose).
    void release();

    static qint64 steadyMs();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool belongs(QObject *object) const;
    void undoFocusMove();

    QPointer<QWidget> m_window;
    Clock m_clock;
    qint64 m_span;
    qint64 m_shownAt = -1; // not shown yet: nothing to aim at, nothing swallowed
    bool m_released = false;
    // A swallowed click still moves the focus (the toolkit does that first): where it came from.
    QPointer<QWidget> m_focusTaken, m_focusLeft;
};

} // namespace kestrin
