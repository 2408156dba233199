// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/modelcodec.h"

#include "calendar/eventcodec.h"
#include "calendar/icalendar.h"
#include "calendar/schedule.h"
#include "store/alarminfo.h"
#include "store/datetimevalue.h"
#include "sync/syncmerge.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <optional>

namespace kestrin::sync {

namespace {

// A component as lines that can be taken out and put in: its properties (unfolded lines) and
// its components.
struct Node
{
    // Upper case, from nodeOf, so comparisons with VEVENT, VALARM and the like can be exact.
    QByteArray name;
    QList<QByteArray> props;
    QList<Node> subs;
};

// The name ends at the first semicolon or colon: dtstart;TZID=Europe/Paris:20240131T090000 gives
// DTSTART. Callers must compare with upper-case names.
QByteArray nameOf(const QByteArray &line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    return line.left(end).toUpper();
}

// ATTENDEE;CN="a:b":mailto:x gives mailto:x. A line without a colon outside quotes gives an empty
// value.
QByteArray valueOf(const QByteArray &line)
{
    // The value follows the first colon outside a quoted parameter value.
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return line.mid(i + 1);
    }
    return {};
}

// Properties and components go into two lists, each in its own order. How they were mixed is not
// kept: emitNode writes the properties first.
Node nodeOf(const IcalComponent &c)
{
    Node n;
    n.name = c.name.toByteArray().toUpper();
    for (const IcalProperty &p : c.properties)
        n.props << p.line.toByteArray();
    for (const IcalComponent &s : c.components)
        n.subs << nodeOf(s);
    return n;
}

// Only the first VCALENDAR counts. Text that cannot be parsed, or has none, gives nullopt.
std::optional<Node> calendarOf(const QByteArray &text)
{
    const std::optional<IcalDocument> doc = IcalDocument::parse(text, nullptr);
    if (!doc)
        return std::nullopt;
    for (const IcalComponent &c : doc->components())
        if (c.is("VCALENDAR"))
            return nodeOf(c);
    return std::nullopt;
}

void emitNode(IcalWriter &w, const Node &n)
{
    w.begin(n.name);
    for (const QByteArray &p : n.props)
        w.line(p);
    for (const Node &s : n.subs)
        emitNode(w, s);
    w.end(n.name);
}

QByteArray textOf(const Node &calendar)
{
    IcalWriter w;
    emitNode(w, calendar);
    return w.take();
}

// The event or task a resource is about: the first without RECURRENCE-ID.
Node *mainItem(Node &calendar)
{
    // The pointer leads into calendar.subs, so it holds only while that list is left alone. Null
    // when there is no such item, for example when all are changed occurrences.
    for (Node &s : calendar.subs)
        if (s.name == "VEVENT" || s.name == "VTODO") {
            const bool changedOccurrence =
                std::any_of(s.props.cbegin(), s.props.cend(),
                            [](const QByteArray &p) { return nameOf(p) == "RECURRENCE-ID"; });
            if (!changedOccurrence)
                return &s;
        }
    return nullptr;
}

// An absent property and one without a value both give an empty result.
QByteArray firstValue(const Node &n, const QByteArray &name)
{
    for (const QByteArray &p : n.props)
        if (nameOf(p) == name)
            return valueOf(p).trimmed();
    return {};
}

// Decides which alarms write replaces and acknowledge marks. One with another action, such as
// EMAIL, or with none is left alone by both.
bool isDisplayed(const Node &alarm)
{
    const QByteArray action = firstValue(alarm, "ACTION").toUpper();
    return alarm.name == "VALARM" && (action == "DISPLAY" || action == "AUDIO");
}

QDateTime utcOf(const QByteArray &value)
{
    // Reads the first 16 characters, as in 20240131T093000Z. The Z is required, so a local time or
    // a bare date gives an invalid QDateTime.
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(value.left(16)),
                                              QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // The quoted Z is just a letter to fromString, which gives local time, so date and time are
    // taken over as UTC without conversion.
    return t.isValid() ? QDateTime(t.date(), t.time(), Qt::UTC) : QDateTime();
}

QByteArray utcText(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// reminderFrom reads these back and takes only "1" as true.
QString flag(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Lines that change with every write and say nothing of the reminder.
bool isStamp(const QByteArray &name)
{
    return name == "DTSTAMP" || name == "LAST-MODIFIED" || name == "SEQUENCE" || name == "CREATED";
}

// A relative TRIGGER line with its duration in seconds: servers write the same moment in forms
// of their own (Xandikos stores PT0S as P0D).
QByteArray canonicalTrigger(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return line;
    static const QRegularExpression form(QStringLiteral(
        "^([+-])?P(?:(\\d+)W)?(?:(\\d+)D)?(?:T(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+)S)?)?$"));
    const QRegularExpressionMatch m =
        form.match(QString::fromLatin1(line.mid(colon + 1)).trimmed());
    // An absolute trigger does not match and is compared as it stands.
    if (!m.hasMatch())
        return line;
    // -P1DT2H gives 86400 + 7200 = 93600 and ends as -93600s. Groups that did not match are empty
    // and count as 0.
    const qint64 secs = m.captured(2).toLongLong() * 7 * 86400 +
                        m.captured(3).toLongLong() * 86400 + m.captured(4).toLongLong() * 3600 +
                        m.captured(5).toLongLong() * 60 + m.captured(6).toLongLong();
    const qint64 sign = m.captured(1) == QLatin1String("-") && secs != 0 ? -1 : 1;
    // This form is for comparing only; it is no valid duration and must not be written to a
    // calendar.
    return line.left(colon + 1) + QByteArray::number(sign * secs) + 's';
}

// An alarm as compared: its lines without the dismissal, in an order of their own, since the
// order of a component's properties means nothing (Radicale writes them sorted).
QByteArray alarmKey(const Node &alarm)
{
    // If ACKNOWLEDGED stayed in, dismissing an alarm would be enough to make read call the item
    // foreign.
    QByteArrayList lines;
    for (const QByteArray &p : alarm.props) {
        const QByteArray name = nameOf(p);
        if (name == "TRIGGER")
            lines << canonicalTrigger(p);
        else if (name != "ACKNOWLEDGED")
            lines << p;
    }
    std::sort(lines.begin(), lines.end());
    QByteArray key = alarm.name + '\n' + lines.join('\n') + '\n';
    QByteArrayList subs;
    for (const Node &s : alarm.subs)
        subs << alarmKey(s);
    std::sort(subs.begin(), subs.end());
    return key + subs.join();
}

// Whether writing rendered in place of server would lose a line or a component of it.
bool loses(const Node &server, const Node &rendered)
{
    // The test goes one way: what rendered has beyond the server's copy does not count. Apart from
    // stamps, properties are compared byte for byte, so other parameters or another spelling count
    // as a loss.
    QSet<QByteArray> props;
    for (const QByteArray &p : rendered.props)
        props << p;
    for (const QByteArray &p : server.props)
        if (!isStamp(nameOf(p)) && !props.contains(p))
            return true;
    QSet<QByteArray> subs;
    for (const Node &s : rendered.subs)
        subs << alarmKey(s);
    for (const Node &s : server.subs)
        if (!subs.contains(alarmKey(s)))
            return true;
    return false;
}

// Replaces the properties of an item named in names by those of from, where the first of them
// stood (else before the first X- property, else at the end).
void replaceProps(Node &item, const Node &from, const QList<QByteArray> &names)
{
    // When from has none of the named properties, those of item are just removed, which is how a
    // repeat rule taken away disappears.
    qsizetype at = -1;
    for (qsizetype i = 0; i < item.props.size();) {
        if (names.contains(nameOf(item.props[i]))) {
            if (at < 0)
                at = i;
            // Later matches lie at or behind at, so removing them leaves it right. The index i
            // stays, as the next line has moved into its place.
            item.props.removeAt(i);
        } else {
            ++i;
        }
    }
    if (at < 0)
        at = item.props.size();
    // The position moves on with each insert, so the lines keep the order they have in from.
    for (const QByteArray &p : from.props)
        if (names.contains(nameOf(p)))
            item.props.insert(at++, p);
}

// Call this once per write: each call raises an existing SEQUENCE, so 4 becomes 5, and a value
// that is no number becomes 1. An item without the property gets none.
void stamp(Node &item, const QDateTime &modified)
{
    // A SEQUENCE the item has counts its changes.
    for (QByteArray &p : item.props)
        if (nameOf(p) == "SEQUENCE")
            p = "SEQUENCE:" + QByteArray::number(valueOf(p).trimmed().toInt() + 1);
    // All old ones go first, so the item ends up with one of each however many it had.
    item.props.removeIf([](const QByteArray &p) {
        const QByteArray n = nameOf(p);
        return n == "DTSTAMP" || n == "LAST-MODIFIED";
    });
    // After the UID, where calendar programs put them.
    qsizetype at = 0;
    for (qsizetype i = 0; i < item.props.size(); ++i)
        if (nameOf(item.props[i]) == "UID")
            at = i + 1;
    // Both go in at the same index, so the second lands before the first: UID, DTSTAMP,
    // LAST-MODIFIED. Without a UID they open the list.
    item.props.insert(at, "LAST-MODIFIED:" + utcText(modified));
    item.props.insert(at, "DTSTAMP:" + utcText(modified));
}

// A DATE or DATE-TIME value with its zone, as seconds on its own clock; nullopt when it cannot
// be read.
struct TimeText
{
    QByteArray tzid;
    bool date = false;
    bool utc = false;
    // Counted as if the clock were UTC, so only the difference between two values of the same zone
    // and form has a meaning.
    qint64 secs = 0;
};

std::optional<TimeText> timeOfLine(const QByteArray &line)
{
    TimeText t;
    const QByteArray value = valueOf(line).trimmed();
    // Searched in an upper-case copy but cut from the line itself, so the zone name keeps its
    // case. Both have the same length, so the index fits.
    const qsizetype tz = line.toUpper().indexOf(";TZID=");
    if (tz >= 0) {
        const qsizetype start = tz + 6;
        qsizetype end = start;
        while (end < line.size() && line[end] != ';' && line[end] != ':')
            ++end;
        t.tzid = line.mid(start, end - start);
    }
    // Eight characters are a date, as in 20240131, and count from midnight.
    if (value.size() == 8) {
        const QDate d = QDate::fromString(QString::fromLatin1(value), QStringLiteral("yyyyMMdd"));
        if (!d.isValid())
            return std::nullopt;
        t.date = true;
        t.secs = QDateTime(d, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        return t;
    }
    // The first 15 characters hold date and time, as in 20240131T093000; a Z at the end only sets
    // utc.
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(value.left(15)),
                                               QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!dt.isValid())
        return std::nullopt;
    t.utc = value.endsWith('Z');
    t.secs = QDateTime(dt.date(), dt.time(), Qt::UTC).toSecsSinceEpoch();
    return t;
}

// An end as a length: DTEND in the same form as the start becomes DURATION, which stays true
// whatever the start becomes.
void endAsDuration(Node &item)
{
    // Needs the old DTSTART, so it must run before that line is replaced. Without a DTEND nothing
    // changes, and a DURATION already there stays.
    qsizetype endAt = -1;
    QByteArray start, end;
    for (qsizetype i = 0; i < item.props.size(); ++i) {
        const QByteArray n = nameOf(item.props[i]);
        if (n == "DTSTART")
            start = item.props[i];
        else if (n == "DTEND") {
            end = item.props[i];
            endAt = i;
        }
    }
    if (endAt < 0)
        return;
    const std::optional<TimeText> s = timeOfLine(start), e = timeOfLine(end);
    // The DTEND goes in either case, as it could lie before the new start. A length takes its
    // place only when both ends can be read, share zone and form, and are in order.
    item.props.removeAt(endAt);
    if (!s || !e || s->tzid != e->tzid || s->date != e->date || s->utc != e->utc ||
        e->secs < s->secs)
        return;
    // 09:00 to 10:30 is 5400 seconds and gives DURATION:PT5400S. The dates 20240101 to 20240103
    // are 172800 seconds and give DURATION:P2D, since a start without a time goes with whole days.
    const qint64 secs = e->secs - s->secs;
    item.props.insert(endAt, s->date && secs % 86400 == 0
                                 ? "DURATION:P" + QByteArray::number(secs / 86400) + 'D'
                                 : "DURATION:PT" + QByteArray::number(secs) + 'S');
}

} // namespace

ModelCodec::ModelCodec(CodePage codePage, const LocalZone &zone)
    : m_codePage(codePage), m_zone(zone)
{
}

// Gives the text form in which reminders are compared. reminderFrom reads the same names and
// formats back, so a change here needs the matching change there.
Fields ModelCodec::fieldsOf(const TAlarmInfo &alarm)
{
    Fields f;
    f.insert(QStringLiteral("Description"), alarm.Description);
    f.insert(QStringLiteral("AlarmTime"),
             valueToTime(alarm.AlarmTime).toString(QStringLiteral("HH:mm:ss")));
    f.insert(QStringLiteral("StartDate"), valueToDate(alarm.StartDate).toString(Qt::ISODate));
    f.insert(QStringLiteral("Frequency"), QString::number(alarm.Frequency));
    f.insert(QStringLiteral("Forever"), flag(alarm.Forever));
    f.insert(QStringLiteral("UntilDate"), valueToDate(alarm.UntilDate).toString(Qt::ISODate));
    // These three fields are inserted even when the reminder has no schedule, so the set of names
    // is the same for each reminder.
    QString rule, exceptions, warnings;
    if (const auto &s = alarm.schedule) {
        if (s->rule())
            rule = s->rule()->toString();
        QStringList e, w;
        for (const WallTime &t : s->exceptions())
            e << t.toString();
        for (int m : s->warnings())
            w << QString::number(m);
        exceptions = e.join(QLatin1Char(','));
        warnings = w.join(QLatin1Char(','));
    }
    f.insert(QStringLiteral("Rule"), rule);
    f.insert(QStringLiteral("Exceptions"), exceptions);
    f.insert(QStringLiteral("Warnings"), warnings);
    f.insert(QStringLiteral("PopupText"), alarm.PopupText);
    f.insert(QStringLiteral("SoundFile"), alarm.SoundFile);
    f.insert(QStringLiteral("ExecFile"), alarm.ExecFile);
    f.insert(QStringLiteral("DeleteAfterLast"), flag(alarm.DeleteAfterLast));
    f.insert(QStringLiteral("LoopSound"), flag(alarm.LoopSound));
    f.insert(QStringLiteral("Enabled"), flag(alarm.Enabled));
    return f;
}

LocalItem ModelCodec::localItemOf(const TAlarmInfo &alarm)
{
    return LocalItem{alarm.schedule ? alarm.schedule->uid() : QString(), fieldsOf(alarm)};
}

// The reverse of fieldsOf, with what the fields do not hold passed beside them: uid, stamp and
// kept text. A flag that is missing becomes false.
std::unique_ptr<TAlarmInfo> ModelCodec::reminderFrom(const QString &uid, const Fields &f,
                                                     const QDateTime &stampTime,
                                                     const QByteArray &kept) const
{
    auto a = std::make_unique<TAlarmInfo>();
    const auto value = [&f](const char *name) {
        return f.value(QString::fromLatin1(name));
    };
    a->Description = value("Description");
    a->AlarmTime = timeToValue(QTime::fromString(value("AlarmTime"), QStringLiteral("HH:mm:ss")));
    a->StartDate = dateToValue(QDate::fromString(value("StartDate"), Qt::ISODate));
    a->Frequency = value("Frequency").toInt();
    a->Forever = value("Forever") == QLatin1String("1");
    a->UntilDate = dateToValue(QDate::fromString(value("UntilDate"), Qt::ISODate));
    a->PopupText = value("PopupText");
    a->SoundFile = value("SoundFile");
    a->ExecFile = value("ExecFile");
    a->DeleteAfterLast = value("DeleteAfterLast") == QLatin1String("1");
    a->LoopSound = value("LoopSound") == QLatin1String("1");
    a->Enabled = value("Enabled") == QLatin1String("1");
    Schedule::Parts parts;
    parts.uid = uid;
    // A rule that cannot be parsed is left out, and the reminder is built without one.
    if (!value("Rule").isEmpty())
        if (const auto parsed = RecurrenceRule::parse(value("Rule"), nullptr))
            parts.rule = parsed->rule;
    for (const QString &e : value("Exceptions").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The format has to match what WallTime::toString gives in fieldsOf; an entry in another
        // form is dropped.
        const QDateTime t = QDateTime::fromString(e, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (t.isValid())
            parts.exceptions << WallTime(t.date(), t.time());
    }
    for (const QString &w : value("Warnings").split(QLatin1Char(','), Qt::SkipEmptyParts))
        parts.warnings << w.toInt();
    parts.kept = kept;
    parts.stamp = stampTime.toUTC();
    a->schedule = Schedule::make(std::move(parts));
    return a;
}

// Reads the reminder, then takes the times of change and dismissal from the raw lines, and last
// decides whether the text is foreign. Without a reminder only uid, label, notes and problem are
// filled in.
ReadItem ModelCodec::read(const QByteArray &text) const
{
    ReadItem out;
    // write and reminderOf set the same two options, so the same text is read the same way in all
    // three.
    EventReadOptions options;
    options.codePage = m_codePage;
    options.keepFilesToOpen = true;
    EventRead r = reminderFromCalendar(text, m_zone, options);
    out.uid = r.uid;
    out.label = r.label;
    out.notes = r.notes;
    if (!r.alarm) {
        out.problem = r.problem;
        return out;
    }
    out.fields = fieldsOf(*r.alarm);
    std::optional<Node> calendar = calendarOf(text);
    Node *item = calendar ? mainItem(*calendar) : nullptr;
    if (!item)
        return out;
    const QByteArray modified = firstValue(*item, "LAST-MODIFIED");
    // DTSTAMP stands in when LAST-MODIFIED is absent or empty. If the one chosen is no UTC time,
    // modified is invalid.
    out.modified = utcOf(modified.isEmpty() ? firstValue(*item, "DTSTAMP") : modified);
    // The latest dismissal counts, whatever the action of its alarm, while acknowledge writes only
    // to displayed ones.
    for (const Node &alarm : std::as_const(item->subs))
        if (alarm.name == "VALARM") {
            const QDateTime ack = utcOf(firstValue(alarm, "ACKNOWLEDGED"));
            if (ack.isValid() && (!out.acknowledged.isValid() || ack > out.acknowledged))
                out.acknowledged = ack;
        }
    // Foreign: what Kestrin would write for this reminder leaves something out.
    int items = 0;
    // Changed occurrences count too, so an event with one of them gives 2 and is foreign.
    for (const Node &s : std::as_const(calendar->subs))
        if (s.name == "VEVENT" || s.name == "VTODO")
            ++items;
    // An invalid time can stand here because loses passes over the stamp lines.
    std::optional<Node> rendered = calendarOf(reminderToCalendar(*r.alarm, QDateTime()));
    Node *own = rendered ? mainItem(*rendered) : nullptr;
    // A task is foreign by its name alone, and so is a resource whose rendering gives no item to
    // compare.
    out.foreign = items != 1 || item->name != "VEVENT" || !own || loses(*item, *own);
    return out;
}

// Takes one of three ways. Without a readable server copy the text is made new; a copy that is not
// foreign is made new too, with its kept part; a foreign copy has single properties replaced,
// because rendering it whole would lose lines the model does not know.
QByteArray ModelCodec::write(const QString &uid, const Fields &fields, const QDateTime &modified,
                             const QByteArray *serverCopy) const
{
    // Writes the reminder as text and parses it again, so stamp and replaceProps can work on its
    // lines. Both results are dereferenced at once, so writeEvent must give an item without
    // RECURRENCE-ID.
    const auto render = [&](const QByteArray &kept) {
        const std::unique_ptr<TAlarmInfo> alarm = reminderFrom(uid, fields, modified, kept);
        IcalWriter w;
        beginCalendar(w);
        writeEvent(w, *alarm, *alarm->schedule);
        endCalendar(w);
        std::optional<Node> calendar = calendarOf(w.take());
        stamp(*mainItem(*calendar), modified);
        return std::move(*calendar);
    };
    if (!serverCopy)
        return textOf(render({}));

    const ReadItem server = read(*serverCopy);
    // Parsed apart from read, to have lines that can be changed. item points into copy, so an edit
    // through item shows up in textOf(*copy).
    std::optional<Node> copy = calendarOf(*serverCopy);
    Node *item = copy ? mainItem(*copy) : nullptr;
    QByteArray out;
    if (!server.problem.isEmpty() || !item) {
        out = textOf(render({}));
    } else if (!server.foreign) {
        // Kestrin's own form: written whole, with what the model keeps of the server's copy.
        EventReadOptions options;
        options.codePage = m_codePage;
        options.keepFilesToOpen = true;
        // Read once more because read hands on the fields but not the alarm, whose schedule holds
        // the kept text.
        const EventRead r = reminderFromCalendar(*serverCopy, m_zone, options);
        out =
            textOf(render(r.alarm && r.alarm->schedule ? r.alarm->schedule->kept() : QByteArray()));
    } else {
        // The server's copy, with only the properties of the fields that changed replaced.
        Node rendered = render({});
        // own refers into rendered, which must stay unchanged for the rest of this branch.
        const Node &own = *mainItem(rendered);
        // Compared with what the server's copy says, so a field that is equal on both sides leaves
        // its line as the server wrote it.
        const QStringList changed = differingFields(server.fields, fields);
        // The names must match the keys of fieldsOf letter by letter. A name that does not would
        // leave its line unpatched, and the check at the end would then cause a full rewrite.
        const auto has = [&](std::initializer_list<const char *> names) {
            for (const char *n : names)
                if (changed.contains(QLatin1String(n)))
                    return true;
            return false;
        };
        if (has({"Description"}))
            replaceProps(*item, own, {"SUMMARY"});
        if (has({"PopupText"}))
            replaceProps(*item, own, {"DESCRIPTION"});
        if (has({"SoundFile"}))
            replaceProps(*item, own, {"X-KESTRIN-SOUND"});
        if (has({"ExecFile"}))
            replaceProps(*item, own, {"X-KESTRIN-OPEN"});
        if (has({"LoopSound"}))
            replaceProps(*item, own, {"X-KESTRIN-LOOP-SOUND"});
        if (has({"DeleteAfterLast"}))
            replaceProps(*item, own, {"X-KESTRIN-DELETE-AFTER-LAST"});
        if (has({"Enabled"}))
            replaceProps(*item, own, {"X-KESTRIN-ENABLED"});
        // Replaced as one group, so no line of the old repeat stays beside the new ones.
        if (has({"Rule", "Frequency", "Forever", "UntilDate"}))
            replaceProps(*item, own,
                         {"RRULE", "X-KESTRIN-UNTIL", "X-KESTRIN-FOREVER", "X-KESTRIN-FREQUENCY"});
        if (has({"Exceptions"}))
            replaceProps(*item, own, {"EXDATE"});
        if (has({"StartDate", "AlarmTime", "Warnings"})) {
            // A new time is said in Kestrin's words: its start, and its alarms for the ones
            // shown; the end keeps its length, and the other alarms stay.
            endAsDuration(*item);
            replaceProps(*item, own, {"DTSTART"});
            // The same test picks the alarms to remove and those to add, so a displayed alarm is
            // not doubled and an EMAIL one survives.
            item->subs.removeIf([](const Node &s) { return isDisplayed(s); });
            for (const Node &s : own.subs)
                if (isDisplayed(s))
                    item->subs << s;
        }
        // Runs even when no property was replaced, so the text gets a new time of change.
        stamp(*item, modified);
        out = textOf(*copy);
        // What cannot be said by replacing lines (a time the server's form cannot carry) is
        // written whole rather than wrong.
        if (read(out).fields != fields)
            out = textOf(render({}));
    }
    // The fields say nothing of a dismissal, so alarms made new from them would lose it, and one
    // dismissed on another device could show again. Alarms that still carry an equal or later time
    // stay as they are.
    if (server.acknowledged.isValid())
        out = acknowledge(out, server.acknowledged);
    return out;
}

// A dismissal only moves forward in time. The stamps of the item are not touched, so SEQUENCE and
// LAST-MODIFIED stay as they were.
QByteArray ModelCodec::acknowledge(const QByteArray &text, const QDateTime &at) const
{
    std::optional<Node> calendar = calendarOf(text);
    Node *item = calendar ? mainItem(*calendar) : nullptr;
    if (!item)
        return text;
    bool changed = false;
    for (Node &alarm : item->subs) {
        if (!isDisplayed(alarm))
            continue;
        const QDateTime was = utcOf(firstValue(alarm, "ACKNOWLEDGED"));
        // Equal counts as done. The line holds whole seconds, so 09:30:00 marked again with
        // 09:30:00 changes nothing.
        if (was.isValid() && was >= at)
            continue;
        // Removing the old lines first leaves the alarm with a single ACKNOWLEDGED.
        alarm.props.removeIf([](const QByteArray &p) { return nameOf(p) == "ACKNOWLEDGED"; });
        alarm.props << "ACKNOWLEDGED:" + utcText(at);
        changed = true;
    }
    // Without a change the text comes back byte for byte, not as IcalWriter would lay it out.
    return changed ? textOf(*calendar) : text;
}

namespace {

// Shared by the four journal methods, so uid, description and UTC time are filled in alike. A
// reminder without a schedule gives an empty uid.
JournalEntry entry(JournalEntry::Op op, const TAlarmInfo &alarm, const QDateTime &atUtc)
{
    JournalEntry e;
    e.op = op;
    e.uid = alarm.schedule ? alarm.schedule->uid() : QString();
    e.description = alarm.Description;
    e.at = atUtc.toUTC();
    return e;
}

} // namespace

JournalEntry ModelCodec::added(const TAlarmInfo &alarm, const QDateTime &atUtc)
{
    return entry(JournalEntry::Op::Add, alarm, atUtc);
}

JournalEntry ModelCodec::edited(const TAlarmInfo &before, const TAlarmInfo &after,
                                const QDateTime &atUtc)
{
    // Uid and description are those after the edit. The list of fields is empty when the two
    // reminders differ only in something fieldsOf does not cover, such as the kept text.
    JournalEntry e = entry(JournalEntry::Op::Edit, after, atUtc);
    e.fields = differingFields(fieldsOf(before), fieldsOf(after));
    return e;
}

JournalEntry ModelCodec::removed(const TAlarmInfo &alarm, const QDateTime &atUtc)
{
    return entry(JournalEntry::Op::Remove, alarm, atUtc);
}

JournalEntry ModelCodec::acknowledged(const TAlarmInfo &alarm, const QDateTime &atUtc)
{
    return entry(JournalEntry::Op::Acknowledge, alarm, atUtc);
}

// Null when the text gives no reminder. The reason in r.problem is not passed on, so the caller
// has to test the pointer, which it then owns.
std::unique_ptr<TAlarmInfo> ModelCodec::reminderOf(const LocalChange &change) const
{
    EventReadOptions options;
    options.codePage = m_codePage;
    options.keepFilesToOpen = true;
    EventRead r = reminderFromCalendar(change.text, m_zone, options);
    return std::move(r.alarm);
}

} // namespace kestrin::sync
