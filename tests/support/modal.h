#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

class QDialog;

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

} // namespace kestrin::test
