// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/davxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <memory>

namespace kestrin::sync {

// Turns the XML answers of a calendar server into plain structs and builds the XML bodies of the
// requests. On the way in, readDocument finds the root element and readNode fills an XmlNode tree
// by recursion; parseMultiStatus sorts that tree into responses, and errorConditions takes names
// from it. On the way out, each body function gets a writer from startWriter, with the namespaces
// declared, and lets writeEndDocument close what is still open. Lookups hand out pointers into the
// data they search, which last only while that data is left unchanged.
const XmlNode *XmlNode::child(const char16_t *n, const QString &local) const
{
    for (const XmlNode &c : children)
        if (c.is(n, local))
            return &c;
    return nullptr;
}

const XmlNode *XmlNode::find(const char16_t *n, const QString &local) const
{
    // Depth first, in document order: a child is tested before its own descendants, and those
    // before its next sibling.
    for (const XmlNode &c : children) {
        if (c.is(n, local))
            return &c;
        if (const XmlNode *below = c.find(n, local))
            return below;
    }
    return nullptr;
}

// The first attribute of that local name wins whatever its namespace, since readNode keeps none
// for attributes. An absent one gives a null string.
QString XmlNode::attribute(const QString &local) const
{
    for (const auto &[name, value] : attributes)
        if (name == local)
            return value;
    return {};
}

QStringList XmlNode::hrefs() const
{
    QStringList out;
    // Trimmed, since an href laid out on a line of its own would carry the line breaks around it
    // into the path.
    for (const XmlNode &c : children)
        if (c.is(DavNs, QStringLiteral("href")))
            out << c.text.trimmed();
    return out;
}

const XmlNode *DavResponse::prop(const char16_t *ns, const QString &name) const
{
    for (const XmlNode &p : props)
        if (p.is(ns, name))
            return &p;
    return nullptr;
}

QString DavResponse::text(const char16_t *ns, const QString &name) const
{
    const XmlNode *p = prop(ns, name);
    return p ? p->text : QString();
}

namespace {

// Answers are small trees; a limit keeps a hostile server from nesting without end.
constexpr int MaxDepth = 64;

// Expects the reader on a StartElement and leaves it on the matching EndElement, so the parent's
// loop goes on with the next sibling.
bool readNode(QXmlStreamReader &xml, XmlNode &node, int depth)
{
    node.ns = xml.namespaceUri().toString();
    node.name = xml.name().toString();
    for (const QXmlStreamAttribute &a : xml.attributes())
        node.attributes.append({a.name().toString(), a.value().toString()});
    // The root has depth 0, so an element at 64 is still read and one at 65 fails. Raising the
    // error on the reader lets readDocument report it with its line.
    if (depth > MaxDepth) {
        xml.raiseError(QStringLiteral("elements nested too deep"));
        return false;
    }
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The reference stays valid through the recursion, which adds to c.children and not to
            // the vector c lives in.
            XmlNode &c = node.children.emplace_back();
            if (!readNode(xml, c, depth + 1))
                return false;
            break;
        }
        // Text is appended because it can arrive in pieces: a child element between "a" and "c"
        // leaves the text "ac".
        case QXmlStreamReader::Characters:
            // Calendar data comes as text or as CDATA; both are characters here.
            node.text += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            return true;
        default:
            break;
        }
    }
    // The loop ends here only without the EndElement of this node, as with a body cut off or badly
    // formed.
    return !xml.hasError();
}

// Stops at the end of the root element and does not look at what follows. After a failure root may
// hold the part read so far.
bool readDocument(const QByteArray &body, XmlNode &root, QString *why)
{
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (!readNode(xml, root, 0))
                break;
            return true;
        }
    }
    if (why)
        *why = xml.hasError()
                   ? QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber())
                   : QStringLiteral("it is empty");
    return false;
}

void writeProps(QXmlStreamWriter &w, const QList<PropName> &props)
{
    w.writeStartElement(QString::fromUtf16(DavNs), QStringLiteral("prop"));
    for (const PropName &p : props)
        w.writeEmptyElement(QString::fromUtf16(p.ns), QString::fromLatin1(p.name));
    w.writeEndElement();
}

// The caller owns the writer, and out must outlive it, since the writer appends through the
// pointer.
QXmlStreamWriter *startWriter(QByteArray &out)
{
    auto *w = new QXmlStreamWriter(&out);
    w->writeStartDocument();
    // Namespaces written before any element are declared on the root element that follows, so
    // later elements find their prefix by URI.
    w->writeNamespace(QString::fromUtf16(DavNs), QStringLiteral("D"));
    w->writeNamespace(QString::fromUtf16(CalDavNs), QStringLiteral("C"));
    w->writeNamespace(QString::fromUtf16(CalServerNs), QStringLiteral("CS"));
    return w;
}

} // namespace

int statusOfLine(const QString &line)
{
    // "HTTP/1.1 200 OK": the code is the second word.
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    if (words.size() < 2)
        return 0;
    bool ok = false;
    const int code = words.at(1).toInt(&ok);
    // A second word that is no number gives 0, which parseMultiStatus treats like any code outside
    // 200 to 299.
    return ok ? code : 0;
}

bool parseMultiStatus(const QByteArray &body, MultiStatus &out, QString *why)
{
    XmlNode root;
    if (!readDocument(body, root, why))
        return false;
    if (!root.is(DavNs, QStringLiteral("multistatus"))) {
        if (why)
            *why = QStringLiteral("it is a %1, not a multistatus").arg(root.name);
        return false;
    }
    // Reset only once the root has proved to be a multistatus, so a failed call leaves out as it
    // was.
    out = {};
    for (XmlNode &r : root.children) {
        if (r.is(DavNs, QStringLiteral("sync-token"))) {
            out.syncToken = r.text.trimmed();
            continue;
        }
        if (!r.is(DavNs, QStringLiteral("response")))
            continue;
        DavResponse response;
        for (XmlNode &part : r.children) {
            if (part.is(DavNs, QStringLiteral("href")) && response.href.isEmpty()) {
                response.href = part.text.trimmed();
            } else if (part.is(DavNs, QStringLiteral("status"))) {
                response.status = statusOfLine(part.text);
            } else if (part.is(DavNs, QStringLiteral("propstat"))) {
                const XmlNode *status = part.child(DavNs, QStringLiteral("status"));
                // Looked up by hand because child gives a const pointer, and the properties are
                // moved out of this element below.
                XmlNode *prop = nullptr;
                for (XmlNode &p : part.children)
                    if (p.is(DavNs, QStringLiteral("prop")))
                        prop = &p;
                if (!status || !prop)
                    continue;
                // Properties under another code, such as 404 for one the server lacks, are
                // dropped, so prop returns null for them. Several propstats in the 2xx range add
                // to the same list.
                const int code = statusOfLine(status->text);
                if (code >= 200 && code < 300)
                    for (XmlNode &p : prop->children)
                        response.props.push_back(std::move(p));
            }
        }
        out.responses.push_back(std::move(response));
    }
    return true;
}

QStringList errorConditions(const QByteArray &body)
{
    XmlNode root;
    if (!readDocument(body, root, nullptr) || !root.is(DavNs, QStringLiteral("error")))
        return {};
    QStringList out;
    // Only the local name is kept, so conditions of DAV: and of CalDAV come out in one list.
    for (const XmlNode &c : root.children)
        out << c.name;
    return out;
}

QByteArray propfindBody(const QList<PropName> &props)
{
    QByteArray out;
    std::unique_ptr<QXmlStreamWriter> w(startWriter(out));
    w->writeStartElement(QString::fromUtf16(DavNs), QStringLiteral("propfind"));
    writeProps(*w, props);
    w->writeEndDocument();
    return out;
}

QByteArray syncCollectionBody(const QString &token, const QList<PropName> &props)
{
    QByteArray out;
    std::unique_ptr<QXmlStreamWriter> w(startWriter(out));
    const QString dav = QString::fromUtf16(DavNs);
    w->writeStartElement(dav, QStringLiteral("sync-collection"));
    // Written even when token is empty, as the protocol wants the element in the request. Level 1
    // asks for direct members only.
    w->writeTextElement(dav, QStringLiteral("sync-token"), token);
    w->writeTextElement(dav, QStringLiteral("sync-level"), QStringLiteral("1"));
    writeProps(*w, props);
    w->writeEndDocument();
    return out;
}

QByteArray multigetBody(const QStringList &hrefs, const QList<PropName> &props)
{
    QByteArray out;
    std::unique_ptr<QXmlStreamWriter> w(startWriter(out));
    w->writeStartElement(QString::fromUtf16(CalDavNs), QStringLiteral("calendar-multiget"));
    writeProps(*w, props);
    // The hrefs follow the prop element, the order CalDAV lays down.
    for (const QString &href : hrefs)
        w->writeTextElement(QString::fromUtf16(DavNs), QStringLiteral("href"), href);
    w->writeEndDocument();
    return out;
}

QByteArray mkcalendarBody(const QString &displayName)
{
    QByteArray out;
    std::unique_ptr<QXmlStreamWriter> w(startWriter(out));
    const QString dav = QString::fromUtf16(DavNs);
    const QString cal = QString::fromUtf16(CalDavNs);
    w->writeStartElement(cal, QStringLiteral("mkcalendar"));
    w->writeStartElement(dav, QStringLiteral("set"));
    w->writeStartElement(dav, QStringLiteral("prop"));
    w->writeTextElement(dav, QStringLiteral("displayname"), displayName);
    w->writeStartElement(cal, QStringLiteral("supported-calendar-component-set"));
    w->writeEmptyElement(cal, QStringLiteral("comp"));
    // Goes to comp: an element from writeEmptyElement stays open for attributes until the next
    // write.
    w->writeAttribute(QStringLiteral("name"), QStringLiteral("VEVENT"));
    w->writeEndDocument();
    return out;
}

QString normalizedEtag(const QString &etag)
{
    QString e = etag.trimmed();
    // The prefix goes first, as it hides the opening quote: W/"abc" becomes "abc" and then abc,
    // the same as a tag sent bare.
    if (e.startsWith(QLatin1String("W/")))
        e = e.mid(2);
    // The size test keeps a lone quote, which is both start and end, from counting as a pair.
    if (e.size() >= 2 && e.startsWith(QLatin1Char('"')) && e.endsWith(QLatin1Char('"')))
        e = e.mid(1, e.size() - 2);
    return e;
}

} // namespace kestrin::sync
