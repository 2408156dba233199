// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace kestrin::sync {

// The XML of WebDAV (RFC 4918), CalDAV (RFC 4791) and collection sync (RFC 6578): the request
// bodies Kestrin sends and the multistatus answers it reads. Elements are matched by namespace
// and local name, never by prefix: servers write "D:", "d:", "ns0:" or no prefix at all.

inline constexpr char16_t DavNs[] = u"DAV:";
inline constexpr char16_t CalDavNs[] = u"urn:ietf:params:xml:ns:caldav";
inline constexpr char16_t CalServerNs[] = u"http://calendarserver.org/ns/";

// One element of an answer, with its text (for a leaf) and its children.
struct XmlNode
{
    QString ns;
    QString name;
    QString text;
    QList<QPair<QString, QString>> attributes; // local name, value
    std::vector<XmlNode> children;

    bool is(const char16_t *n, const QString &local) const { return ns == n && name == local; }
    const XmlNode *child(const char16_t *n, const QString &local) const;
    // The first element of that name anywhere below this one.
    const XmlNode *find(const char16_t *n, const QString &local) const;
    QString attribute(const QString &local) const;
    // The texts of the DAV:href elements directly below.
    QStringList hrefs() const;
};

// One DAV:response of a multistatus: its href, the status of the response as a whole (a member
// removed since a sync token, an href a multiget did not find; 0 when the response has
// propstats instead), and the properties found (status 200), by namespace and name.
struct DavResponse
{
    QString href;
    int status = 0;
    std::vector<XmlNode> props;

    const XmlNode *prop(const char16_t *ns, const QString &name) const;
    QString text(const char16_t *ns, const QString &name) const;
};

struct MultiStatus
{
    std::vector<DavResponse> responses;
    QString syncToken; // DAV:sync-token of a sync-collection answer
};

// Reads a multistatus body. False with the reason when it is no XML or no multistatus.
bool parseMultiStatus(const QByteArray &body, MultiStatus &out, QString *why);

// The names of the preconditions a DAV:error body names ("valid-sync-token", ...), empty for
// any other body.
QStringList errorConditions(const QByteArray &body);

// The status code of "HTTP/1.1 404 Not Found"; 0 when it cannot be read.
int statusOfLine(const QString &line);

// A property to ask for: namespace and local name.
struct PropName
{
    const char16_t *ns;
    const char *name;
};

QByteArray propfindBody(const QList<PropName> &props);
// A sync-collection REPORT: token empty for the first sync; the properties to send for each
// member changed.
QByteArray syncCollectionBody(const QString &token, const QList<PropName> &props);
QByteArray multigetBody(const QStringList &hrefs, const QList<PropName> &props);
// MKCALENDAR of a calendar for events, named displayName.
QByteArray mkcalendarBody(const QString &displayName);

// ETags compare as the server gave them; some servers send them without their quotes in one
// place and with them in another.
QString normalizedEtag(const QString &etag);

} // namespace kestrin::sync
