// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/caldavclient.h"

#include "sync/serveraddress.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QUuid>

namespace kestrin::sync {

// Sends WebDAV and CalDAV requests over QNetworkAccessManager and turns the XML answers into
// collections, members and changes. The public calls build a Request and pass it to send(), which
// wraps it in a Flight; start() puts the Flight on the wire and finished() sorts the outcome. A
// redirect or a retry goes back to start() with the same Flight, so its counters span the
// attempts, and the caller's callback runs once the outcome is settled. m_flights maps each
// running reply to its Flight, for authenticate() and the destructor. Longer jobs (discovery, sync
// in parts, fetching in batches) are chains in which one answer's callback sends the next request.
struct CalDavClient::Flight
{
    Request request;
    Answered done;
    // The address of the present attempt. It moves with each redirect, while request.url keeps the
    // first address for the origin check.
    QUrl current;
    // Like retries, this runs on across attempts; the four fields below retries are about one
    // attempt, and start() resets them.
    int redirects = 0;
    int retries = 0;
    int authAttempts = 0;
    // Set just before the timer aborts the reply, so finished() can tell a time-out from other
    // failures.
    bool timedOut = false;
    QStringList sslErrors;
};

namespace {

// Asked for by both describe() and discover(), since infoFrom() reads the answers of both. A
// property that infoFrom() is to read has to be in this list.
const QList<PropName> &collectionProps()
{
    static const QList<PropName> props = {
        {DavNs, "resourcetype"},
        {DavNs, "displayname"},
        {DavNs, "current-user-principal"},
        {CalDavNs, "calendar-home-set"},
        {CalDavNs, "supported-calendar-component-set"},
        {CalServerNs, "getctag"},
        {DavNs, "sync-token"},
        {DavNs, "supported-report-set"},
    };
    return props;
}

// The ETag and the text are asked for together, so that what is stored as a member's version
// belongs to the text that came with it.
const QList<PropName> &memberProps()
{
    static const QList<PropName> props = {{DavNs, "getetag"}, {CalDavNs, "calendar-data"}};
    return props;
}

// The network errors that may pass when the request is sent again.
bool isPassing(QNetworkReply::NetworkError e)
{
    // Asked only when no HTTP status came back. An answer with a 5xx status is judged by that
    // number in finished().
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

bool isRedirect(int status)
{
    // 300 and 304 are not followed; they end as a Protocol error in finished().
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString shown(const QUrl &url)
{
    // Leaves out the user name as well as the password, because the result goes into messages for
    // the user.
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

DavError error(ErrorKind kind, int status, const QString &message)
{
    return DavError{kind, status, message};
}

CollectionInfo infoFrom(const DavResponse &r, const QUrl &base)
{
    CollectionInfo info;
    info.url = collectionUrl(base.resolved(QUrl(r.href, QUrl::TolerantMode)));
    info.displayName = r.text(DavNs, QStringLiteral("displayname")).trimmed();
    if (const XmlNode *type = r.prop(DavNs, QStringLiteral("resourcetype"))) {
        info.isCollection = type->child(DavNs, QStringLiteral("collection")) != nullptr;
        info.isCalendar = type->child(CalDavNs, QStringLiteral("calendar")) != nullptr;
    }
    // Names are put in upper case because holdsEvents() compares them with VEVENT exactly. Without
    // this property the list stays empty, which holdsEvents() takes as no restriction.
    if (const XmlNode *set = r.prop(CalDavNs, QStringLiteral("supported-calendar-component-set")))
        for (const XmlNode &comp : set->children)
            if (comp.is(CalDavNs, QStringLiteral("comp")))
                info.components << comp.attribute(QStringLiteral("name")).toUpper();
    info.ctag = r.text(CalServerNs, QStringLiteral("getctag")).trimmed();
    info.syncToken = r.text(DavNs, QStringLiteral("sync-token")).trimmed();
    // RFC 3253 puts each report inside DAV:report; some servers leave that out.
    if (const XmlNode *reports = r.prop(DavNs, QStringLiteral("supported-report-set")))
        info.supportsSync = reports->find(DavNs, QStringLiteral("sync-collection")) != nullptr;
    // Takes the first href of a property and gives an invalid QUrl when there is none; discover()
    // relies on isValid() to tell whether the server named one.
    const auto hrefIn = [&](const char16_t *ns, const char *name) -> QUrl {
        const XmlNode *p = r.prop(ns, QString::fromLatin1(name));
        const QStringList hrefs = p ? p->hrefs() : QStringList();
        return hrefs.isEmpty() ? QUrl() : base.resolved(QUrl(hrefs.first(), QUrl::TolerantMode));
    };
    info.principal = hrefIn(DavNs, "current-user-principal");
    info.calendarHome = hrefIn(CalDavNs, "calendar-home-set");
    // Done only for a valid address, so that a home the server did not name stays invalid.
    if (info.calendarHome.isValid())
        info.calendarHome = collectionUrl(info.calendarHome);
    return info;
}

// If-Match takes an ETag as a quoted string; some servers list theirs without the quotes.
QByteArray quotedEtag(const QString &etag)
{
    // abc is sent as "abc", while "abc" and W/"abc" pass unchanged. An empty ETag would become a
    // pair of quotes, so put() and remove() test for that before calling.
    if (etag.startsWith(QLatin1Char('"')) || etag.startsWith(QLatin1String("W/")))
        return etag.toLatin1();
    return '"' + etag.toLatin1() + '"';
}

bool holdsEvents(const CollectionInfo &info)
{
    // A calendar that names only VTODO is left out; one that names no components at all is kept,
    // since RFC 4791 lets such a calendar take them all.
    return info.isCalendar &&
           (info.components.isEmpty() || info.components.contains(QLatin1String("VEVENT")));
}

} // namespace

CalDavClient::CalDavClient(QObject *parent)
    : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    // Redirects are ours to follow: QNetworkAccessManager would turn some methods into GET.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The manager reads the authenticator as soon as the signal returns, so the slot has to fill
    // it in directly and cannot wait for anything.
    connect(m_nam, &QNetworkAccessManager::authenticationRequired, this,
            &CalDavClient::authenticate);
}

CalDavClient::~CalDavClient()
{
    // Nothing is called back once the client is gone.
    const auto replies = m_flights.keys();
    m_flights.clear();
    for (QNetworkReply *reply : replies) {
        // abort() emits finished() at once. The disconnect has to come first, or finished() would
        // run on a client that is being destroyed and call its callback.
        reply->disconnect(this);
        reply->abort();
    }
}

void CalDavClient::setCredentials(const QString &user, const QString &password)
{
    // Setting the same credentials again keeps the manager's cache, and with it the connections
    // already open and logged in.
    if (user == m_user && password == m_password)
        return;
    m_user = user;
    m_password = password;
    // Credentials the manager keeps from an earlier answer would be sent in place of these.
    m_nam->clearAccessCache();
}

void CalDavClient::authenticate(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // A reply that is not in the map gives a null pointer, which the test below turns away.
    // Returning without filling in the authenticator is what lets the request end with its 401.
    const std::shared_ptr<Flight> flight = m_flights.value(reply);
    // Given once per request: a second asking means they were refused, and the request then
    // ends with the 401, which says so.
    if (!flight || m_user.isEmpty() || flight->authAttempts++ > 0)
        return;
    authenticator->setUser(m_user);
    authenticator->setPassword(m_password);
}

void CalDavClient::send(Request request, Answered done)
{
    auto flight = std::make_shared<Flight>();
    // Copied before the request is moved from in the next line.
    flight->current = request.url;
    flight->request = std::move(request);
    flight->done = std::move(done);
    // Checked before anything goes out, so an address that may not be used never gets a request or
    // a password.
    const QString problem = addressProblem(flight->current);
    if (!problem.isEmpty()) {
        HttpAnswer answer;
        answer.url = flight->current;
        answer.error = error(ErrorKind::Address, 0, problem);
        // Called back later, as every answer is.
        QTimer::singleShot(0, this, [flight, answer] { flight->done(answer); });
        return;
    }
    start(flight);
}

// Makes one attempt, be it the first, a redirect or a retry. The verb, headers and body are read
// from the Flight each time, so they have to stay there unchanged until the callback has run.
void CalDavClient::start(const std::shared_ptr<Flight> &flight)
{
    // Uses the present address, so a retry after a redirect goes straight to where the redirect
    // led.
    QNetworkRequest q(flight->current);
    q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    q.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Kestrin"));
    if (!flight->request.contentType.isEmpty())
        q.setHeader(QNetworkRequest::ContentTypeHeader, flight->request.contentType);
    for (const auto &[name, value] : flight->request.headers)
        q.setRawHeader(name, value);
    // What the last attempt left behind must go: an old timedOut would make finished() report a
    // good answer as a time-out, and an old authAttempts would withhold the password.
    flight->timedOut = false;
    flight->authAttempts = 0;
    flight->sslErrors.clear();
    ++m_requests;
    QNetworkReply *reply = m_nam->sendCustomRequest(q, flight->request.verb, flight->request.body);
    // From here until finished(), authenticate() can find the Flight by its reply. The connections
    // below hold the Flight too, so it lives at least as long as they do.
    m_flights.insert(reply, flight);

    // The limit is on silence, not on the whole transfer: a large calendar may take longer.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(m_options.timeoutMs);
    // The flag is set before abort(), because abort() runs finished() before it returns and
    // finished() reads the flag.
    connect(timer, &QTimer::timeout, reply, [flight, reply] {
        flight->timedOut = true;
        reply->abort();
    });
    // Starting a running timer sets it back to the full interval: with 30000 ms, a byte that
    // arrives after 29 s gives the server until 59 s.
    const auto moved = [timer](qint64, qint64) {
        timer->start();
    };
    connect(reply, &QNetworkReply::downloadProgress, timer, moved);
    connect(reply, &QNetworkReply::uploadProgress, timer, moved);
    // Never ignored: the request fails, and the errors are said.
    connect(reply, &QNetworkReply::sslErrors, this, [flight](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            flight->sslErrors << e.errorString();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, flight, reply] { finished(flight, reply); });
    // Covers the time before the first progress signal, such as name lookup and connecting.
    timer->start();
}

// Ends one attempt in one of three ways: a new start() for a redirect, a delayed start() for a
// failure that may pass, or the caller's callback. The callback has to stay the last of these,
// since it is run once per send().
void CalDavClient::finished(const std::shared_ptr<Flight> &flight, QNetworkReply *reply)
{
    m_flights.remove(reply);
    // The reply is still emitting its signal, so it cannot be deleted here; the code below can go
    // on reading from it. Its timer is its child and goes with it.
    reply->deleteLater();
    HttpAnswer answer;
    answer.url = flight->current;
    // Without an HTTP answer the attribute is empty and gives 0, which the branches below take as
    // no answer.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is already closed and cannot be read; the body then stays empty.
    if (reply->isOpen())
        answer.body = reply->readAll();
    answer.etag = QString::fromLatin1(reply->rawHeader("ETag"));
    const QNetworkReply::NetworkError netError = reply->error();
    const QString reason =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    const int status = answer.status;

    if (isRedirect(status) && !flight->timedOut) {
        const QByteArray location = reply->rawHeader("Location");
        const QUrl next = flight->current.resolved(QUrl::fromEncoded(location));
        if (location.isEmpty() || !next.isValid()) {
            answer.error = error(ErrorKind::Protocol, status,
                                 QStringLiteral("The server sent a redirect without an address."));
        } else if (!sameOrigin(next, flight->request.url)) {
            // The comparison is with the first address, not the last one, so a chain of redirects
            // cannot move away from the server step by step.
            answer.error = error(
                ErrorKind::Redirect, status,
                QStringLiteral("The server sent Kestrin on to %1, another server than the one "
                               "set; Kestrin follows redirects only within the same server.")
                    .arg(shown(next)));
        } else if (++flight->redirects > m_options.maxRedirects) {
            // The counter is raised before the comparison: with maxRedirects at 5, five redirects
            // are followed and the sixth ends here. Retries do not set it back.
            answer.error = error(ErrorKind::Redirect, status,
                                 QStringLiteral("The server sent Kestrin on too many times."));
        } else {
            flight->current = next;
            start(flight);
            return;
        }
        flight->done(answer);
        return;
    }

    // The order of the branches matters. A time-out comes first because the aborted reply may
    // already carry a status, and certificate errors come before status 0 because such a request
    // has no status either.
    bool passing = false;
    DavError &e = answer.error;
    if (flight->timedOut) {
        e = error(ErrorKind::Timeout, 0,
                  QStringLiteral("The server did not answer within %1 seconds.")
                      .arg(m_options.timeoutMs / 1000.0));
        passing = true;
    } else if (!flight->sslErrors.isEmpty() || netError == QNetworkReply::SslHandshakeFailedError) {
        // The collected errors say more than the reply's own text, which serves only when the
        // handshake failed without any being reported.
        const QString what = flight->sslErrors.isEmpty()
                                 ? reply->errorString()
                                 : flight->sslErrors.join(QLatin1String("; "));
        e = error(ErrorKind::Certificate, 0,
                  QStringLiteral("The server's certificate is not trusted (%1), so Kestrin does "
                                 "not connect to it.")
                      .arg(what));
    } else if (status == 0) {
        e = error(ErrorKind::Unreachable, 0,
                  QStringLiteral("The server cannot be reached: %1.").arg(reply->errorString()));
        passing = netError != QNetworkReply::NoError && isPassing(netError);
    } else if (status >= 500) {
        e = error(ErrorKind::Server, status,
                  QStringLiteral("The server failed (%1 %2).").arg(status).arg(reason));
        // 501 and 505 mean the server does not support the method or the HTTP version, so asking
        // again would not help. syncStep() turns these retries off when it sends a token.
        passing = status != 501 && status != 505 && flight->request.retryServerErrors;
    } else if (status == 401) {
        // The kind depends on whether there was a user name to give, so the program can ask for a
        // password in one case and report a wrong one in the other.
        e = m_user.isEmpty()
                ? error(ErrorKind::PasswordNeeded, status,
                        QStringLiteral("The server asks for a user name and password."))
                : error(ErrorKind::PasswordRefused, status,
                        QStringLiteral("The server refused the user name or the password."));
    } else if (status == 403) {
        e = error(ErrorKind::PasswordRefused, status,
                  QStringLiteral("The server refused access to %1 for this user (403).")
                      .arg(shown(flight->current)));
    } else if (status == 404 || status == 410) {
        e = error(ErrorKind::NotFound, status,
                  QStringLiteral("%1 is not on the server (%2).")
                      .arg(shown(flight->current))
                      .arg(status));
    } else if (status == 412) {
        // Comes from the If-Match and If-None-Match headers that put() and remove() send.
        e = error(ErrorKind::Conflict, status,
                  QStringLiteral("The item changed on the server in the meantime (412)."));
    } else if (status >= 400) {
        e = error(
            ErrorKind::Rejected, status,
            QStringLiteral("The server refused the request (%1 %2).").arg(status).arg(reason));
    } else if (status < 200 || status >= 300) {
        e = error(ErrorKind::Protocol, status,
                  QStringLiteral("The server gave an answer Kestrin does not know (%1 %2).")
                      .arg(status)
                      .arg(reason));
    }

    // The list of waits is also the limit. With 2000, 8000 and 30000 a request is sent up to four
    // times, and an empty list turns retries off.
    if (passing && flight->retries < m_options.retryDelaysMs.size()) {
        int wait = m_options.retryDelaysMs.at(flight->retries++);
        // A server that says when to come back is asked then, within reason.
        bool ok = false;
        // Only the form in seconds is understood; a date makes ok false and leaves the wait alone.
        // The longer wait wins, up to 120 s: against a wait of 8000 ms, a value of 5 changes
        // nothing, 60 gives 60000 and 600 gives 120000.
        const int after = reply->rawHeader("Retry-After").toInt(&ok);
        if (ok && after > 0)
            wait = qMax(wait, qMin(after, 120) * 1000);
        // During the wait the Flight is held by this timer alone and is not in m_flights. Having
        // the client as context drops the timer if the client goes first.
        QTimer::singleShot(wait, this, [this, flight] { start(flight); });
        return;
    }
    flight->done(answer);
}

void CalDavClient::propfind(
    const QUrl &url, int depth, const QByteArray &body,
    std::function<void(const DavError &, const MultiStatus &, const QUrl &answered)> done)
{
    Request r;
    r.verb = "PROPFIND";
    r.url = url;
    r.body = body;
    r.contentType = "application/xml; charset=utf-8";
    r.headers = {{"Depth", QByteArray::number(depth)}};
    // The callback gets the address that answered, not the one asked, since the hrefs in the
    // answer have to be resolved against it.
    send(r, [done](const HttpAnswer &a) {
        MultiStatus ms;
        if (!a.error.ok())
            return done(a.error, ms, a.url);
        QString why;
        // Any status but 207 is an error here, even a 200: an ordinary web page also answers with
        // that and holds no properties.
        if (a.status != 207 || !parseMultiStatus(a.body, ms, &why))
            return done(
                error(ErrorKind::Protocol, a.status,
                      QStringLiteral("The server's answer cannot be read: %1.")
                          .arg(a.status != 207 ? QStringLiteral("no list of properties") : why)),
                ms, a.url);
        done({}, ms, a.url);
    });
}

void CalDavClient::describe(const QUrl &url,
                            std::function<void(const DavError &, const CollectionInfo &)> done)
{
    propfind(url, 0, propfindBody(collectionProps()),
             [done, url](const DavError &e, const MultiStatus &ms, const QUrl &answered) {
                 CollectionInfo info;
                 if (!e.ok())
                     return done(e, info);
                 // The first response with status 0 or 2xx is taken, without comparing its href
                 // with the address asked. If none fits, the Protocol error below is given.
                 for (const DavResponse &r : ms.responses)
                     if (r.status == 0 || (r.status >= 200 && r.status < 300))
                         return done({}, infoFrom(r, answered));
                 done(error(ErrorKind::Protocol, 207,
                            QStringLiteral("The server said nothing of %1.").arg(shown(url))),
                      info);
             });
}

// Asks the address about itself, then follows the first lead it gives: a calendar stands alone, a
// calendar home is listed, a principal is asked for its home, and a plain collection is listed as
// if it were a home. If the first question fails, the well-known address may be tried in its
// place. The lambdas hold copies of each other and of done, as they run long after this method has
// returned.
void CalDavClient::discover(const QUrl &url,
                            std::function<void(const DavError &, const Discovery &)> done)
{
    // The calendars below a home.
    auto listHome = [this, done](const QUrl &home) {
        propfind(home, 1, propfindBody(collectionProps()),
                 [done, home](const DavError &e, const MultiStatus &ms, const QUrl &answered) {
                     Discovery d;
                     d.home = home;
                     if (!e.ok())
                         return done(e, d);
                     // A listing of depth 1 includes the home itself, which is skipped by its
                     // path. The path is taken from the address that answered, since a redirect
                     // may have led away from home.
                     const QString self = answered.path(QUrl::FullyDecoded);
                     for (const DavResponse &r : ms.responses) {
                         if (r.status != 0 || hrefKey(answered, r.href) == self)
                             continue;
                         const CollectionInfo info = infoFrom(r, answered);
                         if (holdsEvents(info))
                             d.calendars << info;
                     }
                     done({}, d);
                 });
    };
    // From what the address is, to a home.
    auto fromInfo = [this, done, listHome](const CollectionInfo &info) {
        // No home is known in this case, so Discovery.home stays empty. A calendar without events
        // gives an empty list and no error.
        if (info.isCalendar) {
            Discovery d;
            if (holdsEvents(info))
                d.calendars << info;
            return done({}, d);
        }
        if (info.calendarHome.isValid())
            return listHome(info.calendarHome);
        // When the address is itself the principal, its answer has already shown that it names no
        // home, and asking again would bring nothing new.
        if (info.principal.isValid() &&
            info.principal.path(QUrl::FullyDecoded) != info.url.path(QUrl::FullyDecoded)) {
            return describe(info.principal, [done, listHome, info](const DavError &e,
                                                                   const CollectionInfo &p) {
                if (e.ok() && p.calendarHome.isValid())
                    return listHome(p.calendarHome);
                // A principal that failed or names no home is not the end while the first address
                // is a collection: that is listed, and the principal's error is dropped.
                if (info.isCollection)
                    return listHome(info.url);
                done(e.ok() ? error(ErrorKind::NotCalendar, 0,
                                    QStringLiteral("The server names no calendars for this user."))
                            : e,
                     {});
            });
        }
        if (info.isCollection)
            return listHome(info.url);
        done(error(ErrorKind::NotCalendar, 0,
                   QStringLiteral("%1 is no calendar, and the server names none.")
                       .arg(shown(info.url))),
             {});
    };
    describe(url, [this, url, done, fromInfo](const DavError &e, const CollectionInfo &info) {
        if (e.ok())
            return fromInfo(info);
        // A server's address alone: the well-known address leads to its calendars (RFC 6764).
        const QUrl known = url.resolved(QUrl(QStringLiteral("/.well-known/caldav")));
        const bool tryKnown = (e.kind == ErrorKind::NotFound || e.kind == ErrorKind::Rejected ||
                               e.kind == ErrorKind::Protocol) &&
                              url.path(QUrl::FullyDecoded) != known.path(QUrl::FullyDecoded);
        if (!tryKnown)
            return done(e, {});
        // If this fails too, the first error is reported, as it is about the address the user
        // gave.
        describe(known, [done, fromInfo, e](const DavError &e2, const CollectionInfo &info2) {
            if (!e2.ok())
                return done(e, {});
            fromInfo(info2);
        });
    });
}

void CalDavClient::makeCalendar(const QUrl &home, const QString &displayName,
                                std::function<void(const DavError &, const QUrl &)> done)
{
    // A random name cannot clash with a calendar already there, and it keeps whatever characters
    // displayName holds out of the address.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // resolved() replaces whatever follows the last slash of the base path, so the base has to end
    // in a slash for the new name to land below home.
    const QUrl url = collectionUrl(home).resolved(QUrl(name + QLatin1Char('/')));
    Request r;
    r.verb = "MKCALENDAR";
    r.url = url;
    r.body = mkcalendarBody(displayName);
    r.contentType = "application/xml; charset=utf-8";
    send(r, [done, url](const HttpAnswer &a) {
        if (!a.error.ok())
            return done(a.error, QUrl());
        done({}, url);
    });
}

void CalDavClient::syncCollection(const QUrl &collection, const QString &token,
                                  std::function<void(const DavError &, const SyncChanges &)> done,
                                  bool withData)
{
    syncStep(collectionUrl(collection), token, std::make_shared<SyncChanges>(), 0, withData, done);
}

// Sends one REPORT and gathers its changes in acc. When the server gives only a part, it calls
// itself with the new token and the same acc, so done sees the parts as one list.
void CalDavClient::syncStep(const QUrl &collection, const QString &token,
                            std::shared_ptr<SyncChanges> acc, int rounds, bool withData,
                            std::function<void(const DavError &, const SyncChanges &)> done)
{
    static const QList<PropName> etagOnly = {{DavNs, "getetag"}};
    Request r;
    r.verb = "REPORT";
    r.url = collection;
    r.body = syncCollectionBody(token, withData ? memberProps() : etagOnly);
    r.contentType = "application/xml; charset=utf-8";
    // RFC 6578 wants Depth 0 on this report, even though the answer covers the members.
    r.headers = {{"Depth", "0"}};
    // A server may fail outright on a token it does not know (Xandikos answers 500): then a
    // full listing is the way on, not a wait.
    r.retryServerErrors = token.isEmpty();
    send(r, [this, collection, token, acc, rounds, withData, done](const HttpAnswer &a) {
        if (!a.error.ok()) {
            // Two signs count as a refused token: the valid-sync-token condition in a 400, 403 or
            // 409, or a server failure when a token was sent. A 403 without the condition stays an
            // access error. A later part of a full listing carries a token as well, so this can
            // happen there too.
            const bool tokenRefused =
                !token.isEmpty() &&
                (((a.status == 403 || a.status == 409 || a.status == 400) &&
                  errorConditions(a.body).contains(QLatin1String("valid-sync-token"))) ||
                 a.error.kind == ErrorKind::Server);
            if (tokenRefused)
                return done(error(ErrorKind::TokenRejected, a.status,
                                  QStringLiteral("The server no longer knows the sync token.")),
                            *acc);
            return done(a.error, *acc);
        }
        MultiStatus ms;
        QString why;
        if (a.status != 207 || !parseMultiStatus(a.body, ms, &why))
            return done(
                error(ErrorKind::Protocol, a.status,
                      QStringLiteral("The server's list of changes cannot be read: %1.")
                          .arg(a.status != 207 ? QStringLiteral("status %1").arg(a.status) : why)),
                *acc);
        const QString self = a.url.path(QUrl::FullyDecoded);
        // For example, a request with token A answered by 507 on the collection and token B is
        // followed by one with token B, as round 1.
        bool truncated = false;
        for (const DavResponse &resp : ms.responses) {
            const QString key = hrefKey(a.url, resp.href);
            if (key == self) {
                truncated = truncated || resp.status == 507;
                continue;
            }
            // A later report of the same member replaces an earlier one.
            acc->removed.removeAll(resp.href);
            // Together with the line above, this keeps an href in at most one of the two lists: a
            // member changed in the first part and reported with 404 in the second ends up only in
            // removed.
            acc->changed.removeIf([&](const Member &m) { return m.href == resp.href; });
            if (resp.status == 404 || resp.status == 410) {
                acc->removed << resp.href;
                continue;
            }
            const XmlNode *etag = resp.prop(DavNs, QStringLiteral("getetag"));
            if (!etag)
                continue; // a sub-collection, or a member the server says nothing of
            Member m;
            m.href = resp.href;
            m.etag = etag->text.trimmed();
            if (const XmlNode *data = resp.prop(CalDavNs, QStringLiteral("calendar-data"))) {
                m.data = data->text.toUtf8();
                // False for a blank text, so the caller can see that this member's text has still
                // to be fetched.
                m.hasData = !m.data.trimmed().isEmpty();
            }
            acc->changed << m;
        }
        // Each part overwrites the token, so the one left at the end belongs to the last part
        // received.
        acc->token = ms.syncToken;
        // A server that gives its changes in parts says so with 507 on the collection itself.
        if (truncated && !ms.syncToken.isEmpty() && ms.syncToken != token && rounds < 1000)
            return syncStep(collection, ms.syncToken, acc, rounds + 1, withData, done);
        done({}, *acc);
    });
}

void CalDavClient::listMembers(const QUrl &collection,
                               std::function<void(const DavError &, const QList<Member> &)> done)
{
    static const QList<PropName> props = {{DavNs, "resourcetype"}, {DavNs, "getetag"}};
    propfind(collectionUrl(collection), 1, propfindBody(props),
             [done](const DavError &e, const MultiStatus &ms, const QUrl &answered) {
                 QList<Member> out;
                 if (!e.ok())
                     return done(e, out);
                 const QString self = answered.path(QUrl::FullyDecoded);
                 for (const DavResponse &r : ms.responses) {
                     if (r.status != 0 || hrefKey(answered, r.href) == self)
                         continue;
                     // The type is asked for only to leave out collections inside the calendar,
                     // which are not members.
                     const XmlNode *type = r.prop(DavNs, QStringLiteral("resourcetype"));
                     if (type && type->child(DavNs, QStringLiteral("collection")))
                         continue;
                     const XmlNode *etag = r.prop(DavNs, QStringLiteral("getetag"));
                     if (!etag)
                         continue;
                     out << Member{r.href, etag->text.trimmed(), {}, false};
                 }
                 done({}, out);
             });
}

void CalDavClient::fetchMembers(const QUrl &collection, const QStringList &hrefs,
                                std::function<void(const DavError &, const QList<Member> &)> done)
{
    fetchBatch(collectionUrl(collection), hrefs, std::make_shared<QList<Member>>(), done);
}

// Fetches one batch, then calls itself with the rest from the answer's callback, so batches run
// one after another. With 250 hrefs and a batch size of 100 it sends 100, 100 and 50, and the call
// with none left ends the chain.
void CalDavClient::fetchBatch(const QUrl &collection, QStringList hrefs,
                              std::shared_ptr<QList<Member>> acc,
                              std::function<void(const DavError &, const QList<Member> &)> done)
{
    if (hrefs.isEmpty())
        return done({}, *acc);
    // At least one href is taken each time. With a batch size of 0 the rest would never get
    // shorter and the chain would not end.
    const QStringList batch = hrefs.mid(0, qMax(1, m_options.multigetBatch));
    hrefs = hrefs.mid(batch.size());
    Request r;
    r.verb = "REPORT";
    r.url = collection;
    r.body = multigetBody(batch, memberProps());
    r.contentType = "application/xml; charset=utf-8";
    r.headers = {{"Depth", "1"}};
    send(r, [this, collection, hrefs, acc, done](const HttpAnswer &a) {
        // An error in one batch stops the chain; the members gathered from earlier batches are
        // still handed over.
        if (!a.error.ok())
            return done(a.error, *acc);
        MultiStatus ms;
        QString why;
        if (a.status != 207 || !parseMultiStatus(a.body, ms, &why))
            return done(error(ErrorKind::Protocol, a.status,
                              QStringLiteral("The server's answer cannot be read: %1.").arg(why)),
                        *acc);
        for (const DavResponse &resp : ms.responses) {
            const XmlNode *data = resp.prop(CalDavNs, QStringLiteral("calendar-data"));
            if (resp.status != 0 || !data)
                continue; // gone since it was listed
            Member m;
            // The href is the server's spelling, which may differ from the one asked for, for
            // instance in its percent-encoding.
            m.href = resp.href;
            m.etag = resp.text(DavNs, QStringLiteral("getetag")).trimmed();
            m.data = data->text.toUtf8();
            m.hasData = true;
            *acc << m;
        }
        fetchBatch(collection, hrefs, acc, done);
    });
}

void CalDavClient::fetch(const QUrl &member,
                         std::function<void(const DavError &, const Member &)> done)
{
    Request r;
    r.verb = "GET";
    r.url = member;
    send(r, [done, member](const HttpAnswer &a) {
        Member m;
        // Only the path, still encoded, to match the form Member.href has elsewhere. It is set
        // before the error test, so a failed fetch names its member too.
        m.href = member.path(QUrl::FullyEncoded);
        if (!a.error.ok())
            return done(a.error, m);
        m.etag = a.etag;
        m.data = a.body;
        m.hasData = true;
        done({}, m);
    });
}

void CalDavClient::put(const QUrl &member, const QByteArray &data, const QString &etag,
                       std::function<void(const DavError &, const QString &)> done)
{
    Request r;
    r.verb = "PUT";
    r.url = member;
    r.body = data;
    r.contentType = "text/calendar; charset=utf-8";
    // With If-None-Match: * the server refuses the write with 412 if a member is already there, so
    // a new item cannot replace one unseen. The caller gets this as Conflict, just as for an ETag
    // that no longer matches.
    if (etag.isEmpty()) {
        r.headers = {{"If-None-Match", "*"}};
    } else {
        r.headers = {{"If-Match", quotedEtag(etag)}};
    }
    // The ETag is empty when the server sends none; the caller then has to read the member's ETag
    // before its next conditional write.
    send(r, [done](const HttpAnswer &a) { done(a.error, a.etag); });
}

void CalDavClient::remove(const QUrl &member, const QString &etag,
                          std::function<void(const DavError &)> done)
{
    Request r;
    r.verb = "DELETE";
    r.url = member;
    // With an empty ETag no condition is sent, and the member is deleted whatever its version.
    if (!etag.isEmpty())
        r.headers = {{"If-Match", quotedEtag(etag)}};
    send(r, [done](const HttpAnswer &a) { done(a.error); });
}

} // namespace kestrin::sync
