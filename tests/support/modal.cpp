// SPDX-License-Identifier: GPL-3.0-or-later
#include "modal.h"

#include <QDialog>
#include <QScopeGuard>

namespace kestrin::test {

int execWith(QDialog &dialog, const std::function<void()> &fn, Drive drive)
{
    bool ran = false;
    bool leftOpen = false;
    // The zero timer fires once exec() below runs its event loop, so fn finds the dialog already
    // modal. The captured locals stay valid because exec() returns before this function does.
    QTimer::singleShot(0, &dialog, [&] {
        // Set up before the checks, whose failure returns early; the guard then still ends exec().
        const auto closeIfOpen = qScopeGuard([&] {
            if (dialog.isVisible()) {
                leftOpen = true;
                dialog.done(drive.closeWith);
            }
        });
        if (drive.activate) {
            QApplication::setActiveWindow(&dialog);
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
        } else {
            QCOMPARE(QApplication::activeModalWidget(), &dialog);
        }
        fn();
        ran = true;
    });
    const int result = dialog.exec();
    if (!ran)
        qWarning("the dialog closed before the test could drive it");
    return leftOpen ? StillOpen : result;
}

} // namespace kestrin::test
