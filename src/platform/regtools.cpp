// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/regtools.h"

namespace kestrin {

int RegWriteString(RegistryBackend &reg, RegRoot root, const QString &keyPath, const QString &name,
                   const QString &value)
{
    if (!reg.openKey(root, keyPath, true))
        return -1;
    return reg.writeValue(root, keyPath, name, RegValue::string(value)) ? 0 : -1;
}

void RegReadString(RegistryBackend &reg, RegRoot root, const QString &keyPath, const QString &name,
                   QString &value)
{
    value.clear();
    if (!reg.openKey(root, keyPath, true))
        return;
    bool ok = false;
    const std::optional<RegValue> stored = reg.readValue(root, keyPath, name, ok);
    if (!ok || !stored)
        return;
    // An expandable string is handed back as stored: its variables are not expanded.
    if (stored->type != RegValue::Type::String && stored->type != RegValue::Type::ExpandString)
        return;
    const qsizetype nul = stored->text.indexOf(QChar(0));
    value = nul < 0 ? stored->text : stored->text.left(nul);
}

qint32 RegReadInteger(RegistryBackend &reg, RegRoot root, const QString &keyPath,
                      const QString &name, qint32 defaultValue)
{
    // A key that does not open with full access counts as one without the value, and writing
    // the default into it fails; a backend that could still read it must not be asked.
    if (!reg.openKey(root, keyPath, true))
        return -1;
    bool ok = false;
    const std::optional<RegValue> stored = reg.readValue(root, keyPath, name, ok);
    // When the value's existence is unknown, writing the default could overwrite it.
    if (!ok)
        return -1;
    if (stored)
        return stored->type == RegValue::Type::DWord ? static_cast<qint32>(stored->dword) : -1;
    if (!reg.writeValue(root, keyPath, name,
                        RegValue::dwordValue(static_cast<quint32>(defaultValue))))
        return -1;
    return defaultValue;
}

int RegWriteInteger(RegistryBackend &reg, RegRoot root, const QString &keyPath, const QString &name,
                    qint32 value)
{
    if (!reg.openKey(root, keyPath, true))
        return -1;
    return reg.writeValue(root, keyPath, name, RegValue::dwordValue(static_cast<quint32>(value)))
               ? 0
               : -1;
}

QString RegProblemText(const RegistryProblem &problem)
{
    switch (problem.kind) {
    case RegistryProblem::Kind::Unreadable:
        return QStringLiteral("Kestrin cannot read its settings from %1: %2. It goes on with the "
                              "default settings, and setting changes are not saved while the "
                              "file cannot be read.")
            .arg(problem.file, problem.reason);
    case RegistryProblem::Kind::Unparsable:
        return QStringLiteral("The settings file %1 has lines Kestrin cannot read (%2). Kestrin "
                              "uses the settings it can read, but setting changes will not be "
                              "saved until the file is mended.")
            .arg(problem.file, problem.reason);
    case RegistryProblem::Kind::WriteFailed:
        break;
    }
    // The running program goes on with the change; only the next start does without it.
    const QString what = QStringLiteral("Kestrin could not save its settings to %1: %2. The change "
                                        "holds until Kestrin ends, but the next start will not "
                                        "have it: ")
                             .arg(problem.file, problem.reason);
    return what + (problem.fileExists
                       ? QStringLiteral("the file still holds the settings as they were before.")
                       : QStringLiteral("no settings file could be written."));
}

} // namespace kestrin
