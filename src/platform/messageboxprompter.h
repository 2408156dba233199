#pragma once

#include "prompter.h"

namespace kestrin {

// Real message boxes (QMessageBox), modal, with the captions and buttons each kind asks for.
class MessageBoxPrompter final : public Prompter
{
public:
    void message(QWidget *parent, const QString &text) override;
    Answer confirm(QWidget *parent, const QString &text) override;
    Answer warningYesNo(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    Answer failure(QWidget *parent, const QString &text) override;
};

} // namespace kestrin
