// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sync/caldavclient.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace kestrin::sync::test {

// Spins the event loop until done() holds or ms pass; whether it holds.
bool waitUntil(const std::function<bool()> &done, int ms = 20000);

// A real CalDAV server on a free port of 127.0.0.1, with its storage in a folder of its own,
// stopped (and the folder removed) with the object: Radicale (python3-radicale) or Xandikos.
class DavServer
{
public:
    enum class Kind
    {
        Radicale,
        Xandikos,
    };
    enum class Access
    {
        Open,     // no password (Radicale takes any user name, Xandikos asks for none)
        Password, // Radicale only: a user and a password of its own, stored hashed
    };

    // The server named by KESTRIN_SYNC_SERVER ("radicale", "xandikos"); Radicale without it.
    static Kind fromEnvironment();
    static QString name(Kind kind);
    // Why the server cannot run here (not installed), or empty.
    static QString missing(Kind kind);

    // Its storage in a new folder below storageParent (the system's temporary folder when empty).
    explicit DavServer(Kind kind, Access access = Access::Open,
                       const QString &storageParent = QString());
    ~DavServer();
    DavServer(const DavServer &) = delete;
    DavServer &operator=(const DavServer &) = delete;

    bool start(QString *why);
    void stop();
    // Started again on the same port and storage.
    bool restart(QString *why);

    Kind kind() const { return m_kind; }
    int port() const { return m_port; }
    QUrl root() const;
    // Where the calendars of the tests go (a calendar home).
    QUrl home() const;
    QString user() const;
    QString password() const { return m_password; }
    // Gives the client this server's user name and password.
    void signIn(CalDavClient &client) const;

private:
    Kind m_kind;
    Access m_access;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_password;
};

// faultproxy.py between a client and a server: faults by method and path, and what it saw.
class FaultProxy
{
public:
    FaultProxy();
    ~FaultProxy();
    bool start(int upstreamPort, QString *why);
    int port() const { return m_port; }
    // The same address as url, through the proxy.
    QUrl through(const QUrl &url) const;
    void fault(const QString &method, const QString &action, int count = 1,
               const QString &path = QString());
    void clear();
    // Lets a request held by "hold" go on.
    void release();
    QJsonArray log();
    // How many requests of method went through (all methods for an empty one).
    int count(const QString &method = QString());

private:
    QByteArray control(const QByteArray &verb, const QString &path, const QByteArray &body);
    QProcess m_process;
    int m_port = 0;
};

// The same calls as CalDavClient's, waited for.
DavError makeCalendar(CalDavClient &client, const QUrl &home, const QString &name, QUrl &made);
DavError put(CalDavClient &client, const QUrl &member, const QByteArray &data,
             const QString &etag = QString());
DavError listAll(CalDavClient &client, const QUrl &collection, QList<Member> &members);

// The third client (thirdclient.py on python3-caldav): its output, and whether it succeeded.
bool thirdClient(const DavServer &server, const QUrl &calendar, const QStringList &args,
                 QByteArray *output = nullptr, const QByteArray &input = {});

QString testSourceDir();

} // namespace kestrin::sync::test
