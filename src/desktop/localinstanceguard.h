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
// its window, or hands it a request of the command line. The lock names the socket, so a later
// start finds it whatever its own runtime folder. A lock that no running instance holds is taken
// over. Where the data folder cannot hold a lock, one in the runtime folder, named after the data
// file, stands in for it. Everything is the user's own: a lock or a socket of another user's (a
// data folder that others may write to, a name taken first in the temporary folder) is neither
// taken nor handed over to, and only this user's programs are answered on the socket. Without a
// private runtime folder the socket goes to a folder of this run's own, made afresh in the
// temporary folder, so that nobody can have its name first.
class LocalInstanceGuard final : public InstanceGuard
{
    Q_OBJECT
public:
    // How long a later start waits for the running instance to answer.
    static constexpr int HandOverMs = 3000;
    // How long a command waits for the running instance's reply: it may be finishing its
    // start-up, or saving to a slow disk.
    static constexpr int RequestReplyMs = 15000;
    // The largest request a running instance reads: a calendar to import (base64, within the
    // command line's limit for one), not more.
    static constexpr qint64 MaxRequestBytes = 24 * 1024 * 1024;
    static constexpr const char *LockFileName = "kestrin.dat.lock";

    // runtimeDirectory: where the socket (and the stand-in lock) live; by default the user's
    // runtime folder (the temporary folder on Windows). Empty: there is no private one.
    explicit LocalInstanceGuard(QObject *parent = nullptr);
    LocalInstanceGuard(const QString &runtimeDirectory, QObject *parent,
                       int handOverMs = HandOverMs);
    ~LocalInstanceGuard() override;

    Outcome acquire(const QString &dataDirectory) override;
    // For a command of the command line: takes the lock without a socket of its own (the run
    // ends once the command is done; a start meanwhile waits for it), or hands request to the
    // instance that holds the lock and waits for its answer, in Outcome::reply.
    Outcome acquireForCommand(const QString &dataDirectory, const QByteArray &request,
                              int replyMs = RequestReplyMs);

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
    // request: null to ask the running instance to show itself.
    Outcome take(const QString &dataDirectory, const QByteArray *request, int replyMs);
    QString socketName(const QString &plainName);
    void listen();
    void readRequest(QLocalSocket *socket);
    // Sends message and waits for the answer: "shown" (reply null) or a request's reply.
    Answer ask(const QString &serverName, int waitMs, const QByteArray &message, QByteArray *reply);

    QString m_runtimeDirectory;
    int m_handOverMs;
    QString m_lockPath;
    QString m_serverName;
    InstanceLock m_lock;
    std::unique_ptr<QTemporaryDir> m_ownFolder; // for the socket, without a runtime folder
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace kestrin
