// SPDX-License-Identifier: GPL-3.0-or-later
#include "testcodec.h"

#include "sync/syncmerge.h"

#include <QDate>
#include <QTime>

namespace kestrin::sync::test {

namespace {

// Turns the text of a VEVENT into reminder fields and back, one property line at a time. Reading
// unfolds the text and walks it once, sorting each line by its name and by where it stands: in the
// event, in an alarm or outside both. Writing maps each field to a property and makes its line
// from the fields; given a server's copy, it first reads that copy and rewrites just the
// properties whose fields differ. The two directions must agree on names, date formats and
// escaping, so a change to one needs its match in the other.
QList<QByteArray> unfolded(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A leading space or tab makes a line the rest of the one before, and just that one
        // character is dropped: "SUMMARY:Wa" and " ter" give "SUMMARY:Water". With nothing before
        // it, such a line is kept as it is.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !lines.isEmpty())
            lines.last() += line.mid(1);
        else if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Stops at the first ';' or ':', so parameters do not hide the name: "DTSTART;TZID=X:2026" gives
// "DTSTART". Callers compare with upper-case names, whatever the case of the input.
QByteArray nameOf(const QByteArray &line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    return line.left(end).toUpper();
}

QByteArray valueOf(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArray() : line.mid(colon + 1);
}

QString unescaped(const QByteArray &v)
{
    QString out;
    const QString s = QString::fromUtf8(v);
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A backslash takes the next character with it. One at the very end has no partner and is
        // kept.
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar c = s[++i];
            out += (c == QLatin1Char('n') || c == QLatin1Char('N')) ? QLatin1Char('\n') : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The backslash itself is escaped too; otherwise a typed backslash followed by n would come back
// from unescaped() as a line break. "a,b" becomes "a\,b".
QByteArray escaped(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(';') || c == QLatin1Char(','))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

// The 'Z' is literal text in this format, so the time has to be converted first: 10:00 at UTC+1 on
// 2 March 2026 gives 20260302T090000Z.
QByteArray stamp(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// The property a field is written to.
QByteArray propertyOf(const QString &field)
{
    if (field == QLatin1String("Description"))
        return "SUMMARY";
    // Two fields share this property, so a change of either rewrites it whole, and code that
    // gathers properties has to drop duplicates.
    if (field == QLatin1String("StartDate") || field == QLatin1String("AlarmTime"))
        return "DTSTART";
    if (field == QLatin1String("PopupText"))
        return "DESCRIPTION";
    if (field == QLatin1String("Rule"))
        return "RRULE";
    return "X-TEST-" + field.toUpper().toLatin1();
}

// Gives at most one line. An empty list leaves the property out, which is how write() removes one
// whose field was cleared; SUMMARY and DTSTART get a line in any case.
QList<QByteArray> propertyLines(const QByteArray &property, const Fields &f)
{
    if (property == "SUMMARY")
        return {"SUMMARY:" + escaped(f.value(QStringLiteral("Description")))};
    if (property == "DTSTART") {
        // "2026-03-02" and "09:00:00" give DTSTART:20260302T090000, with no zone, as read()
        // expects of a floating time.
        const QDate d = QDate::fromString(f.value(QStringLiteral("StartDate")), Qt::ISODate);
        const QTime t = QTime::fromString(f.value(QStringLiteral("AlarmTime")), Qt::ISODate);
        return {"DTSTART:" + d.toString(QStringLiteral("yyyyMMdd")).toLatin1() + 'T' +
                t.toString(QStringLiteral("HHmmss")).toLatin1()};
    }
    if (property == "DESCRIPTION") {
        const QString v = f.value(QStringLiteral("PopupText"));
        return v.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{"DESCRIPTION:" + escaped(v)};
    }
    if (property == "RRULE") {
        // Not escaped: the ';' and ',' of a rule separate its parts. read() takes it undecoded to
        // match.
        const QString v = f.value(QStringLiteral("Rule"));
        return v.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{"RRULE:" + v.toUtf8()};
    }
    // An upper-case name cannot be turned back into its field's name, so the field that maps to it
    // is searched for.
    for (const QString &name : fieldNames())
        if (propertyOf(name) == property) {
            const QString v = f.value(name);
            return v.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{property + ':' + escaped(v)};
        }
    return {};
}

QList<QByteArray> eventProperties()
{
    QList<QByteArray> props;
    for (const QString &name : fieldNames())
        if (!props.contains(propertyOf(name)))
            props << propertyOf(name);
    return props;
}

QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out;
}

} // namespace

Fields reminderFields(const QString &description)
{
    Fields f;
    // Names that get no value below, such as Rule, are still present, as they are in what read()
    // returns.
    for (const QString &name : fieldNames())
        f.insert(name, QString());
    f.insert(QStringLiteral("Description"), description);
    f.insert(QStringLiteral("AlarmTime"), QStringLiteral("09:00:00"));
    f.insert(QStringLiteral("StartDate"), QStringLiteral("2026-03-02"));
    f.insert(QStringLiteral("Frequency"), QStringLiteral("1"));
    f.insert(QStringLiteral("Forever"), QStringLiteral("1"));
    f.insert(QStringLiteral("UntilDate"), QStringLiteral("2026-03-02"));
    f.insert(QStringLiteral("PopupText"), QStringLiteral("Text of ") + description);
    f.insert(QStringLiteral("DeleteAfterLast"), QStringLiteral("0"));
    f.insert(QStringLiteral("LoopSound"), QStringLiteral("0"));
    f.insert(QStringLiteral("Enabled"), QStringLiteral("1"));
    return f;
}

ReadItem TestCodec::read(const QByteArray &text) const
{
    ReadItem r;
    const QList<QByteArray> lines = unfolded(text);
    int depth = 0;
    bool inEvent = false, seenEvent = false, inAlarm = false;
    // A property missing from the text thus reads as an empty field, not an absent one, when
    // write() compares.
    for (const QString &name : fieldNames())
        r.fields.insert(name, QString());
    // These have no field but do not make an item foreign. DTSTAMP gets as far as this list when
    // LAST-MODIFIED was read before it.
    static const QList<QByteArray> plain = {"UID", "DTSTAMP", "LAST-MODIFIED", "SEQUENCE",
                                            "CREATED"};
    for (const QByteArray &line : lines) {
        const QByteArray name = nameOf(line);
        const QByteArray value = valueOf(line);
        if (name == "BEGIN") {
            ++depth;
            // Just the first VEVENT is read. A later one leaves inEvent false, so its lines are
            // skipped, as are those of a time zone beside the event.
            if (value.toUpper() == "VEVENT" && !seenEvent) {
                inEvent = seenEvent = true;
            } else if (inEvent && value.toUpper() == "VALARM") {
                inAlarm = true;
            } else if (inEvent) {
                r.foreign = true;
            }
            continue;
        }
        if (name == "END") {
            --depth;
            if (value.toUpper() == "VEVENT")
                inEvent = false;
            if (value.toUpper() == "VALARM")
                inAlarm = false;
            continue;
        }
        if (!inEvent)
            continue;
        // Kept apart from the event's lines, or an alarm's DESCRIPTION would replace PopupText.
        if (inAlarm) {
            if (name == "ACKNOWLEDGED") {
                const QDateTime t = QDateTime::fromString(QString::fromLatin1(value),
                                                          QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
                // The quoted 'Z' is matched as a mere letter, so t counts as local time; its date
                // and time are carried over unchanged into a UTC value. Among several alarms the
                // latest time wins.
                QDateTime utc(t.date(), t.time(), Qt::UTC);
                if (!r.acknowledged.isValid() || utc > r.acknowledged)
                    r.acknowledged = utc;
            }
            continue;
        }
        if (name == "UID") {
            r.uid = QString::fromUtf8(value).trimmed();
        } else if (name == "SUMMARY") {
            r.fields.insert(QStringLiteral("Description"), unescaped(value));
        } else if (name == "DESCRIPTION") {
            r.fields.insert(QStringLiteral("PopupText"), unescaped(value));
        } else if (name == "RRULE") {
            r.fields.insert(QStringLiteral("Rule"), QString::fromUtf8(value));
        } else if (name == "DTSTART") {
            // A time tied to a zone or to UTC is not floating, hence foreign. The fields are
            // filled all the same from the first 15 characters, without a final 'Z':
            // 20260302T090000Z gives 09:00:00.
            if (line.contains("TZID") || value.endsWith('Z'))
                r.foreign = true;
            const QDateTime t = QDateTime::fromString(QString::fromLatin1(value.left(15)),
                                                      QStringLiteral("yyyyMMdd'T'HHmmss"));
            r.fields.insert(QStringLiteral("StartDate"), t.date().toString(Qt::ISODate));
            r.fields.insert(QStringLiteral("AlarmTime"), t.time().toString(Qt::ISODate));
        } else if (name == "LAST-MODIFIED" || (name == "DTSTAMP" && !r.modified.isValid())) {
            // LAST-MODIFIED replaces what is there, while DTSTAMP is used just when nothing valid
            // is, so LAST-MODIFIED wins in either order.
            const QDateTime t = QDateTime::fromString(QString::fromLatin1(value),
                                                      QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
            r.modified = QDateTime(t.date(), t.time(), Qt::UTC);
        } else if (name == "X-TEST-UNHELD") {
            // This branch has to come before the general X-TEST- one, which would take the name
            // and find no field for it.
            r.problem = QStringLiteral("it is marked as one a reminder cannot hold");
        } else if (name.startsWith("X-TEST-")) {
            for (const QString &f : fieldNames())
                if (propertyOf(f) == name)
                    r.fields.insert(f, unescaped(value));
        } else if (!plain.contains(name)) {
            r.foreign = true;
        }
    }
    const QString description = descriptionOf(r.fields);
    r.label = description.isEmpty() ? r.uid : description;
    // These come last and replace a problem found on the way. A summary of 64 characters passes,
    // one of 65 does not.
    if (!seenEvent)
        r.problem = QStringLiteral("it holds no event");
    else if (description.size() > 64)
        r.problem = QStringLiteral("its summary is longer than 64 characters");
    return r;
}

// Without a server copy a whole calendar is built. With one, its text is edited: foreign content
// and the UID line pass through, and uid is not used.
QByteArray TestCodec::write(const QString &uid, const Fields &fields, const QDateTime &modified,
                            const QByteArray *serverCopy) const
{
    if (!serverCopy) {
        QList<QByteArray> lines = {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Kestrin tests//EN",
                                   "BEGIN:VEVENT", "UID:" + uid.toUtf8(),
                                   "DTSTAMP:" + stamp(modified), "LAST-MODIFIED:" + stamp(modified)};
        for (const QByteArray &p : eventProperties())
            lines << propertyLines(p, fields);
        lines << "END:VEVENT" << "END:VCALENDAR";
        return joined(lines);
    }
    // The server's copy, with only the properties of changed fields replaced.
    const ReadItem old = read(*serverCopy);
    QList<QByteArray> changed = {"DTSTAMP", "LAST-MODIFIED"};
    for (const QString &f : differingFields(old.fields, fields))
        if (!changed.contains(propertyOf(f)))
            changed << propertyOf(f);
    QList<QByteArray> out;
    bool inEvent = false, written = false;
    // depth counts the open components; eventDepth is the first VEVENT's, -1 until it is met. With
    // VCALENDAR at 1, the event is at 2 and its alarm at 3, so equal depths mean the event's own
    // properties.
    int depth = 0, eventDepth = -1;
    // Properties stand before the event's components: the new ones go in at the first of them.
    const auto writeNew = [&] {
        // Reached at each component of the event and again at its end, which covers an event
        // without components, but the lines may go in just once.
        if (written)
            return;
        written = true;
        out << "DTSTAMP:" + stamp(modified) << "LAST-MODIFIED:" + stamp(modified);
        for (const QByteArray &p : changed)
            if (p != "DTSTAMP" && p != "LAST-MODIFIED")
                out << propertyLines(p, fields);
    };
    for (const QByteArray &line : unfolded(*serverCopy)) {
        const QByteArray name = nameOf(line);
        if (name == "BEGIN") {
            // Tested before depth is raised, while it is still the event's.
            if (inEvent && depth == eventDepth)
                writeNew();
            ++depth;
            if (valueOf(line).toUpper() == "VEVENT" && eventDepth < 0) {
                inEvent = true;
                eventDepth = depth;
            }
        }
        if (name == "END" && inEvent && depth == eventDepth) {
            writeNew();
            inEvent = false;
        }
        if (name == "END")
            --depth;
        // The depth test lets an alarm keep its DESCRIPTION when the event's is replaced.
        if (inEvent && depth == eventDepth && changed.contains(name))
            continue;
        out << line;
    }
    return joined(out);
}

// Leaves each VALARM with one ACKNOWLEDGED, put in before its end after the old ones were dropped.
// LAST-MODIFIED stays as it was.
QByteArray TestCodec::acknowledge(const QByteArray &text, const QDateTime &at) const
{
    QList<QByteArray> out;
    bool inAlarm = false, done = false;
    for (const QByteArray &line : unfolded(text)) {
        const QByteArray name = nameOf(line);
        if (name == "BEGIN" && valueOf(line).toUpper() == "VALARM")
            inAlarm = true;
        if (inAlarm && name == "ACKNOWLEDGED")
            continue;
        if (name == "END" && valueOf(line).toUpper() == "VALARM") {
            out << "ACKNOWLEDGED:" + stamp(at);
            inAlarm = false;
            done = true;
        }
        // The event had no alarm, so one is added to carry the time; done then keeps a later
        // VEVENT from getting another.
        if (name == "END" && valueOf(line).toUpper() == "VEVENT" && !done) {
            out << "BEGIN:VALARM" << "ACTION:DISPLAY" << "TRIGGER:PT0S" << "DESCRIPTION:Reminder"
                << "ACKNOWLEDGED:" + stamp(at) << "END:VALARM";
            done = true;
        }
        out << line;
    }
    return joined(out);
}

// There is no LAST-MODIFIED here, so read() takes the time of the call from DTSTAMP.
QByteArray TestCodec::calendar(const QString &uid, const Fields &fields,
                               const QByteArray &extraLines)
{
    QList<QByteArray> lines = {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Another client//EN",
                               "BEGIN:VEVENT", "UID:" + uid.toUtf8(),
                               "DTSTAMP:" + stamp(QDateTime::currentDateTimeUtc())};
    for (const QByteArray &p : eventProperties())
        lines << propertyLines(p, fields);
    // extraLines goes in unchanged and has to end with a line break, or END:VEVENT would run into
    // its last line.
    QByteArray out = joined(lines) + extraLines;
    out += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    return out;
}

} // namespace kestrin::sync::test
