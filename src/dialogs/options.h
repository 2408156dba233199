// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/appstate.h"

#include <QDialog>

class QCheckBox;

namespace kestrin {

class RegistryBackend;
class Autostart;
class Prompter;

// The options dialog: the two warnings and the start at log-on. Made once at start, shown
// modally by every Options command, loaded afresh each time it becomes active.
class TfrmOptions : public QDialog
{
    Q_OBJECT
public:
    TfrmOptions(AppState &state, RegistryBackend &registry, Autostart &autostart,
                Prompter &prompter, QString executablePath, QWidget *parent = nullptr);

    void FormActivate();
    void Button1Click();

    QCheckBox *cbxObsoleteWarn = nullptr;
    QCheckBox *cbxDelete = nullptr;
    QCheckBox *cbxRun = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppState &m_state;
    RegistryBackend &m_registry;
    Autostart &m_autostart;
    Prompter &m_prompter;
    QString m_executablePath;
    bool m_reloadOnActivation = false;
};

} // namespace kestrin
