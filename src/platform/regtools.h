// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/registrybackend.h"

#include <QString>

namespace kestrin {

// The settings key, with its trailing backslash.
inline const QString SettingsKey = QStringLiteral("Software\\Orvane\\Kestrin!\\");

// The four settings routines. Each opens the key for the one call, creating it when missing,
// swallows every failure and reports it only through its result; what went wrong with the store
// itself its backend keeps for the caller to tell (RegistryBackend::takeProblems).
int RegWriteString(RegistryBackend &reg, RegRoot root, const QString &keyPath, const QString &name,
                   const QString &value);
void RegReadString(RegistryBackend &reg, RegRoot root, const QString &keyPath, const QString &name,
                   QString &value);
qint32 RegReadInteger(RegistryBackend &reg, RegRoot root, const QString &keyPath,
                      const QString &name, qint32 defaultValue);
int RegWriteInteger(RegistryBackend &reg, RegRoot root, const QString &keyPath, const QString &name,
                    qint32 value);

// What to tell the user of a problem of the settings store (RegistryBackend::takeProblems),
// naming its file.
QString RegProblemText(const RegistryProblem &problem);

} // namespace kestrin
