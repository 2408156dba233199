// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/registrybackend.h"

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
// empty tree. A line that does not parse is skipped, and so is a section whose heading does not,
// with its values; tree holds everything else. False when anything was skipped, with the number
// (from 1) of the first line at fault in firstBadLine.
bool parseRegFile(QByteArrayView bytes, RegTree &tree, qsizetype *firstBadLine = nullptr);

// The tree in the export format, UTF-8 without BOM, LF line ends.
QByteArray serializeRegFile(const RegTree &tree);

// Keys and typed values kept in a file in the registry's export format:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Orvane\Kestrin!]
//   "ObsoleteWarn"=dword:00000001
//   "Path"="/home/me/.local/share/kestrin/"
// The file is read for every call and written atomically after every change. It is read only
// when it is a regular file (or a link to one) of at most MaxFileSize bytes; anything else in its
// place makes every call fail as a key that cannot be opened does, and is never replaced. A file
// with lines that do not parse is read for the rest and never rewritten: every write then fails.
// What went wrong is kept for takeProblems().
class RegFileBackend final : public RegistryBackend
{
public:
    // Far beyond any real settings file (under 1 KB), enough for a very long Path.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    explicit RegFileBackend(QString filePath);

    bool openKey(RegRoot root, const QString &keyPath, bool create) override;
    std::optional<RegValue> readValue(RegRoot root, const QString &keyPath, const QString &name,
                                      bool &ok) override;
    bool writeValue(RegRoot root, const QString &keyPath, const QString &name,
                    const RegValue &value) override;
    bool deleteValue(RegRoot root, const QString &keyPath, const QString &name) override;
    QList<RegistryProblem> takeProblems() override;
    std::optional<RegistryProblem> lastWriteFailure() const override { return m_lastWriteFailure; }

    const QString &filePath() const { return m_filePath; }

private:
    enum class Loaded
    {
        Whole, // or there is no file yet
        Partly,
        Not
    };
    Loaded load(RegTree &tree);
    bool save(const RegTree &tree);
    void readProblem(RegistryProblem::Kind kind, const QString &reason);
    bool writeFailed(const QString &reason);

    QString m_filePath;
    QString m_readProblemTold; // the read problem last handed out; empty once the file reads whole
    bool m_writeFailing = false;
    std::optional<RegistryProblem> m_lastWriteFailure;
    QList<RegistryProblem> m_untold;
};

} // namespace kestrin
