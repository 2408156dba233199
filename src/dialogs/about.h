// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace kestrin {

class Shell;

// The maker, in one place.
struct Maker
{
    static const QString &name();
    static const QString &webAddress();
    static const QString &email();
};

// The about box: name, version and two links to the maker.
class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(Shell &shell, QWidget *parent = nullptr);
    void Label4Click();
    void Label5Click();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Shell &m_shell;
};

} // namespace kestrin
