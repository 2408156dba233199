// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <functional>

namespace kestrin::test {

// What execWith returns when fn left the dialog open.
inline constexpr int StillOpen = -1;

// How execWith reaches the dialog before fn runs, and how it ends a dialog fn left open.
struct Drive
{
    // Make it the active window first (keys go to the active window) instead of only checking
    // that it is the modal one.
    bool activate = false;
    // The result the dialog is closed with when fn leaves it open; execWith still returns
    // StillOpen then.
    int closeWith = StillOpen;
};

// Runs fn inside the dialog's modal loop; what exec() gave, or StillOpen when fn left it open.
// A failed check in fn still ends the loop, so no test waits for a dialog nobody closes.
int execWith(QDialog &dialog, const std::function<void()> &fn, Drive drive = {});

// Runs action on the window of type W once it is shown modally, looking every 10 ms for five
// seconds; then fails the test with missing, or gives up quietly when missing is null.
template <class W>
void whenModalShown(std::function<void(W *)> action, const char *missing, int waitedMs = 0)
{
    QTimer::singleShot(10, qApp, [action = std::move(action), missing, waitedMs] {
        auto *w = qobject_cast<W *>(QApplication::activeModalWidget());
        if (w && w->isVisible())
            action(w);
        else if (waitedMs < 5000)
            whenModalShown<W>(action, missing, waitedMs + 10);
        else if (missing)
            QFAIL(missing);
    });
}

// Hands every window of type W that opens to fn, inside its modal loop, then closes it if fn
// left it open, so a failed check inside fn cannot leave the test waiting. Counts the windows.
template <class W> class ModalDriver final : public QObject
{
public:
    explicit ModalDriver(std::function<void(W *)> fn = {}) : m_fn(std::move(fn))
    {
        qApp->installEventFilter(this);
    }
    ~ModalDriver() override { qApp->removeEventFilter(this); }
    int seen = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *w = qobject_cast<W *>(watched)) {
                ++seen;
                QTimer::singleShot(0, this, [this, open = QPointer<W>(w)] {
                    const auto closeIfOpen = qScopeGuard([open] {
                        if (open && open->isVisible())
                            open->done(QDialog::Rejected);
                    });
                    QVERIFY(open);
                    QCOMPARE(QApplication::activeModalWidget(), open.data());
                    if (m_fn)
                        m_fn(open);
                });
            }
        }
        return false;
    }

private:
    std::function<void(W *)> m_fn;
};

// Runs inside the next modal loop: notes which window it is, then closes it.
inline void closeNextModal(QString &seen)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            seen = w->objectName();
            if (auto *d = qobject_cast<QDialog *>(w))
                d->done(QDialog::Rejected);
            timer->deleteLater();
        }
    });
    timer->start(10);
    QTimer::singleShot(5000, timer, &QObject::deleteLater);
}

} // namespace kestrin::test
