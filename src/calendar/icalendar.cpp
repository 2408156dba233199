// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icalendar.h"

#include <QString>
#include <algorithm>
#include <cstring>

namespace kestrin {

namespace {

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && qstrnicmp(a.data(), b.data(), size_t(a.size())) == 0;
}

// Splits a logical line into name, parameters and value; false when it is no content line.
bool splitLine(QByteArrayView line, IcalProperty &out)
{
    const char *p = line.data();
    const char *const end = p + line.size();
    const char *nameEnd = p;
    while (nameEnd < end && *nameEnd != ';' && *nameEnd != ':')
        ++nameEnd;
    if (nameEnd == p || nameEnd == end)
        return false;
    const char *q = nameEnd;
    bool quoted = false;
    while (q < end && (quoted || *q != ':')) {
        if (*q == '"')
            quoted = !quoted;
        ++q;
    }
    if (q == end)
        return false;
    out.name = QByteArrayView(p, nameEnd - p);
    out.params = QByteArrayView(nameEnd, q - nameEnd);
    out.value = QByteArrayView(q + 1, end - q - 1);
    out.line = line;
    return true;
}

} // namespace

bool IcalProperty::hasParam(QByteArrayView n) const
{
    QByteArrayView rest = params;
    while (!rest.isEmpty()) {
        rest = rest.sliced(1); // the ';'
        const qsizetype eq = rest.indexOf('=');
        const QByteArrayView pname = eq < 0 ? rest : rest.first(eq);
        if (sameName(pname, n))
            return true;
        // To the next ';' outside quotes.
        qsizetype i = eq < 0 ? rest.size() : eq;
        bool quoted = false;
        while (i < rest.size() && (quoted || rest[i] != ';')) {
            if (rest[i] == '"')
                quoted = !quoted;
            ++i;
        }
        rest = rest.sliced(i);
    }
    return false;
}

QByteArray IcalProperty::param(QByteArrayView n) const
{
    QByteArrayView rest = params;
    while (!rest.isEmpty()) {
        rest = rest.sliced(1);
        const qsizetype eq = rest.indexOf('=');
        if (eq < 0)
            return {};
        const QByteArrayView pname = rest.first(eq);
        qsizetype i = eq + 1;
        bool quoted = false;
        while (i < rest.size() && (quoted || (rest[i] != ';' && rest[i] != ','))) {
            if (rest[i] == '"')
                quoted = !quoted;
            ++i;
        }
        if (sameName(pname, n)) {
            QByteArrayView v = rest.sliced(eq + 1, i - eq - 1);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.sliced(1, v.size() - 2);
            return v.toByteArray();
        }
        // Past the other values of this parameter.
        while (i < rest.size() && (quoted || rest[i] != ';')) {
            if (rest[i] == '"')
                quoted = !quoted;
            ++i;
        }
        rest = rest.sliced(i);
    }
    return {};
}

QByteArray IcalComponent::text() const
{
    QByteArray out;
    out.reserve(unfolded.size() + unfolded.size() / 16);
    qsizetype at = 0;
    while (at < unfolded.size()) {
        qsizetype nl = unfolded.indexOf('\n', at);
        if (nl < 0)
            nl = unfolded.size();
        qsizetype lineEnd = nl;
        if (lineEnd > at && unfolded[lineEnd - 1] == '\r')
            --lineEnd;
        if (lineEnd > at)
            out.append(unfolded.sliced(at, lineEnd - at)).append("\r\n");
        at = nl + 1;
    }
    return out;
}

const IcalProperty *IcalComponent::property(QByteArrayView n) const
{
    for (const IcalProperty &p : properties)
        if (p.is(n))
            return &p;
    return nullptr;
}

std::optional<IcalDocument> IcalDocument::parse(QByteArray text, QString *why)
{
    IcalDocument doc;
    doc.m_text = std::move(text);
    const auto fail = [why](int line, const QString &what) -> std::optional<IcalDocument> {
        if (why)
            *why = QStringLiteral("line %1: %2").arg(line).arg(what);
        return std::nullopt;
    };

    // Folded lines are joined where they stand: each logical line is moved down over the line
    // breaks and blanks taken out before it, so a file without folds is read without a copy and
    // without a look ahead for folds. What the views point into is written at w, read at p.
    int physical = 0; // physical lines read
    char *w = doc.m_text.data();
    const char *p = w;
    const char *const end = p + doc.m_text.size();
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        p += 3;
        w += 3;
    }
    // The physical line at p: its content (without CR) ends at lineEnd, the next begins at next.
    const char *lineEnd = nullptr;
    const char *next = nullptr;
    bool scanned = false;
    const auto scan = [&] {
        if (scanned)
            return;
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        next = nl ? nl + 1 : end;
        lineEnd = nl ? nl : end;
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        scanned = true;
    };
    const auto advance = [&] {
        p = next;
        scanned = false;
        ++physical;
    };
    const auto moveDown = [&w](const char *from, const char *to) {
        if (w != from)
            std::memmove(w, from, size_t(to - from));
        w += to - from;
    };

    // The components being read, innermost last, each with where its text starts.
    std::vector<IcalComponent> open;
    std::vector<const char *> openedAt;
    while (p < end) {
        scan();
        if (lineEnd == p) {
            advance();
            continue;
        }
        const int number = physical + 1;
        char *const lineStart = w;
        moveDown(p, lineEnd);
        const char *const breakAt = lineEnd;
        const char *const breakEnd = next;
        bool joined = false;
        advance();
        // Lines that begin with a blank continue it; an empty line between them does not end it.
        while (p < end) {
            scan();
            if (lineEnd != p && *p != ' ' && *p != '\t')
                break;
            if (lineEnd != p) {
                moveDown(p + 1, lineEnd);
                joined = true;
            }
            advance();
        }
        const QByteArrayView line(lineStart, w - lineStart);
        // Where nothing was moved the line break stays as it came; otherwise there is room for
        // a '\n' at least, as every join took out a line break and a blank.
        if (!joined && w == breakAt)
            w += breakEnd - breakAt;
        else
            *w++ = '\n';
        const char *const lineNext = w;

        IcalProperty prop;
        if (!splitLine(line, prop))
            return fail(number,
                        QStringLiteral("\"%1\" is no iCalendar line")
                            .arg(QString::fromUtf8(line.first(qMin<qsizetype>(60, line.size())))));
        if (prop.is("BEGIN")) {
            IcalComponent c;
            c.name = prop.value;
            c.properties.reserve(4);
            open.push_back(std::move(c));
            openedAt.push_back(lineStart);
        } else if (prop.is("END")) {
            if (open.empty() || !sameName(open.back().name, prop.value))
                return fail(number, QStringLiteral("END:%1 closes nothing that was begun")
                                        .arg(QString::fromUtf8(prop.value)));
            IcalComponent done = std::move(open.back());
            done.unfolded = QByteArrayView(openedAt.back(), lineNext - openedAt.back());
            open.pop_back();
            openedAt.pop_back();
            if (open.empty())
                doc.m_components.push_back(std::move(done));
            else
                open.back().components.push_back(std::move(done));
        } else {
            if (open.empty())
                return fail(number, QStringLiteral("\"%1\" stands outside any component")
                                        .arg(QString::fromUtf8(
                                            line.first(qMin<qsizetype>(60, line.size())))));
            open.back().properties.push_back(prop);
        }
    }
    if (!open.empty())
        return fail(physical,
                    QStringLiteral("BEGIN:%1 has no END").arg(QString::fromUtf8(open.back().name)));
    return doc;
}

QString unescapeText(QByteArrayView value)
{
    if (!value.contains('\\'))
        return QString::fromUtf8(value);
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            out.append(e == 'n' || e == 'N' ? '\n' : e);
        } else {
            out.append(c);
        }
    }
    return QString::fromUtf8(out);
}

void appendEscapedText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Most texts have nothing to escape.
    const bool plain = std::none_of(utf8.begin(), utf8.end(), [](char c) {
        return c == '\\' || c == ';' || c == ',' || c == '\r' || c == '\n';
    });
    if (plain) {
        out.append(utf8);
        return;
    }
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case ';':
            out.append("\\;");
            break;
        case ',':
            out.append("\\,");
            break;
        case '\r':
            // A CRLF pair is one line break; a lone CR is one too.
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
            out.append("\\n");
            break;
        case '\n':
            out.append("\\n");
            break;
        default:
            out.append(c);
        }
    }
}

void IcalWriter::begin(QByteArrayView component)
{
    m_out.append("BEGIN:").append(component).append("\r\n");
}

void IcalWriter::end(QByteArrayView component)
{
    m_out.append("END:").append(component).append("\r\n");
}

void IcalWriter::finishLine(qsizetype start)
{
    if (m_out.size() - start <= 75) {
        m_out.append("\r\n");
        return;
    }
    const QByteArray whole = m_out.sliced(start);
    m_out.truncate(start);
    line(whole);
}

void IcalWriter::property(QByteArrayView name, QByteArrayView value)
{
    const qsizetype start = m_out.size();
    m_out.append(name).append(':').append(value);
    finishLine(start);
}

void IcalWriter::text(QByteArrayView name, const QString &value)
{
    const qsizetype start = m_out.size();
    m_out.append(name).append(':');
    appendEscapedText(m_out, value);
    finishLine(start);
}

void IcalWriter::line(QByteArrayView unfolded)
{
    // 75 octets on the first line, then a blank and 74 on each of the next; a cut never falls
    // inside a UTF-8 character (whose continuation bytes are 10xxxxxx).
    qsizetype at = 0;
    qsizetype room = 75;
    while (unfolded.size() - at > room) {
        qsizetype cut = at + room;
        while (cut > at && (static_cast<unsigned char>(unfolded[cut]) & 0xC0) == 0x80)
            --cut;
        // Bytes that are no UTF-8 (a damaged file's kept line) may run on with no character
        // start: cut them where the line is full.
        if (cut == at)
            cut = at + room;
        m_out.append(unfolded.sliced(at, cut - at)).append("\r\n ");
        at = cut;
        room = 74;
    }
    m_out.append(unfolded.sliced(at)).append("\r\n");
}

void IcalWriter::lines(QByteArrayView text)
{
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf("\r\n", at);
        if (end < 0)
            end = text.size();
        if (end > at)
            line(text.sliced(at, end - at));
        at = end + 2;
    }
}

} // namespace kestrin
