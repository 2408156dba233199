// SPDX-License-Identifier: GPL-3.0-or-later
// The multistatus answers of real servers (recorded from Radicale and Xandikos, see
// fixtures/record.sh) and the prefixes servers choose: read by namespace, never by prefix.
#include "davserver.h"
#include "sync/davxml.h"
#include "sync/serveraddress.h"

#include <QFile>
#include <QTest>

using namespace kestrin::sync;

class TestDavXml : public QObject
{
    Q_OBJECT

private:
    static QByteArray fixture(const QString &name)
    {
        QFile f(test::testSourceDir() + QStringLiteral("/fixtures/") + name);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("missing fixture %s", qPrintable(name));
        return f.readAll();
    }

private slots:
    void recordedAnswers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("responses");
        QTest::addColumn<QString>("firstHref");
        QTest::addColumn<int>("firstStatus"); // of the response as a whole, 0 with propstats
        QTest::addColumn<bool>("firstHasData");
        QTest::addColumn<bool>("hasToken");
        QTest::newRow("radicale first sync")
            << "radicale-sync-first.xml" << 2 << "/kestrin/recorded/one.ics" << 0 << true << true;
        QTest::newRow("xandikos first sync")
            << "xandikos-sync-first.xml" << 2 << "/user/calendars/recorded/one.ics" << 0 << false
            << true;
        QTest::newRow("radicale removal")
            << "radicale-sync-next.xml" << 2 << "/kestrin/recorded/two.ics" << 404 << false << true;
        QTest::newRow("xandikos removal")
            << "xandikos-sync-next.xml" << 2 << "/user/calendars/recorded/one.ics" << 0 << false
            << true;
        QTest::newRow("radicale multiget")
            << "radicale-multiget.xml" << 2 << "/kestrin/recorded/two.ics" << 404 << false << false;
        QTest::newRow("xandikos multiget")
            << "xandikos-multiget.xml" << 2 << "/user/calendars/recorded/one.ics" << 0 << true
            << false;
    }
    void recordedAnswers()
    {
        QFETCH(QString, file);
        MultiStatus ms;
        QString why;
        QVERIFY2(parseMultiStatus(fixture(file), ms, &why), qPrintable(why));
        QFETCH(int, responses);
        QFETCH(QString, firstHref);
        QFETCH(int, firstStatus);
        QFETCH(bool, firstHasData);
        QFETCH(bool, hasToken);
        QCOMPARE(int(ms.responses.size()), responses);
        // Servers list in an order of their own.
        const auto it = std::find_if(ms.responses.cbegin(), ms.responses.cend(),
                                     [&](const DavResponse &r) { return r.href == firstHref; });
        QVERIFY(it != ms.responses.cend());
        QCOMPARE(it->status, firstStatus);
        const QString data = it->text(CalDavNs, QStringLiteral("calendar-data"));
        QCOMPARE(data.contains(QLatin1String("BEGIN:VEVENT")), firstHasData);
        if (firstStatus == 0)
            QVERIFY(!it->text(DavNs, QStringLiteral("getetag")).isEmpty());
        QCOMPARE(!ms.syncToken.isEmpty(), hasToken);
    }

    void prefixes_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The same answer as servers write it: default namespace, upper and lower prefixes,
        // calendar data in CDATA, and an element of another namespace with a DAV name.
        const QByteArray data = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
        QTest::newRow("default namespace")
            << QByteArray("<multistatus xmlns='DAV:'><response><href>/c/a.ics</href><propstat>"
                          "<prop><getetag>\"e1\"</getetag><calendar-data xmlns="
                          "'urn:ietf:params:xml:ns:caldav'>" +
                          data +
                          "</calendar-data></prop><status>HTTP/1.1 200 OK</status></propstat>"
                          "</response><sync-token>t2</sync-token></multistatus>");
        QTest::newRow("d and cal prefixes, CDATA")
            << QByteArray("<d:multistatus xmlns:d='DAV:' xmlns:cal='urn:ietf:params:xml:ns:caldav'"
                          " xmlns:x='urn:other'><d:response><x:href>/wrong</x:href><d:href>/c/a.ics"
                          "</d:href><d:propstat><d:prop><d:getetag>\"e1\"</d:getetag>"
                          "<cal:calendar-data><![CDATA[" +
                          data +
                          "]]></cal:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                          "</d:propstat></d:response><d:sync-token>t2</d:sync-token>"
                          "</d:multistatus>");
        QTest::newRow("one prefix for both, a property not found")
            << QByteArray("<A:multistatus xmlns:A='DAV:'><A:response><A:href>/c/a.ics</A:href>"
                          "<A:propstat><A:prop><B:calendar-data xmlns:B='urn:ietf:params:xml:ns:"
                          "caldav'>" +
                          data +
                          "</B:calendar-data><A:getetag>\"e1\"</A:getetag></A:prop><A:status>"
                          "HTTP/1.1 200 OK</A:status></A:propstat><A:propstat><A:prop>"
                          "<A:displayname>not found</A:displayname></A:prop><A:status>HTTP/1.1 "
                          "404 Not Found</A:status></A:propstat></A:response><A:sync-token>t2"
                          "</A:sync-token></A:multistatus>");
    }
    void prefixes()
    {
        QFETCH(QByteArray, body);
        MultiStatus ms;
        QString why;
        QVERIFY2(parseMultiStatus(body, ms, &why), qPrintable(why));
        QCOMPARE(ms.syncToken, QStringLiteral("t2"));
        QCOMPARE(int(ms.responses.size()), 1);
        const DavResponse &r = ms.responses.front();
        QCOMPARE(r.href, QStringLiteral("/c/a.ics"));
        QCOMPARE(r.text(DavNs, QStringLiteral("getetag")), QStringLiteral("\"e1\""));
        QCOMPARE(r.text(CalDavNs, QStringLiteral("calendar-data")),
                 QStringLiteral("BEGIN:VCALENDAR\nEND:VCALENDAR\n"));
        QVERIFY(!r.prop(DavNs, QStringLiteral("displayname"))); // only found ones count
    }

    void notMultistatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html><body>Login</body></html>");
        QTest::newRow("cut") << QByteArray("<multistatus xmlns='DAV:'><response><href>/a");
        QTest::newRow("dav:error") << fixture(QStringLiteral("radicale-token-refused.xml"));
    }
    void notMultistatus()
    {
        QFETCH(QByteArray, body);
        MultiStatus ms;
        QString why;
        QVERIFY(!parseMultiStatus(body, ms, &why));
        QVERIFY(!why.isEmpty());
    }

    void errorConditionsOfRefusedToken()
    {
        QCOMPARE(errorConditions(fixture(QStringLiteral("radicale-token-refused.xml"))),
                 QStringList{QStringLiteral("valid-sync-token")});
        QVERIFY(errorConditions(fixture(QStringLiteral("xandikos-token-refused.xml"))).isEmpty());
    }

    void deepNestingIsRefused()
    {
        QByteArray body = "<multistatus xmlns='DAV:'>";
        for (int i = 0; i < 200; ++i)
            body += "<a>";
        MultiStatus ms;
        QString why;
        QVERIFY(!parseMultiStatus(body, ms, &why));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://dav.example.org/cal/" << true;
        QTest::newRow("https with a user") << "https://anna@dav.example.org/cal/" << true;
        QTest::newRow("http elsewhere") << "http://dav.example.org/cal/" << false;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:5232/a/" << true;
        QTest::newRow("http to 127.0.0.2") << "http://127.0.0.2:5232/a/" << true;
        QTest::newRow("http to ::1") << "http://[::1]:5232/a/" << true;
        QTest::newRow("http to localhost") << "http://localhost:5232/a/" << true;
        QTest::newRow("http to localhost.example.org") << "http://localhost.example.org/" << false;
        QTest::newRow("http to 10.0.0.1") << "http://10.0.0.1/" << false;
        QTest::newRow("a password in it") << "https://anna:secret@dav.example.org/" << false;
        QTest::newRow("ftp") << "ftp://dav.example.org/" << false;
        QTest::newRow("no host") << "https:///cal/" << false;
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        const QString problem = addressProblem(QUrl(url));
        QCOMPARE(problem.isEmpty(), allowed);
        QVERIFY(!problem.contains(QLatin1String("secret")));
    }

    void memberNames_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<bool>("asIs");
        QTest::newRow("plain") << "20260101T090000-abc@kestrin" << true;
        QTest::newRow("a slash") << "../../other/calendar" << false;
        QTest::newRow("dot first") << ".hidden" << false;
        QTest::newRow("spaces and umlauts") << "Zahnärzt Termin" << false;
        QTest::newRow("question mark") << "a?b=c" << false;
    }
    void memberNames()
    {
        QFETCH(QString, uid);
        QFETCH(bool, asIs);
        const QString name = memberNameForUid(uid);
        QCOMPARE(name == uid + QStringLiteral(".ics"), asIs);
        // Whatever the UID, the member stays in the collection.
        const QUrl collection(QStringLiteral("https://dav.example.org/cal/kestrin/"));
        QVERIFY(collection.resolved(QUrl(name)).path().startsWith(collection.path()));
        QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('?')));
    }
};

QTEST_GUILESS_MAIN(TestDavXml)
#include "tst_davxml.moc"
