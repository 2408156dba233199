// SPDX-License-Identifier: GPL-3.0-or-later
// The log-on entry as the Run value of the current user. Built only on Windows.
#include "platform/autostart.h"
#include "platform/registrybackend.h"
#include "platform/regtools.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kestrin {

// Keeps the log-on entry as one string value under HKEY_CURRENT_USER. Querying and enabling go
// through the RegistryBackend that each WinAutostart owns, while disabling calls the Win32
// registry functions directly. Both routes take the key and value names from the same two
// constants, so that disabling removes what enabling wrote.
std::unique_ptr<RegistryBackend> createWinRegistryBackend();

namespace {

const QString RunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString RunValue = QStringLiteral("Kestrin");

QString systemMessage(LSTATUS code)
{
    wchar_t *buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through this argument, hence the cast from a pointer to a pointer; LocalFree must release
    // it.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // System messages end in a line break, which trimmed() drops. Length 0 means no text was
    // obtained, so code 5 would read "Error 5".
    QString text = length ? QString::fromWCharArray(buffer, length).trimmed()
                          : QStringLiteral("Error %1").arg(code);
    if (buffer)
        LocalFree(buffer);
    return text;
}

// Windows runs the value as a command line: a path with spaces must be quoted, or a program
// named after its first word (C:\Program.exe) would be started instead.
QString runCommand(const QString &programPath)
{
    // C:\My Apps\k.exe gains quotes; C:\Apps\k.exe, or a path already starting with a quote,
    // passes unchanged.
    if (programPath.contains(u' ') && !programPath.startsWith(u'"'))
        return u'"' + programPath + u'"';
    return programPath;
}

class WinAutostart final : public Autostart
{
public:
    WinAutostart() : m_registry(createWinRegistryBackend()) {}

    bool isEnabled() override
    {
        QString value;
        RegReadString(*m_registry, RegRoot::CurrentUser, RunKey, RunValue, value);
        // The text is not compared with this program's path, so an entry naming another location
        // also counts as enabled.
        return !value.isEmpty();
    }

    bool enable(const QString &programPath, QString &error) override
    {
        if (RegWriteString(*m_registry, RegRoot::CurrentUser, RunKey, RunValue,
                           runCommand(programPath)) == 0)
            return true;
        error = QStringLiteral("The Run entry \"%1\" could not be written.").arg(RunValue);
        return false;
    }

    bool disable(QString &error) override
    {
        HKEY key = nullptr;
        LSTATUS rc =
            RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(RunKey.utf16()), 0,
                          KEY_SET_VALUE, &key);
        if (rc == ERROR_FILE_NOT_FOUND)
            return true;
        if (rc == ERROR_SUCCESS) {
            // Reusing rc lets the message below report whichever step failed, the open or the
            // delete.
            rc = RegDeleteValueW(key, reinterpret_cast<const wchar_t *>(RunValue.utf16()));
            RegCloseKey(key);
            if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
                return true;
        }
        error = systemMessage(rc);
        return false;
    }

private:
    std::unique_ptr<RegistryBackend> m_registry;
};

} // namespace

std::unique_ptr<Autostart> createAutostart()
{
    return std::make_unique<WinAutostart>();
}

} // namespace kestrin
