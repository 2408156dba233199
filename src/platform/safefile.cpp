// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/safefile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace kestrin {

bool writeFileAtomically(const QString &path, QByteArrayView bytes, QString &why)
{
    why = notRegularFileReason(path);
    if (!why.isEmpty())
        return false;
    // A file the user made read-only stays as it is: renaming a new file over it, as an atomic
    // save does, would succeed where writing into it is refused.
    const QFileInfo existing(path);
    if (existing.isFile() && !(existing.permissions() & QFileDevice::WriteOwner)) {
        why = QStringLiteral("the file is read-only");
        return false;
    }
    const bool isNew = !existing.exists();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        why = file.errorString();
        return false;
    }
    // Before the first byte goes in. QSaveFile gives a replacement the old file's mode itself,
    // but a new file the umask's. Where the file system keeps no modes there is nothing to
    // protect, so a refusal is no failure.
    if (isNew)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A small file sits in the write buffer until flushed, and commit() does not notice a flush
    // that fails (a full disk): it would put the cut file in place of the old one.
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()) {
        why = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        why = file.errorString();
        return false;
    }
    syncFolderOf(path);
    return true;
}

} // namespace kestrin
