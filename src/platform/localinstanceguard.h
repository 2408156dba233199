#pragma once

#include "instanceguard.h"

#include <QLockFile>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kestrin {

// One instance per user: a lock file in the user's runtime directory, held for the life of the
// guard, and a local socket beside it on which a later start asks this one to show its window.
// A lock left by a run that crashed or was killed is taken over.
class LocalInstanceGuard final : public InstanceGuard
{
    Q_OBJECT
public:
    // directory: where the lock and the socket live; by default the user's runtime directory
    // (the temporary directory on Windows and when there is none).
    explicit LocalInstanceGuard(QObject *parent = nullptr);
    LocalInstanceGuard(const QString &directory, QObject *parent);
    ~LocalInstanceGuard() override;

    bool acquire() override;

    QString lockFilePath() const { return m_lockPath; }
    QString serverName() const { return m_serverName; }

private:
    void listen();
    void readRequest(QLocalSocket *socket);
    static void askToShow(const QString &serverName);

    QString m_lockPath;
    QString m_serverName;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_held = false;
};

} // namespace kestrin
