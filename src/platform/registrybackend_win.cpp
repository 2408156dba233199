// SPDX-License-Identifier: GPL-3.0-or-later
// The settings over the Windows registry itself. Built only on Windows.
#include "platform/paths.h"
#include "platform/registrybackend.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <QtEndian>
#include <memory>
#include <vector>
#include <windows.h>

namespace kestrin {

namespace {

HKEY rootKey(RegRoot root)
{
    return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// utf16() gives a NUL-terminated buffer, and wchar_t is 16 bits on Windows, so the cast needs no
// copy. The pointer belongs to text and is good only while that string lives unchanged.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// Closes the key however the call leaves.
class KeyHandle
{
public:
    KeyHandle() = default;
    // A copy would close the same handle a second time.
    KeyHandle(const KeyHandle &) = delete;
    KeyHandle &operator=(const KeyHandle &) = delete;
    ~KeyHandle()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    // For the open and create calls to fill in. Use it once per object: a second open would
    // overwrite the first handle without closing it.
    HKEY *out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

LSTATUS openExisting(RegRoot root, const QString &keyPath, REGSAM access, KeyHandle &key)
{
    return RegOpenKeyExW(rootKey(root), wide(keyPath), 0, access, key.out());
}

LSTATUS openOrCreate(RegRoot root, const QString &keyPath, REGSAM access, KeyHandle &key)
{
    return RegCreateKeyExW(rootKey(root), wide(keyPath), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           access, nullptr, key.out(), nullptr);
}

// Turns the first size bytes into UTF-16 units, terminators included. An odd last byte is dropped:
// 7 bytes give 3 units.
QString textFromData(const std::vector<BYTE> &data, DWORD size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(data.data() + 2 * i));
    return text;
}

// Holds no state: each call opens its own KeyHandle, which closes on return. takeProblems() and
// lastWriteFailure() stay at the base class's empty answers, so a failure shows only in what the
// call returns.
class WinRegistryBackend final : public RegistryBackend
{
public:
    bool openKey(RegRoot root, const QString &keyPath, bool create) override
    {
        KeyHandle key;
        // Full access is asked for even to open, so a key the user may only read counts as one
        // that cannot be opened.
        const LSTATUS rc = create ? openOrCreate(root, keyPath, KEY_ALL_ACCESS, key)
                                  : openExisting(root, keyPath, KEY_ALL_ACCESS, key);
        return rc == ERROR_SUCCESS;
    }

    std::optional<RegValue> readValue(RegRoot root, const QString &keyPath, const QString &name,
                                      bool &ok) override
    {
        // Stays false on every early return except those for a missing value. A missing key
        // therefore reads as a failure, not as an absent value.
        ok = false;
        KeyHandle key;
        if (openExisting(root, keyPath, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = REG_NONE;
        DWORD size = 0;
        // Without a buffer this query only reports the size in bytes.
        LSTATUS rc = RegQueryValueExW(key.get(), wide(name), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) {
            ok = true;
            return std::nullopt;
        }
        std::vector<BYTE> data;
        // The value may grow between the two queries; ask again until the buffer holds it.
        while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
            // The 2 spare bytes keep data.data() non-null for an empty value; with a null buffer
            // the call would only report the size again.
            data.resize(size_t(size) + 2);
            DWORD got = size;
            rc = RegQueryValueExW(key.get(), wide(name), nullptr, &type, data.data(), &got);
            if (rc == ERROR_SUCCESS) {
                size = got;
                break;
            }
            if (rc == ERROR_MORE_DATA)
                size = got;
        }
        // The value can also be deleted between the two queries.
        if (rc == ERROR_FILE_NOT_FOUND) {
            ok = true;
            return std::nullopt;
        }
        if (rc != ERROR_SUCCESS)
            return std::nullopt;

        RegValue value;
        value.type = static_cast<RegValue::Type>(static_cast<int>(type));
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            value.text = textFromData(data, size);
            if (value.text.endsWith(QChar(0)))
                value.text.chop(1);
            break;
        case REG_MULTI_SZ:
            value.text = textFromData(data, size);
            // Undoes the terminators writeValue() adds: "a\0b" is stored as "a\0b\0\0" and comes
            // back as "a\0b". An empty list is stored as a single NUL, which the second branch
            // removes.
            if (value.text.endsWith(QStringView(u"\0\0", 2)))
                value.text.chop(2);
            else if (value.text.endsWith(QChar(0)))
                value.text.chop(1);
            break;
        case REG_DWORD:
            // ok is still false here, so RegReadInteger() returns -1 and does not write its
            // default over the malformed value.
            if (size != sizeof(DWORD))
                return std::nullopt;
            value.dword = qFromLittleEndian<quint32>(data.data());
            break;
        default:
            value.data = QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(size));
            break;
        }
        ok = true;
        return value;
    }

    bool writeValue(RegRoot root, const QString &keyPath, const QString &name,
                    const RegValue &value) override
    {
        KeyHandle key;
        if (openOrCreate(root, keyPath, KEY_SET_VALUE, key) != ERROR_SUCCESS)
            return false;
        QByteArray bytes;
        switch (value.type) {
        case RegValue::Type::String:
        case RegValue::Type::ExpandString:
        case RegValue::Type::MultiString: {
            // The stored size must count the terminator: "abc" becomes 4 units, 8 bytes. A list
            // that is not empty takes a second NUL to end the list itself.
            QString text = value.text + QChar(0);
            if (value.type == RegValue::Type::MultiString && !value.text.isEmpty())
                text += QChar(0);
            bytes = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            break;
        }
        case RegValue::Type::DWord:
            bytes.resize(4);
            qToLittleEndian<quint32>(value.dword, bytes.data());
            break;
        default:
            bytes = value.data;
            break;
        }
        // The enumerators carry the registry's own type numbers, so a type without an enumerator,
        // read as raw bytes, is written back under the same number.
        const auto type = DWORD(static_cast<int>(value.type));
        return RegSetValueExW(key.get(), wide(name), 0, type,
                              reinterpret_cast<const BYTE *>(bytes.constData()),
                              DWORD(bytes.size())) == ERROR_SUCCESS;
    }

    bool deleteValue(RegRoot root, const QString &keyPath, const QString &name) override
    {
        KeyHandle key;
        const LSTATUS rc = openExisting(root, keyPath, KEY_SET_VALUE, key);
        // Without the key there is no value to delete, which counts as success.
        if (rc == ERROR_FILE_NOT_FOUND)
            return true;
        if (rc != ERROR_SUCCESS)
            return false;
        const LSTATUS deleted = RegDeleteValueW(key.get(), wide(name));
        return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
    }
};

} // namespace

std::unique_ptr<RegistryBackend> createWinRegistryBackend()
{
    return std::make_unique<WinRegistryBackend>();
}

// Here the settings live in the registry itself.
std::unique_ptr<RegistryBackend> createRegistryBackend()
{
    return createWinRegistryBackend();
}

} // namespace kestrin
