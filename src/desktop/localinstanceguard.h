// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/instanceguard.h"
#include "platform/instancelock.h"

#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QTemporaryDir;

namespace kestrin {

// One instance per data file: a lock file beside the data file, held for the life of the guard,
// and a local socket in the user's runtime folder on which a later start asks this one to show
// its window. The lock names the socket, so a later start finds it whatever its own runtime
// folder. A lock that no running instance holds is taken over. Where the data folder cannot
// hold a lock, one in the runtime folder, named after the data file, stands in for it.
// Everything is the user's own: a lock or a socket of another user's (a data folder that others
// may write to, a name taken first in the temporary folder) is neither taken nor handed over to.
// Without a private runtime folder the socket goes to a folder of this run's own, made afresh in
// the temporary folder, so that nobody can have its name first.
class LocalInstanceGuard final : public InstanceGuard
{
    Q_OBJECT
public:
    // How long a later start waits for the running instance to answer.
    static constexpr int HandOverMs = 3000;
    static constexpr const char *LockFileName = "kestrin.dat.lock";

    // runtimeDirectory: where the socket (and the stand-in lock) live; by default the user's
    // runtime folder (the temporary folder on Windows). Empty: there is no private one.
    explicit LocalInstanceGuard(QObject *parent = nullptr);
    LocalInstanceGuard(const QString &runtimeDirectory, QObject *parent,
                       int handOverMs = HandOverMs);
    ~LocalInstanceGuard() override;

    Outcome acquire(const QString &dataDirectory) override;

    // Known once acquire has run: the lock it holds or tried last, and this instance's socket.
    QString lockFilePath() const { return m_lockPath; }
    QString serverName() const { return m_serverName; }
    // The stand-in lock for a data folder that cannot hold one; empty without a runtime folder.
    QString runtimeLockPath(const QString &dataDirectory) const;

private:
    enum class Answer
    {
        Answered,
        Silent,
        Unreachable,
        Stranger, // another user's program is listening there
    };
    QString socketName(const QString &plainName);
    void listen();
    void readRequest(QLocalSocket *socket);
    Answer askToShow(const QString &serverName, int waitMs);

    QString m_runtimeDirectory;
    int m_handOverMs;
    QString m_lockPath;
    QString m_serverName;
    InstanceLock m_lock;
    std::unique_ptr<QTemporaryDir> m_ownFolder; // for the socket, without a runtime folder
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace kestrin
