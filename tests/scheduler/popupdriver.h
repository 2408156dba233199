// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dialogs/alarm_ev.h"
#include "modal.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace kestrin::test {

// Runs action on the popup once it is shown modally. A popup that never appears fails the
// test after a few seconds instead of hanging it. The popup's input guard is lifted first: these
// tests drive it at once (tst_popup tests the guard itself).
inline void whenPopupShown(std::function<void(TfrmAlarmEvent *)> action)
{
    whenModalShown<TfrmAlarmEvent>(
        [action = std::move(action)](TfrmAlarmEvent *popup) {
            popup->inputGuard()->release();
            action(popup);
        },
        "the popup was not shown");
}

inline QComboBox *minutesBox(TfrmAlarmEvent *popup)
{
    return popup->findChild<QComboBox *>(QStringLiteral("cobMin"));
}

inline QPushButton *closeButton(TfrmAlarmEvent *popup)
{
    return popup->findChild<QPushButton *>(QStringLiteral("Button1"));
}

// Picks the entry at position with the keyboard, as a user would, then clicks Close.
inline void chooseAndClose(TfrmAlarmEvent *popup, int position)
{
    QComboBox *box = minutesBox(popup);
    if (position >= 0) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < position; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    }
    QTest::mouseClick(closeButton(popup), Qt::LeftButton);
}

} // namespace kestrin::test
