// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instancelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <windows.h>

namespace kestrin {

namespace {

constexpr DWORD RecordLimit = 4096;

HANDLE handleOf(void *handle)
{
    return handle ? static_cast<HANDLE>(handle) : INVALID_HANDLE_VALUE;
}

QString errorText(DWORD error)
{
    return QStringLiteral("Windows error %1").arg(error);
}

QByteArray readFrom(HANDLE file)
{
    QByteArray bytes(RecordLimit, Qt::Uninitialized);
    DWORD read = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file, bytes.data(), RecordLimit, &read, nullptr))
        read = 0;
    bytes.resize(qsizetype(read));
    return bytes;
}

QByteArray readShared(const QString &path)
{
    // The holder shares reading only, so this is the one way in while it runs.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(RecordLimit);
}

} // namespace

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::isTaken() const
{
    return m_handle != nullptr;
}

InstanceLock::Attempt InstanceLock::tryTake(const QString &path)
{
    release();
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    for (int round = 0; round < 5; ++round) {
        // Opened without leave for others to write or delete: the handle is the lock, and
        // Windows closes it when the process ends however it ends.
        const HANDLE file =
            CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_handle = file;
            m_path = path;
            return {State::Taken, readFrom(file), {}, false};
        }
        const DWORD error = GetLastError();
        const QFileInfo info(path);
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return {State::Held, readShared(path), {}, info.absolutePath().startsWith(u"//")};
        if (!info.exists())
            return {
                State::NoPlace, {}, QStringLiteral("cannot be created: %1").arg(errorText(error))};
        if (info.isDir()) {
            if (QDir().rmdir(path))
                continue;
            return {State::Stuck, {}, QStringLiteral("is a folder")};
        }
        if (error == ERROR_ACCESS_DENIED && !info.isWritable() &&
            QFile::setPermissions(path, info.permissions() | QFile::WriteOwner))
            continue;
        return {State::Stuck, {}, QStringLiteral("cannot be opened: %1").arg(errorText(error))};
    }
    return {State::Stuck, {}, QStringLiteral("keeps changing")};
}

bool InstanceLock::write(const QByteArray &record)
{
    const HANDLE file = handleOf(m_handle);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    return SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           SetEndOfFile(file) &&
           WriteFile(file, record.constData(), DWORD(record.size()), &written, nullptr) &&
           written == DWORD(record.size());
}

void InstanceLock::abandon()
{
    if (m_handle)
        CloseHandle(handleOf(m_handle));
    m_handle = nullptr;
    m_path.clear();
}

void InstanceLock::release()
{
    if (!m_handle)
        return;
    const QString path = m_path;
    abandon();
    // Gone once closed; a later start that opened it in between keeps it, and that is fine.
    QFile::remove(path);
}

QString instanceUserTag()
{
    QString name = qEnvironmentVariable("USERNAME");
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("user") : name;
}

bool pathsIgnoreCase()
{
    return true;
}

QString instanceServerName(const QString &, const QString &plainName)
{
    return plainName; // a named pipe of that name
}

// Pipe names are not files with an owner; the user tag in the name keeps users apart.
bool serverIsStrangers(const QString &)
{
    return false;
}

bool peerIsUser(qintptr)
{
    return true;
}

bool peerHasLeft(qintptr)
{
    return false;
}

std::unique_ptr<QTemporaryDir> makeRunFolder()
{
    auto folder = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("kestrin-XXXXXX")));
    return folder->isValid() ? std::move(folder) : nullptr;
}

} // namespace kestrin
