// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace kestrin {

// Message boxes. Tests script the answers; the real one shows modal boxes, during which the
// event loop (and with it the minute ticks) keeps running.
class Prompter
{
public:
    enum class Answer
    {
        Ok,
        Yes,
        No,
        Closed
    };
    virtual ~Prompter() = default;
    // A plain box with one OK button, the application's title as caption.
    virtual void message(QWidget *parent, const QString &text) = 0;
    // A confirmation: question icon, title "Confirm", Yes default, Esc answers No.
    virtual Answer confirm(QWidget *parent, const QString &text) = 0;
    // A warning with Yes and No.
    virtual Answer warningYesNo(QWidget *parent, const QString &text) = 0;
    // An error box with one OK button.
    virtual void error(QWidget *parent, const QString &text) = 0;
    // The failure dialog: caption "Error", error icon, Yes default, Esc answers No, the close box
    // answers Closed (which carries on, as Yes does).
    virtual Answer failure(QWidget *parent, const QString &text) = 0;
};

} // namespace kestrin
