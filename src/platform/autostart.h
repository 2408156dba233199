// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

namespace kestrin {

// Whether the desktop starts the program at log-on.
class Autostart
{
public:
    virtual ~Autostart() = default;
    // True when an entry exists and names a program.
    virtual bool isEnabled() = 0;
    // Creates or rewrites the entry for programPath. On failure, error says why; the entry then
    // is as it was.
    virtual bool enable(const QString &programPath, QString &error) = 0;
    // Removes the entry; a missing one is no error. On failure, error says why.
    virtual bool disable(QString &error) = 0;
};

// The implementation for this platform (an XDG autostart entry, or the Run value on Windows).
std::unique_ptr<Autostart> createAutostart();

} // namespace kestrin
