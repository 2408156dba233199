// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin {

// The user's own tag in lock and server names: the user id, or a tidied user name.
QString instanceUserTag();
// Whether two paths that differ only in case name the same file.
bool pathsIgnoreCase();
// The name a running instance listens on: a socket in folder where local servers are sockets
// (and the path fits one), else plainName.
QString instanceServerName(const QString &folder, const QString &plainName);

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
    };
    struct Attempt
    {
        State state = State::Stuck;
        QByteArray previous;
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
