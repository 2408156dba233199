// SPDX-License-Identifier: GPL-3.0-or-later
// The CalDAV client against a scripted server that answers with what Radicale and Xandikos
// answered (fixtures/): discovery, listings, conditional writes, and what goes wrong on the way
// (redirects, passwords, server errors, silence, cut connections, certificates).
#include "davserver.h"
#include "replayserver.h"
#include "sync/caldavclient.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin::sync;
using namespace kestrin::sync::test;
using Answer = ReplayServer::Answer;

namespace {

// Runs the client against local servers, most of them playing back scripted answers, and checks
// both sides of an exchange: what the client reports to its caller and what it sent. The helpers
// turn callbacks into plain calls: they start a request, wait until the callback has filled a
// value, and return error and result together. A test queues its answers first, then calls, then
// looks at the recorded requests. Queued answers are used up in order and the records pile up, so
// the steps within one test depend on those before them.
ClientOptions quick()
{
    ClientOptions o;
    // How long a silent server is waited for, per attempt. The three delays below allow three
    // retries, so four attempts in all; the counts in the tests of failures rest on that.
    o.timeoutMs = 400;
    o.retryDelaysMs = {10, 20, 40};
    return o;
}

// Holds the two things a callback delivers, so that a test can look at both after the wait.
template <typename Result> struct Waited
{
    DavError error;
    Result result;
};

// The callback writes into out, and the wait ends once it has. If it does not come in time, the
// caller gets a Timeout error with the message "none", so a test that expects success fails with a
// reason instead of reading an empty optional.
Waited<Discovery> discover(CalDavClient &c, const QUrl &url)
{
    std::optional<Waited<Discovery>> out;
    c.discover(url, [&](const DavError &e, const Discovery &d) { out = Waited<Discovery>{e, d}; });
    waitUntil([&] { return out.has_value(); });
    return out.value_or(Waited<Discovery>{{ErrorKind::Timeout, 0, QStringLiteral("none")}, {}});
}

// Waits as discover() does. An empty token asks for a first, full listing.
Waited<SyncChanges> syncChanges(CalDavClient &c, const QUrl &url, const QString &token)
{
    std::optional<Waited<SyncChanges>> out;
    c.syncCollection(url, token, [&](const DavError &e, const SyncChanges &s) {
        out = Waited<SyncChanges>{e, s};
    });
    waitUntil([&] { return out.has_value(); });
    return out.value_or(Waited<SyncChanges>{{ErrorKind::Timeout, 0, QStringLiteral("none")}, {}});
}

// Waits as discover() does. The tests of redirects, passwords and failures use this call because a
// single good answer settles it, which keeps their request counts easy to work out.
Waited<CollectionInfo> describe(CalDavClient &c, const QUrl &url)
{
    std::optional<Waited<CollectionInfo>> out;
    c.describe(url, [&](const DavError &e, const CollectionInfo &i) {
        out = Waited<CollectionInfo>{e, i};
    });
    waitUntil([&] { return out.has_value(); });
    return out.value_or(
        Waited<CollectionInfo>{{ErrorKind::Timeout, 0, QStringLiteral("none")}, {}});
}

// An answer without a body, for exchanges in which the status and the headers alone decide what
// the client does.
Answer status(int code, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    Answer a;
    a.status = code;
    a.headers = std::move(headers);
    return a;
}

} // namespace

// Each test makes its own client and any server it needs, so no queued answer, record or password
// passes from one to the next. A slot ending in _data supplies the rows for the slot of the same
// name, which runs once for each row.
class TestCalDavClient : public QObject
{
    Q_OBJECT

private slots:
    // The paths have to be those the fixtures point to, since the client learns each next address
    // from the answer before. Radicale's principal and home share one address, while Xandikos has
    // two.
    void discoveryFromTheServerAddress_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QByteArray>("principal");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<int>("calendars");
        QTest::newRow("radicale") << "radicale" << QByteArray("/kestrin/")
                                  << QByteArray("/kestrin/") << 2;
        QTest::newRow("xandikos") << "xandikos" << QByteArray("/user/")
                                  << QByteArray("/user/calendars/") << 2;
    }
    // Follows the chain from the root to the principal and on to the home, whose listing gives the
    // calendars.
    void discoveryFromTheServerAddress()
    {
        QFETCH(QString, server);
        QFETCH(QByteArray, principal);
        QFETCH(QByteArray, home);
        QFETCH(int, calendars);
        ReplayServer s;
        QVERIFY(s.start());
        s.on("PROPFIND", "/", ReplayServer::fixture(server + QStringLiteral("-root.xml")));
        // The order matters for Radicale: both this answer and the next are queued for /kestrin/,
        // so the first request there gets the principal and the second the home.
        s.on("PROPFIND", principal,
             ReplayServer::fixture(server + QStringLiteral("-principal.xml")));
        s.on("PROPFIND", home, ReplayServer::fixture(server + QStringLiteral("-home.xml")));
        CalDavClient c;
        c.setOptions(quick());
        const auto d = discover(c, QUrl(QString::fromLatin1(s.root() + "/")));
        QVERIFY2(d.error.ok(), qPrintable(d.error.message));
        QCOMPARE(d.result.home.path(), QString::fromLatin1(home));
        QCOMPARE(int(d.result.calendars.size()), calendars);
        // Looked up by its name, so the test does not depend on the order of the listing.
        const auto recorded = std::find_if(
            d.result.calendars.cbegin(), d.result.calendars.cend(),
            [](const CollectionInfo &i) { return i.displayName == QLatin1String("Recorded"); });
        QVERIFY(recorded != d.result.calendars.cend());
        QVERIFY(recorded->url.path().endsWith(QLatin1String("/recorded/")));
        QVERIFY(recorded->supportsSync);
        QVERIFY(!recorded->syncToken.isEmpty());
        QVERIFY(recorded->components.contains(QLatin1String("VEVENT")));
        // The home's Depth is 1, the others' 0.
        QCOMPARE(s.received().last().header("Depth"), QByteArray("1"));
        QCOMPARE(s.received().first().header("Depth"), QByteArray("0"));
    }

    // When the address given is itself a calendar, the first answer settles the discovery: one
    // request, and no principal or home asked for.
    void calendarAddressGivenDirectly()
    {
        ReplayServer s;
        QVERIFY(s.start());
        // Cut from Xandikos' home listing: just the calendar.
        QFile f(testSourceDir() + QStringLiteral("/fixtures/xandikos-home.xml"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray body = f.readAll();
        // The piece kept runs from this response to the start of the next. The search for that
        // start begins 10 characters on, inside the opening tag, or it would find this same
        // response again.
        const qsizetype from = body.indexOf("<ns0:response><ns0:href>/user/calendars/recorded/");
        const qsizetype to = body.indexOf("<ns0:response>", from + 10);
        // What stands before the first response is the head of the document. With the calendar's
        // response and the closing tag added, it is a complete multistatus again.
        body = body.left(body.indexOf("<ns0:response>")) + body.mid(from, to - from) +
               "</ns0:multistatus>";
        // Loaded for the rest of the answer, such as its status; the body is replaced by the
        // shortened one.
        Answer a = ReplayServer::fixture(QStringLiteral("xandikos-home.xml"));
        a.body = body;
        s.on("PROPFIND", "/user/calendars/recorded/", a);
        CalDavClient c;
        const auto d =
            discover(c, QUrl(QString::fromLatin1(s.root() + "/user/calendars/recorded/")));
        QVERIFY2(d.error.ok(), qPrintable(d.error.message));
        QCOMPARE(int(d.result.calendars.size()), 1);
        QCOMPARE(s.received().size(), 1);
    }

    // withData says whether the recorded listing brings the items' text along, as Radicale's does,
    // or leaves it to be fetched, as with Xandikos.
    void syncListings_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("withData");
        QTest::newRow("radicale") << "radicale" << true;
        QTest::newRow("xandikos") << "xandikos" << false;
    }
    // Asks twice, first without a token and then with the one the first answer gave, and checks
    // that the second result holds just what happened in between.
    void syncListings()
    {
        QFETCH(QString, server);
        QFETCH(bool, withData);
        ReplayServer s;
        QVERIFY(s.start());
        // Both answers fit a REPORT to any path, so the order of queueing decides which call gets
        // which.
        s.on("REPORT", {}, ReplayServer::fixture(server + QStringLiteral("-sync-first.xml")));
        s.on("REPORT", {}, ReplayServer::fixture(server + QStringLiteral("-sync-next.xml")));
        CalDavClient c;
        const QUrl cal(QString::fromLatin1(s.root() + "/c/recorded"));
        // Without a token there is no earlier state to compare with: both items count as changed
        // and none as removed.
        const auto first = syncChanges(c, cal, QString());
        QVERIFY2(first.error.ok(), qPrintable(first.error.message));
        QCOMPARE(int(first.result.changed.size()), 2);
        QVERIFY(first.result.removed.isEmpty());
        QCOMPARE(first.result.changed.first().hasData, withData);
        QVERIFY(!first.result.token.isEmpty());
        // The collection's address gains its slash; the request is the REPORT of RFC 6578.
        QCOMPARE(s.received().first().path, QByteArray("/c/recorded/"));
        QVERIFY(s.received().first().body.contains("sync-collection"));
        // One item was changed and one deleted since the first listing, and they have to land in
        // separate lists: a deleted item taken for a changed one would be fetched in vain.
        const auto next = syncChanges(c, cal, first.result.token);
        QVERIFY2(next.error.ok(), qPrintable(next.error.message));
        QCOMPARE(next.result.removed.size(), 1);
        QVERIFY(next.result.removed.first().endsWith(QLatin1String("two.ics")));
        QCOMPARE(int(next.result.changed.size()), 1);
        QVERIFY(next.result.changed.first().href.endsWith(QLatin1String("one.ics")));
        QVERIFY(s.received().last().body.contains(first.result.token.toUtf8()));
    }

    // The same refusal comes with two different statuses, and the client has to report both alike.
    void refusedToken_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("code");
        // Radicale says so as RFC 6578 has it; Xandikos fails on a token it does not know.
        QTest::newRow("radicale") << "radicale-token-refused.xml" << 403;
        QTest::newRow("xandikos") << "xandikos-token-refused.xml" << 500;
    }
    void refusedToken()
    {
        QFETCH(QString, server);
        QFETCH(int, code);
        ReplayServer s;
        QVERIFY(s.start());
        s.on("REPORT", {}, ReplayServer::fixture(server, code));
        CalDavClient c;
        c.setOptions(quick());
        // The token must not be empty, or this would be a first listing with nothing to refuse.
        const auto r = syncChanges(c, QUrl(QString::fromLatin1(s.root() + "/c/")),
                                   QStringLiteral("http://radicale.org/ns/sync/0000"));
        QCOMPARE(r.error.kind, ErrorKind::TokenRejected);
        // This counts most for the 500: serverErrorsAreRetried() shows that such a status is
        // otherwise sent again, so the refusal has to be recognised before the retries.
        QCOMPARE(s.received().size(), 1); // no retries of a refused token
    }

    // Covers the two ways to learn of a collection's members: asking for named ones with their
    // data, and listing what is there. In both the result is shorter than the request or the
    // answer might suggest.
    void multigetAndListing()
    {
        ReplayServer s;
        QVERIFY(s.start());
        s.on("REPORT", {}, ReplayServer::fixture(QStringLiteral("radicale-multiget.xml")));
        s.on("PROPFIND", {}, ReplayServer::fixture(QStringLiteral("radicale-members.xml")));
        CalDavClient c;
        const QUrl cal(QString::fromLatin1(s.root() + "/kestrin/recorded/"));
        std::optional<QList<Member>> got;
        c.fetchMembers(cal,
                       {QStringLiteral("/kestrin/recorded/one.ics"),
                        QStringLiteral("/kestrin/recorded/two.ics")},
                       [&](const DavError &e, const QList<Member> &m) {
                           // A QVERIFY that fails in here leaves just the lambda, not the test.
                           // got then stays empty, and the wait below fails in its place.
                           QVERIFY(e.ok());
                           got = m;
                       });
        QVERIFY(waitUntil([&] { return got.has_value(); }));
        QCOMPARE(got->size(), 1); // two.ics is gone
        QVERIFY(got->first().data.contains("SUMMARY:First changed"));
        QVERIFY(s.received().first().body.contains("calendar-multiget"));
        // Without this the next wait would end at once, on the list of the first call.
        got.reset();
        c.listMembers(cal, [&](const DavError &e, const QList<Member> &m) {
            QVERIFY(e.ok());
            got = m;
        });
        QVERIFY(waitUntil([&] { return got.has_value(); }));
        QCOMPARE(got->size(), 1); // the collection itself is no member
        QCOMPARE(s.received().last().header("Depth"), QByteArray("1"));
    }

    // Checks that a write carries its condition. An empty ETag means the item must not exist yet
    // (If-None-Match: *); a given one means the server must still hold that version (If-Match).
    // Either way another client's change is not overwritten unseen.
    void conditionalWrites()
    {
        ReplayServer s;
        QVERIFY(s.start());
        // The first PUT gets this answer and the second the 412, in the order of the calls.
        s.on("PUT", {}, status(201, {{"ETag", "\"e2\""}}));
        s.on("PUT", {}, status(412));
        s.on("DELETE", {}, status(204));
        CalDavClient c;
        const QUrl item(QString::fromLatin1(s.root() + "/c/a.ics"));
        std::optional<std::pair<DavError, QString>> r;
        c.put(item, "BEGIN:VCALENDAR\r\n", QString(), [&](const DavError &e, const QString &etag) {
            r = {e, etag};
        });
        QVERIFY(waitUntil([&] { return r.has_value(); }));
        QVERIFY(r->first.ok());
        // The new ETag is handed back with its quotes, ready to be the condition of the next
        // write.
        QCOMPARE(r->second, QStringLiteral("\"e2\""));
        QCOMPARE(s.received().last().header("If-None-Match"), QByteArray("*"));
        QVERIFY(s.received().last().header("If-Match").isEmpty());
        QVERIFY(s.received().last().header("Content-Type").startsWith("text/calendar"));
        r.reset();
        // An ETag listed without its quotes is quoted for If-Match.
        c.put(item, "BEGIN:VCALENDAR\r\n", QStringLiteral("e2"),
              [&](const DavError &e, const QString &etag) {
                  r = {e, etag};
              });
        QVERIFY(waitUntil([&] { return r.has_value(); }));
        // 412 says that the condition did not hold, so it is a conflict for the caller to settle
        // and not a failure of the server.
        QCOMPARE(r->first.kind, ErrorKind::Conflict);
        QCOMPARE(s.received().last().header("If-Match"), QByteArray("\"e2\""));
        std::optional<DavError> removed;
        c.remove(item, QStringLiteral("\"e3\""), [&](const DavError &e) { removed = e; });
        QVERIFY(waitUntil([&] { return removed.has_value(); }));
        QVERIFY(removed->ok());
        // This one came with its quotes and must not get a second pair.
        QCOMPARE(s.received().last().header("If-Match"), QByteArray("\"e3\""));
    }

    // Goes through a redirect to follow, one to refuse and one without an end. The answers are
    // queued by path, so those left over from the loop cannot reach another step.
    void redirects()
    {
        ReplayServer s, other;
        QVERIFY(s.start() && other.start());
        // Within the server: followed with the same method and body.
        s.on("PROPFIND", "/.well-known/caldav", status(301, {{"Location", "/dav/"}}));
        s.on("PROPFIND", "/dav/", ReplayServer::fixture(QStringLiteral("radicale-principal.xml")));
        CalDavClient c;
        c.setOptions(quick());
        const auto here = describe(c, QUrl(QString::fromLatin1(s.root() + "/.well-known/caldav")));
        QVERIFY2(here.error.ok(), qPrintable(here.error.message));
        QCOMPARE(s.received().size(), 2);
        // A redirect followed as a GET would lose the question asked, so both the method and the
        // body are compared with the first request's.
        QCOMPARE(s.received().at(1).method, QByteArray("PROPFIND"));
        QCOMPARE(s.received().at(1).body, s.received().at(0).body);
        // To another server (another port is another origin): refused, and never asked.
        s.on("PROPFIND", "/away/", status(302, {{"Location", other.root() + "/dav/"}}));
        const auto away = describe(c, QUrl(QString::fromLatin1(s.root() + "/away/")));
        QCOMPARE(away.error.kind, ErrorKind::Redirect);
        // The message names the other address, so the user can see where the server pointed.
        QVERIFY(away.error.message.contains(QString::fromLatin1(other.root())));
        QVERIFY(other.received().isEmpty());
        // In circles: given up.
        for (int i = 0; i < 10; ++i)
            s.on("PROPFIND", "/loop/", status(307, {{"Location", "/loop/"}}));
        // Ten answers are more than the client may use up. If they ran out first, the last request
        // would find no answer queued and the error would not be a Redirect.
        const auto loop = describe(c, QUrl(QString::fromLatin1(s.root() + "/loop/")));
        QCOMPARE(loop.error.kind, ErrorKind::Redirect);
    }

    // All steps share one server, and their answers fit any path. Each step therefore has to use
    // up just what it queued, or the next would begin with a leftover.
    void passwords()
    {
        ReplayServer s;
        QVERIFY(s.start());
        const QList<QPair<QByteArray, QByteArray>> ask = {
            {"WWW-Authenticate", "Basic realm=\"test\""}};
        CalDavClient c;
        c.setOptions(quick());
        const QUrl url(QString::fromLatin1(s.root() + "/c/"));
        // Asked for one, and none given.
        s.on("PROPFIND", {}, status(401, ask));
        QCOMPARE(describe(c, url).error.kind, ErrorKind::PasswordNeeded);
        // Given once; refused again, it is not tried a second time.
        const QString password = QStringLiteral("p-%1").arg(QDateTime::currentMSecsSinceEpoch());
        // The password is made from the clock, so the fixed words of an error message cannot
        // contain it by chance.
        c.setCredentials(QStringLiteral("anna"), password);
        s.on("PROPFIND", {}, status(401, ask));
        s.on("PROPFIND", {}, status(401, ask));
        // The record still holds the request of the step before, so this one is counted from here.
        const qsizetype before = s.received().size();
        const auto refused = describe(c, url);
        QCOMPARE(refused.error.kind, ErrorKind::PasswordRefused);
        QVERIFY(!refused.error.message.contains(password));
        QCOMPARE(s.received().size() - before, 2);
        // Basic is the name and password joined by a colon, in Base64, so the whole header can be
        // worked out and compared.
        QCOMPARE(s.received().last().header("Authorization"),
                 "Basic " + ("anna:" + password.toUtf8()).toBase64());
        // Digest, as QNetworkAccessManager answers it: the password itself never travels.
        s.on("PROPFIND", {},
             status(401,
                    {{"WWW-Authenticate", "Digest realm=\"test\", nonce=\"5f1e\", qop=\"auth\""}}));
        s.on("PROPFIND", {}, ReplayServer::fixture(QStringLiteral("radicale-principal.xml")));
        QVERIFY(describe(c, url).error.ok());
        // A Digest header also holds a value the client picks for itself, so just its beginning
        // can be compared.
        QVERIFY(s.received().last().header("Authorization").startsWith("Digest username=\"anna\""));
        QVERIFY(!s.received().last().header("Authorization").contains(password.toUtf8()));
        // 403: the user may not.
        s.on("PROPFIND", {}, status(403));
        // A 403 is reported as the same kind as a refused password. The call after this one has no
        // answer queued: it relies on the replay server giving 404 to a request that finds none.
        QCOMPARE(describe(c, url).error.kind, ErrorKind::PasswordRefused);
        // 404 of the calendar.
        QCOMPARE(describe(c, url).error.kind, ErrorKind::NotFound);
    }

    // The first call succeeds on its third attempt, within the four that quick() allows; the
    // second runs through all four and fails.
    void serverErrorsAreRetried()
    {
        ReplayServer s;
        QVERIFY(s.start());
        CalDavClient c;
        c.setOptions(quick());
        const QUrl url(QString::fromLatin1(s.root() + "/kestrin/"));
        s.on("PROPFIND", {}, status(503));
        s.on("PROPFIND", {}, status(500));
        s.on("PROPFIND", {}, ReplayServer::fixture(QStringLiteral("radicale-principal.xml")));
        QVERIFY(describe(c, url).error.ok());
        QCOMPARE(s.received().size(), 3);
        // Failing on: given up after the retries, and said as the server's failure.
        for (int i = 0; i < 5; ++i)
            s.on("PROPFIND", {}, status(502));
        // Five answers are queued and four are used, so the client stops by its own limit and not
        // because the server ran out.
        const auto failed = describe(c, url);
        QCOMPARE(failed.error.kind, ErrorKind::Server);
        // The status comes along with the kind, so a caller can still tell a 502 from a 503.
        QCOMPARE(failed.error.status, 502);
        QCOMPARE(s.received().size(), 3 + 4);
    }

    // Silence and a cut connection use up attempts as a server error does. In the first call one
    // of each comes before the good answer, which makes three requests.
    void silenceAndCutConnections()
    {
        ReplayServer s;
        QVERIFY(s.start());
        CalDavClient c;
        c.setOptions(quick());
        const QUrl url(QString::fromLatin1(s.root() + "/kestrin/"));
        Answer hang;
        hang.mode = Answer::Mode::Hang;
        Answer cut;
        cut.mode = Answer::Mode::Cut;
        s.on("PROPFIND", {}, hang);
        s.on("PROPFIND", {}, cut);
        s.on("PROPFIND", {}, ReplayServer::fixture(QStringLiteral("radicale-principal.xml")));
        QElapsedTimer t;
        t.start();
        const auto r = describe(c, url);
        QVERIFY2(r.error.ok(), qPrintable(r.error.message));
        QCOMPARE(s.received().size(), 3);
        // The silent one was waited for (a coarse timer may fire up to 5 % early).
        QVERIFY(t.elapsed() >= 380);
        // Silent every time: a time-out, said as one.
        for (int i = 0; i < 4; ++i)
            s.on("PROPFIND", {}, hang);
        // All four attempts have to meet silence. With one answer fewer, the last would get the
        // server's reply for an empty queue and end as another kind of error.
        QCOMPARE(describe(c, url).error.kind, ErrorKind::Timeout);
    }

    // Nobody at the address is a different error from a server that stays silent, and it needs a
    // text to show the user.
    void nothingListens()
    {
        // Port 0 lets the system pick a free port. Once the probe is closed nothing listens there,
        // so the port is known to have been free a moment before.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        CalDavClient c;
        c.setOptions(quick());
        const auto r = describe(c, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QCOMPARE(r.error.kind, ErrorKind::Unreachable);
        QVERIFY(!r.error.message.isEmpty());
    }

    // A plain http address of another host is turned down before a request goes out, though the
    // other tests use http on 127.0.0.1. The counter shows it, so the test needs no network.
    void insecureAddressesAreNotUsed()
    {
        CalDavClient c;
        const auto r = describe(c, QUrl(QStringLiteral("http://dav.example.org/cal/")));
        QCOMPARE(r.error.kind, ErrorKind::Address);
        QCOMPARE(c.requestsSent(), 0);
    }

    // Sets up a real TLS server whose certificate is signed by nobody but itself. It needs a TLS
    // backend and the openssl program, and is skipped where either is missing.
    void untrustedCertificateIsRefused()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            QSKIP("no openssl to make a certificate");
        QTemporaryDir dir;
        QProcess p;
        // -x509 makes a certificate signed with its own key, which is what the client has to
        // object to. -nodes leaves the key without a passphrase, so QSslKey can read it below.
        p.start(openssl,
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                 QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                 QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem"))});
        QVERIFY(p.waitForFinished(30000) && p.exitCode() == 0);
        QFile certFile(dir.filePath(QStringLiteral("cert.pem")));
        QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        QSslServer server;
        server.setSslConfiguration(tls);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        int served = 0;
        // Answers whatever arrives. A client that went on in spite of the certificate would thus
        // get a reply and raise served, instead of failing for some other reason.
        connect(&server, &QSslServer::pendingConnectionAvailable, this, [&] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, &served] {
                    ++served;
                    socket->write("HTTP/1.1 207 Multi-Status\r\nContent-Length: 0\r\n\r\n");
                });
            }
        });
        CalDavClient c;
        c.setOptions(quick());
        const auto r =
            describe(c, QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort())));
        QCOMPARE(r.error.kind, ErrorKind::Certificate);
        // OpenSSL's wording differs between its releases, so either spelling will do.
        QVERIFY2(r.error.message.contains(QLatin1String("self signed"), Qt::CaseInsensitive) ||
                     r.error.message.contains(QLatin1String("self-signed"), Qt::CaseInsensitive),
                 qPrintable(r.error.message));
        QCOMPARE(served, 0); // no request went over it
    }
};

// The sockets and timers need an event loop but no window, so a core application is enough.
QTEST_GUILESS_MAIN(TestCalDavClient)
#include "tst_caldavclient.moc"
