// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kestrin {

// The user's own tag in lock and server names: the user id, or a tidied user name.
QString instanceUserTag();
// Whether two paths that differ only in case name the same file.
bool pathsIgnoreCase();
// The name a running instance listens on: where local servers are sockets, a socket in folder,
// or empty when there is no folder or the path is too long for a socket; else plainName.
QString instanceServerName(const QString &folder, const QString &plainName);
// Whether something other than a socket of this user's is at the local server's name (as a lock
// records it): another user's socket, a link, a file. Where servers are not files, never.
bool serverIsStrangers(const QString &serverName);
// Whether the program at the other end of a connected local socket runs as this user.
bool peerIsUser(qintptr socketDescriptor);
// Whether the program at the other end of a local socket has closed it, also while what it sent
// is still unread. Where this cannot be told, never.
bool peerHasLeft(qintptr socketDescriptor);
// A folder of this run's own in the temporary folder, removed with the object: only this user
// may enter it, and nobody could guess its name beforehand or have it first (made with a random
// name, failing rather than taking one that exists, and looked at once made). Null when none can
// be had.
std::unique_ptr<QTemporaryDir> makeRunFolder();

// What a running instance writes into its lock: enough for a later start, whatever its own
// runtime folder, to tell whether it can reach this one and where.
struct InstanceRecord
{
    qint64 pid = 0;
    QString host;
    QString server; // the local server's full name; empty when it could not listen

    bool isValid() const { return pid > 0 && !host.isEmpty(); }
    QByteArray toBytes() const;
    // Anything that is not a record of ours gives an invalid one.
    static InstanceRecord parse(const QByteArray &bytes);
};

// The lock file itself, held through a lock that the operating system ends with the process,
// so a lock is live exactly while its holder runs. One implementation per OS.
class InstanceLock
{
public:
    enum class State
    {
        Taken,   // ours now; previous holds what the file said before (a run that ended)
        Held,    // a live holder has it; previous holds its record (may be incomplete)
        NoPlace, // the folder cannot hold a lock: missing, read-only, no locking there
        Stuck,   // something is in its place that cannot be taken over
        Foreign, // another user's file is in its place: never ours to take, hold or believe
    };
    struct Attempt
    {
        State state = State::Stuck;
        QByteArray previous;
        // For Stuck, Foreign and NoPlace: what is in the way, as words that follow the lock's
        // path ("is a folder", "belongs to another user (bob)").
        QString reason;
        bool networkFileSystem = false; // the lock's folder is on another machine's disk
    };

    InstanceLock() = default;
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;
    // Releases the lock and removes its file.
    ~InstanceLock();

    Attempt tryTake(const QString &path);
    bool isTaken() const;
    bool write(const QByteArray &record);
    // Lets the lock go without removing the file (it names someone else's run).
    void abandon();
    void release();

private:
    QString m_path;
#ifdef Q_OS_WIN
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

} // namespace kestrin
