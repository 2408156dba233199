// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/prompter.h"
#include "widgets/quietwindow.h"

class QScreen;

namespace kestrin {

// Real message boxes (QMessageBox), modal, with the captions and buttons each kind asks for.
// Questions (confirm) come up without taking the keyboard and ignore input for a moment, as they
// come at log-on while the user is busy elsewhere; clock is the guard's, for tests.
class MessageBoxPrompter final : public Prompter
{
public:
    explicit MessageBoxPrompter(InputGuard::Clock clock = {}) : m_clock(std::move(clock)) {}

    void message(QWidget *parent, const QString &text) override;
    Answer confirm(QWidget *parent, const QString &text) override;
    Answer warningYesNo(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    Answer failure(QWidget *parent, const QString &text) override;

    // text shortened in the middle of over-long lines, and of the whole when it has too many
    // lines, so that a box showing it in font fits on screen.
    static QString fitToScreen(const QString &text, const QFont &font, const QScreen *screen);

private:
    InputGuard::Clock m_clock;
};

} // namespace kestrin
