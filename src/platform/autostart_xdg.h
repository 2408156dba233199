// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/autostart.h"

#include <QString>

namespace kestrin {

// The log-on entry as an XDG autostart desktop entry, $XDG_CONFIG_HOME/autostart/kestrin.desktop.
// Read only when it is a regular file of a sane size, replaced atomically.
class XdgAutostart final : public Autostart
{
public:
    // The entry's file; by default the one in the user's autostart directory.
    explicit XdgAutostart(QString entryPath = defaultEntryPath());

    bool isEnabled() override;
    bool enable(const QString &programPath, QString &error) override;
    bool disable(QString &error) override;

    const QString &entryPath() const { return m_entryPath; }
    static QString defaultEntryPath();

private:
    QString m_entryPath;
};

// The value of an Exec key that runs program with no arguments: quoted when it holds reserved
// characters, escaped as the desktop entry format asks of a quoted argument and of a string.
QString desktopExecValue(const QString &program);

// The value of a TryExec key naming program: the path as it is, with the escapes of a string.
QString desktopTryExecValue(const QString &program);

// The program an Exec value runs: its first argument with the escapes and quotes undone and
// field codes dropped. Empty when the value names none or its quotes are not closed.
QString desktopExecProgram(const QString &execValue);

} // namespace kestrin
