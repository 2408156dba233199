// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sync/davxml.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QAuthenticator;

namespace kestrin::sync {

// What went wrong with a request, sorted by what the program does about it.
enum class ErrorKind
{
    None,
    Address,         // the address may not be used (http to another computer, a password in it)
    Unreachable,     // no connection, or one cut
    Timeout,         // no answer within the time limit
    Certificate,     // the server's certificate is not trusted: never ignored
    PasswordNeeded,  // 401 and no user name to give
    PasswordRefused, // 401 with the user name and password given, or 403
    NotFound,        // 404 or 410
    Conflict,        // 412: the item changed on the server since its ETag was read
    Server,          // 5xx, after the retries
    Redirect,        // sent to another server, or in circles
    Protocol,        // an answer that cannot be read
    Rejected,        // another 4xx
    TokenRejected,   // the sync token is no longer valid: a full listing follows
    NotCalendar,     // the address is no calendar
};

struct DavError
{
    ErrorKind kind = ErrorKind::None;
    int status = 0;  // the HTTP status, 0 when there was none
    QString message; // in words for the user; never holds the password
    bool ok() const { return kind == ErrorKind::None; }
};

struct ClientOptions
{
    int timeoutMs = 30000; // without a byte moving either way
    // The waits before each retry of a request that failed on the way (no connection, a cut
    // one, a time-out) or with a server error (5xx); their count is the number of retries.
    QList<int> retryDelaysMs{2000, 8000, 30000};
    int maxRedirects = 5;
    int multigetBatch = 100; // hrefs per calendar-multiget
};

struct HttpAnswer
{
    int status = 0;
    QByteArray body;
    QString etag; // the ETag header as given, quotes and all
    QUrl url;     // the address answered, after redirects
    DavError error;
};

// A collection as PROPFIND describes it.
struct CollectionInfo
{
    QUrl url;
    QString displayName;
    bool isCollection = false;
    bool isCalendar = false;
    QStringList components; // VEVENT, VTODO, ...; empty when the server does not say
    QString ctag;
    QString syncToken;
    bool supportsSync = false; // offers the sync-collection REPORT
    QUrl principal;
    QUrl calendarHome;
};

struct Discovery
{
    QUrl home; // where new calendars are made; empty when none was found
    QList<CollectionInfo> calendars;
};

// A member of a calendar collection: its href (a path, encoded as the server wrote it), its
// ETag and, when asked for and given, its iCalendar text.
struct Member
{
    QString href;
    QString etag;
    QByteArray data;
    bool hasData = false;
};

struct SyncChanges
{
    QList<Member> changed; // new or changed since the token
    QStringList removed;   // hrefs
    QString token;         // the token to give next time
};

// A CalDAV client (RFC 4791; WebDAV, RFC 4918; collection sync, RFC 6578) on
// QNetworkAccessManager. Every call returns at once and calls back later on this thread; a
// call back never comes after the client is gone.
//
// Each request gets its own time limit and retries (see ClientOptions); redirects are followed
// only within the first address's origin, keeping the method and body; certificate errors end
// the request. Credentials are given on the server's asking (Basic or Digest) and refused ones
// are not tried again.
class CalDavClient : public QObject
{
    Q_OBJECT
public:
    explicit CalDavClient(QObject *parent = nullptr);
    ~CalDavClient() override;

    void setOptions(const ClientOptions &options) { m_options = options; }
    const ClientOptions &options() const { return m_options; }
    // The password lives in memory only; the program keeps it in the desktop's secret store.
    void setCredentials(const QString &user, const QString &password);
    const QString &user() const { return m_user; }

    // Requests sent since the start (each retry and redirect counts), for tests and benchmarks.
    int requestsSent() const { return m_requests; }

    using Answered = std::function<void(const HttpAnswer &)>;
    struct Request
    {
        QByteArray verb;
        QUrl url;
        QByteArray body;
        QByteArray contentType;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool retryServerErrors = true;
    };
    void send(Request request, Answered done);

    void describe(const QUrl &url,
                  std::function<void(const DavError &, const CollectionInfo &)> done);
    // From a server's address, a principal, a calendar home or a calendar: the calendars for
    // events, and where new ones are made.
    void discover(const QUrl &url, std::function<void(const DavError &, const Discovery &)> done);
    // A new calendar for events below home, named displayName; its address.
    void makeCalendar(const QUrl &home, const QString &displayName,
                      std::function<void(const DavError &, const QUrl &)> done);

    // What changed since token (all members for an empty token), with their texts where the
    // server sends them at once. A token the server no longer knows gives TokenRejected.
    void syncCollection(const QUrl &collection, const QString &token,
                        std::function<void(const DavError &, const SyncChanges &)> done,
                        bool withData = true);
    // Every member's href and ETag (PROPFIND, depth 1).
    void listMembers(const QUrl &collection,
                     std::function<void(const DavError &, const QList<Member> &)> done);
    // The texts of the members named (calendar-multiget); those the server no longer has are
    // left out.
    void fetchMembers(const QUrl &collection, const QStringList &hrefs,
                      std::function<void(const DavError &, const QList<Member> &)> done);
    void fetch(const QUrl &member, std::function<void(const DavError &, const Member &)> done);
    // A conditional write: over the version etag names, or, with an empty etag, only where no
    // member is yet. The new ETag when the server gives one.
    void put(const QUrl &member, const QByteArray &data, const QString &etag,
             std::function<void(const DavError &, const QString &newEtag)> done);
    void remove(const QUrl &member, const QString &etag,
                std::function<void(const DavError &)> done);

private:
    struct Flight;
    void start(const std::shared_ptr<Flight> &flight);
    void finished(const std::shared_ptr<Flight> &flight, QNetworkReply *reply);
    void authenticate(QNetworkReply *reply, QAuthenticator *authenticator);
    void
    propfind(const QUrl &url, int depth, const QByteArray &body,
             std::function<void(const DavError &, const MultiStatus &, const QUrl &answered)> done);
    void syncStep(const QUrl &collection, const QString &token, std::shared_ptr<SyncChanges> acc,
                  int rounds, bool withData,
                  std::function<void(const DavError &, const SyncChanges &)> done);
    void fetchBatch(const QUrl &collection, QStringList hrefs, std::shared_ptr<QList<Member>> acc,
                    std::function<void(const DavError &, const QList<Member> &)> done);

    QNetworkAccessManager *m_nam;
    ClientOptions m_options;
    QString m_user;
    QString m_password;
    int m_requests = 0;
    QHash<QNetworkReply *, std::shared_ptr<Flight>> m_flights;
};

} // namespace kestrin::sync
