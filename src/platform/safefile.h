// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

class QFile;

namespace kestrin {

// Kestrin's own files (the data file, the settings file, the autostart entry) and the files a
// reminder names are read and replaced only when they are regular files. A named pipe, a device,
// a socket or a folder where one of them should be would block a read for ever, feed it without
// end, or be replaced by a regular file; a symbolic link counts as what it leads to.

// Why path is no regular file ("it is a named pipe, not a file"), or empty when it is one or does
// not exist. Follows symbolic links.
QString notRegularFileReason(const QString &path);

// Opens path for reading when it is a regular file, without ever blocking on the way (a named
// pipe without a writer, a device). False with the reason in words otherwise.
bool openRegularFileForReading(QFile &file, const QString &path, QString &why);

// Replaces path by bytes, atomically: a new file beside it is written, flushed and synced, and
// only then put in its place, so the old file stays whole whatever fails. A short or unflushed
// write (a full disk, a size limit) is a failure. A path that is no regular file, or a file
// without its owner's write permission, is never replaced. A new file is readable by its owner
// only (0600, whatever the umask); a replaced one keeps its mode, which its owner may have
// chosen to share it. False with the reason in words.
bool writeFileAtomically(const QString &path, QByteArrayView bytes, QString &why);

// Makes folder, and each missing folder above it, readable by its owner only (0700, whatever
// the umask), as the XDG base directory rules ask of the folders a program creates: another
// user on the machine must not read someone's reminders. A folder that exists keeps its mode.
// True when folder is a folder afterwards.
bool makePrivateFolder(const QString &folder);

// Copies the regular file from to to, read and written in pieces, never replacing to: the copy
// is written under a hidden temporary name beside to, flushed and synced, and only then given
// its name, so that whenever the process ends to is either missing or whole. The copy is
// readable by its owner only. False with the reason in words; nothing is then left under either
// name.
bool copyToNewFile(const QString &from, const QString &to, QString &why);

// Gives from the name to, never over an existing to, and syncs the file and the folder so that
// the new name lasts. from may be a symbolic link: the link is renamed, not what it leads to.
bool renameToNewName(const QString &from, const QString &to, QString &why);

// Makes the names in path's folder (a rename, a new file) last through a crash, where the
// system can; best effort.
void syncFolderOf(const QString &path);

// The bytes path takes on the disk, fewer than its size when it has holes (a sparse file);
// -1 where the system does not say.
qint64 allocatedSize(const QString &path);

// The size beyond which this process may not write a file (RLIMIT_FSIZE); -1 for no limit.
qint64 fileSizeLimit();

// What tells the file at a path from the one that was there before: a file put in its place by a
// rename has another file number, and one rewritten in place another size or times. Times are in
// nanoseconds where the system keeps them. Nothing at the path: exists is false, the rest 0.
struct FileIdentity
{
    bool exists = false;
    quint64 device = 0;
    quint64 file = 0;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const FileIdentity &) const = default;
};

// The identity of what path names, following symbolic links.
FileIdentity fileIdentity(const QString &path);

} // namespace kestrin
