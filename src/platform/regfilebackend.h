#pragma once

#include "registrybackend.h"

#include <QString>

namespace kestrin {

// Keys and typed values kept in a file in the registry's export format:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Orvane\Kestrin!]
//   "ObsoleteWarn"=dword:00000001
//   "Path"="/home/me/.local/share/kestrin/"
// The file is read for every call and written atomically after every change. A file that cannot
// be parsed is never overwritten: every call then fails as a key that cannot be opened does.
class RegFileBackend final : public RegistryBackend
{
public:
    explicit RegFileBackend(QString filePath);

    bool openKey(RegRoot root, const QString &keyPath, bool create) override;
    std::optional<RegValue> readValue(RegRoot root, const QString &keyPath, const QString &name,
                                      bool &ok) override;
    bool writeValue(RegRoot root, const QString &keyPath, const QString &name,
                    const RegValue &value) override;
    bool deleteValue(RegRoot root, const QString &keyPath, const QString &name) override;

    const QString &filePath() const { return m_filePath; }

private:
    QString m_filePath;
};

} // namespace kestrin
