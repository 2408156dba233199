// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace kestrin {

// iCalendar text (RFC 5545, 3.1): content lines "NAME;PARAM=VALUE:VALUE", folded at 75 octets,
// grouped into BEGIN/END components. Read into views of one unfolded copy of the text, so that a
// side file of 100,000 reminders reads without a copy of every name and value.

// One content line, unfolded. Names compare without regard to case, as RFC 5545 has them.
struct IcalProperty
{
    QByteArrayView name;
    QByteArrayView params; // ";PARAM=VALUE;..." as written, empty when there are none
    QByteArrayView value;  // as written: TEXT values still escaped (see unescapeText)
    QByteArrayView line;   // the whole line, for keeping it as it came

    bool is(QByteArrayView n) const
    {
        return name.size() == n.size() && qstrnicmp(name.data(), n.data(), size_t(n.size())) == 0;
    }
    // The first value of a parameter, quotes taken off; empty when it is not there.
    QByteArray param(QByteArrayView n) const;
    bool hasParam(QByteArrayView n) const;
};

struct IcalComponent
{
    QByteArrayView name;
    std::vector<IcalProperty> properties;
    std::vector<IcalComponent> components;
    // Its lines as they came, BEGIN and END included, unfolded, each followed by '\n' (or CRLF).
    QByteArrayView unfolded;

    bool is(QByteArrayView n) const
    {
        return name.size() == n.size() && qstrnicmp(name.data(), n.data(), size_t(n.size())) == 0;
    }
    // The same lines, each followed by CRLF.
    QByteArray text() const;
    const IcalProperty *property(QByteArrayView n) const;
};

// A whole iCalendar text: its top-level components (normally one VCALENDAR).
class IcalDocument
{
public:
    // Reads text (UTF-8; a byte-order mark is skipped; lines may end in CRLF or LF alone).
    // Fails on a line that is no content line, a BEGIN without its END or an END without its
    // BEGIN, or a component outside any, with the line number in why.
    static std::optional<IcalDocument> parse(QByteArray text, QString *why);

    const std::vector<IcalComponent> &components() const { return m_components; }

private:
    QByteArray m_text; // the text the views point into, unfolded where lines were folded
    std::vector<IcalComponent> m_components;
};

// TEXT values (RFC 5545, 3.3.11): backslash, semicolon, comma and line breaks escaped.
QString unescapeText(QByteArrayView value);
void appendEscapedText(QByteArray &out, const QString &text);

// Writes content lines, folded at 75 octets (never inside a UTF-8 character), CRLF after each.
class IcalWriter
{
public:
    void begin(QByteArrayView component);
    void end(QByteArrayView component);
    // A line whose value is written as given: name (with parameters) and value.
    void property(QByteArrayView name, QByteArrayView value);
    // A TEXT property, escaped.
    void text(QByteArrayView name, const QString &value);
    // A line kept as it came (unfolded), folded again.
    void line(QByteArrayView unfolded);
    // Whole lines, each ending in CRLF, folded again.
    void lines(QByteArrayView text);

    QByteArray &bytes() { return m_out; }
    QByteArray take() { return std::move(m_out); }

private:
    // Ends the line that began at start: folded when longer than 75 octets, then CRLF.
    void finishLine(qsizetype start);

    QByteArray m_out;
};

} // namespace kestrin
