// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace kestrin {

enum class RegRoot
{
    CurrentUser,
    LocalMachine
};

// One typed registry value. The types are the registry's own, so the type rules of the settings
// routines hold wherever the values are kept.
struct RegValue
{
    enum class Type
    {
        None = 0,
        String = 1,       // REG_SZ
        ExpandString = 2, // REG_EXPAND_SZ
        Binary = 3,       // REG_BINARY
        DWord = 4,        // REG_DWORD
        MultiString = 7,  // REG_MULTI_SZ
        QWord = 11,       // REG_QWORD
    };
    Type type = Type::None;
    QString text; // String, ExpandString; MultiString joined with '\0'
    quint32 dword = 0;
    QByteArray data; // Binary, QWord and any other type: the raw bytes

    static RegValue string(const QString &s) { return {Type::String, s, 0, {}}; }
    static RegValue dwordValue(quint32 v) { return {Type::DWord, {}, v, {}}; }
    friend bool operator==(const RegValue &, const RegValue &) = default;
};

// A fault of the store as a whole rather than of one value, for the caller to tell the user: its
// file cannot be read, holds lines that do not parse, or could not be written.
struct RegistryProblem
{
    enum class Kind
    {
        Unreadable, // nothing in it is read and nothing replaces it
        Unparsable, // what parses is read; it is never rewritten
        WriteFailed // the write failed and the file holds what it held before
    };
    Kind kind = Kind::Unreadable;
    QString file;
    QString reason; // in words for the user
    // WriteFailed: whether there is a file, which still holds what it held; false when none was
    // ever written.
    bool fileExists = true;
};

// A store of keys and typed values, standing in for the registry where there is none.
// Every call opens what it needs and closes it again; nothing is cached by callers.
class RegistryBackend
{
public:
    virtual ~RegistryBackend() = default;
    // Opens the key, creating it (and its parents) when create is set. False when it cannot.
    virtual bool openKey(RegRoot root, const QString &keyPath, bool create) = 0;
    // The value, or nullopt when it does not exist. ok is false when reading failed.
    virtual std::optional<RegValue> readValue(RegRoot root, const QString &keyPath,
                                              const QString &name, bool &ok) = 0;
    // Writes into an existing or newly created key. False when it cannot.
    virtual bool writeValue(RegRoot root, const QString &keyPath, const QString &name,
                            const RegValue &value) = 0;
    // Deletes a value; a missing key or value is no error. False when deleting failed.
    virtual bool deleteValue(RegRoot root, const QString &keyPath, const QString &name) = 0;
    // The problems the calls since the last take ran into that are news: each is handed out once
    // for a run of calls that meet it, not at every call.
    virtual QList<RegistryProblem> takeProblems() { return {}; }
    // Why the last write failed, also when takeProblems() has handed out its run of failures
    // already: for a caller that tells of a change the user made. None after a write that worked,
    // and for one refused because the store cannot be read (a problem of its own).
    virtual std::optional<RegistryProblem> lastWriteFailure() const { return std::nullopt; }
};

// The settings store for this platform: the registry on Windows, the registry file elsewhere.
std::unique_ptr<RegistryBackend> createRegistryBackend();

} // namespace kestrin
