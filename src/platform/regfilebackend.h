#pragma once

#include "registrybackend.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

namespace kestrin {

// The keys and values of a registry export, in memory. Key paths are full paths starting with
// the root's name ("HKEY_LOCAL_MACHINE\Software\Orvane\Kestrin!"), without a trailing
// backslash. Key and value names compare without regard to case, as the registry's do; the
// spelling first given is the one kept. A key that has subkeys exists even without a section.
class RegTree
{
public:
    struct Key
    {
        QString path;
        // Folded name -> (name as spelt, value). The default value has the empty name.
        QMap<QString, std::pair<QString, RegValue>> values;
    };

    bool keyExists(const QString &path) const;
    Key *findKey(const QString &path);
    const Key *findKey(const QString &path) const;
    Key &ensureKey(const QString &path);
    // Removes the key and every key below it.
    void removeKey(const QString &path);
    const QMap<QString, Key> &keys() const { return m_keys; }
    bool isEmpty() const { return m_keys.isEmpty(); }

    static QString fold(const QString &name) { return name.toCaseFolded(); }

private:
    QMap<QString, Key> m_keys; // by folded path, so a parent sorts before its subkeys
};

// The full path of a key: the root's name, a backslash and keyPath without its trailing
// backslash. Empty when keyPath is not a valid key path (an empty component, as in "a\\b").
QString regFullKeyPath(RegRoot root, const QString &keyPath);

// Parses a file in the registry's export format ("Windows Registry Editor Version 5.00"),
// UTF-8 (with or without BOM) or UTF-16 with BOM, as regedit writes it. An empty buffer is an
// empty tree. False, with tree in an unspecified state, when the text is not such a file.
bool parseRegFile(QByteArrayView bytes, RegTree &tree);

// The tree in the export format, UTF-8 without BOM, LF line ends.
QByteArray serializeRegFile(const RegTree &tree);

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
    bool load(RegTree &tree) const;
    bool save(const RegTree &tree) const;

    QString m_filePath;
};

} // namespace kestrin
