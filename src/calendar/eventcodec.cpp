// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/eventcodec.h"

#include "calendar/occurrences.h"
#include "calendar/projection.h"
#include "calendar/schedule.h"
#include "store/alarminfo.h"

#include <QHash>
#include <QTimeZone>
#include <QUrl>
#include <libical/ical.h>
#include <map>
#include <optional>

namespace kestrin {

namespace {

// Turns iCalendar items into reminders and reminders back into iCalendar text. For reading,
// readEvents builds one Zones and one ItemReader per calendar and gets from each VEVENT or VTODO
// an EventRead with either a finished alarm or a problem text. The reader first settles the
// reminder's time and its distance from the local clock, and then moves the rule, its end and the
// exceptions by these. For writing, writeEvent goes between beginCalendar and endCalendar and puts
// out local times without a zone. Lines the reader does not interpret travel as text in the
// schedule's kept part and are written back from there.
constexpr qint64 SecsPerDay = 86400;
// 366 days are 527040 minutes. A warning of exactly that length still passes, as the reader
// refuses only what is greater.
constexpr int MaxWarningMinutes = 366 * 24 * 60;

// ---- values

struct TimeValue
{
    // The kind decides which clock the wall time is read on: Date and Floating use the local zone,
    // Utc and Zoned their own (see Zones::frameOf).
    enum Kind
    {
        Date,
        Floating,
        Utc,
        Zoned,
    };
    Kind kind = Floating;
    WallTime wall; // in its own zone (UTC for Utc); midnight for a date
    // Filled for Zoned only. A TZID beside a date or a value ending in Z is dropped by readTime.
    QByteArray tzid;
};

// The number in n characters from at, or -1 if one of them is no digit. The length is not checked
// here: the caller must know that v reaches to at + n.
int digits(QByteArrayView v, qsizetype at, int n)
{
    int out = 0;
    for (int i = 0; i < n; ++i) {
        const char c = v[at + i];
        if (c < '0' || c > '9')
            return -1;
        out = out * 10 + (c - '0');
    }
    return out;
}

// Takes two shapes, told apart by length: "20260601" (8 characters) and "20260601T093000" (15, or
// 16 with a Z). The -1 that digits gives for a bad month, day, hour, minute or second makes QDate
// or QTime invalid, so the validity checks catch those as well.
std::optional<TimeValue> readTime(QByteArrayView value, const QByteArray &tzid)
{
    value = value.trimmed();
    TimeValue t;
    if (value.size() < 8)
        return std::nullopt;
    // A year that is no four digits is no date, and not the year -1 that QDate would make of it.
    const int year = digits(value, 0, 4);
    const QDate date(year, digits(value, 4, 2), digits(value, 6, 2));
    if (year < 1 || !date.isValid())
        return std::nullopt;
    if (value.size() == 8) {
        t.kind = TimeValue::Date;
        t.wall = WallTime(date, QTime(0, 0));
        return t;
    }
    const bool utc = value.size() == 16 && (value[15] == 'Z' || value[15] == 'z');
    if ((value.size() != 15 && !utc) || (value[8] != 'T' && value[8] != 't'))
        return std::nullopt;
    const int h = digits(value, 9, 2);
    const int m = digits(value, 11, 2);
    int s = digits(value, 13, 2);
    // QTime takes seconds up to 59 only, so without this a value ending in 60 would be refused.
    if (s == 60)
        s = 59; // a leap second
    const QTime time(h, m, s);
    if (!time.isValid())
        return std::nullopt;
    t.wall = WallTime(date, time);
    // A trailing Z wins over a TZID. Without either, the time is floating.
    t.kind = utc ? TimeValue::Utc : tzid.isEmpty() ? TimeValue::Floating : TimeValue::Zoned;
    if (t.kind == TimeValue::Zoned)
        t.tzid = tzid;
    return t;
}

// A DURATION value ("-PT15M", "P1DT2H", "P2W") in seconds.
std::optional<qint64> readDuration(QByteArrayView v)
{
    // Adds up each number times its unit. "P1DT2H" gives 86400 at D, turns to time units at T and
    // adds 7200 at H, 93600 in all. The sign applies to the whole sum.
    v = v.trimmed();
    qint64 sign = 1;
    if (!v.isEmpty() && (v.front() == '+' || v.front() == '-')) {
        sign = v.front() == '-' ? -1 : 1;
        v = v.sliced(1);
    }
    if (v.isEmpty() || (v.front() != 'P' && v.front() != 'p'))
        return std::nullopt;
    qint64 total = 0;
    // -1 means that no digit has been read since the last unit, which keeps the 0 of "PT0S" apart
    // from a missing number.
    qint64 number = -1;
    bool inTime = false;
    bool any = false;
    for (qsizetype i = 1; i < v.size(); ++i) {
        const char c = v[i];
        if (c >= '0' && c <= '9') {
            number = (number < 0 ? 0 : number) * 10 + (c - '0');
            // Checked after every digit, so number cannot grow out of range, and its product with
            // the longest unit, 604800 seconds, stays well within qint64.
            if (number > 1000000000)
                return std::nullopt;
            continue;
        }
        // Clearing this bit turns a lower-case ASCII letter into its capital.
        const char u = char(c & ~0x20);
        if (u == 'T') {
            inTime = true;
            continue;
        }
        if (number < 0)
            return std::nullopt;
        // M counts only after the T, as minutes. "P1M" is refused, since a month has no fixed
        // number of seconds.
        qint64 unit = 0;
        if (u == 'W' && !inTime)
            unit = 7 * SecsPerDay;
        else if (u == 'D' && !inTime)
            unit = SecsPerDay;
        else if (u == 'H' && inTime)
            unit = 3600;
        else if (u == 'M' && inTime)
            unit = 60;
        else if (u == 'S' && inTime)
            unit = 1;
        else
            return std::nullopt;
        total += number * unit;
        number = -1;
        any = true;
    }
    // Refuses a bare "P" or "PT", and digits left without a unit, as in "PT15".
    if (!any || number >= 0)
        return std::nullopt;
    return sign * total;
}

// "20260601T093000": written by hand, as a save writes several per reminder and the formatter
// is slow.
QByteArray dateTimeText(const WallTime &w)
{
    int y = 0, m = 0, d = 0;
    w.date().getDate(&y, &m, &d);
    const int s = w.secsOfDay();
    char text[15];
    // Fills the field from its right end and pads with zeros: put(4, 6, 2) writes "06" at places 4
    // and 5. Digits beyond the width are lost.
    const auto put = [&text](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, y, 4);
    put(4, m, 2);
    put(6, d, 2);
    text[8] = 'T';
    put(9, s / 3600, 2);
    put(11, s / 60 % 60, 2);
    put(13, s % 60, 2);
    // The length must be given, as text has no closing zero byte.
    return QByteArray(text, 15);
}

QByteArray dateText(const QDate &date)
{
    return dateTimeText(WallTime(date, QTime(0, 0))).first(8);
}

// Uses whole minutes where it can and seconds otherwise, never hours or days: 5400 becomes
// "PT90M", -900 "-PT15M" and 90 "PT90S". readDuration reads all of these back to the same number.
QByteArray durationText(qint64 secs)
{
    // The sign has to be taken before qAbs removes it.
    QByteArray out = secs < 0 ? "-P" : "P";
    secs = qAbs(secs);
    if (secs == 0)
        return "PT0S";
    if (secs % 60 == 0)
        return out + "T" + QByteArray::number(secs / 60) + "M";
    return out + "T" + QByteArray::number(secs) + "S";
}

// A missing property and an unreadable one both give nothing, so each caller chooses its own
// default with value_or.
std::optional<bool> readBoolean(const IcalProperty *p)
{
    if (!p)
        return std::nullopt;
    const QByteArrayView v = p->value.trimmed();
    if (v.compare("TRUE", Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare("FALSE", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// Takes null and gives an empty text for it, so the result of a property lookup can be passed in
// untested.
QString textOf(const IcalProperty *p)
{
    return p ? unescapeText(p->value) : QString();
}

// Picks the largest unit that divides evenly: 2880 gives "2 days", 120 "2 hours", but 90 stays "90
// minutes".
QString minutesText(qint64 minutes)
{
    if (minutes % (24 * 60) == 0)
        return minutes == 24 * 60 ? QStringLiteral("1 day")
                                  : QStringLiteral("%1 days").arg(minutes / (24 * 60));
    if (minutes % 60 == 0)
        return minutes == 60 ? QStringLiteral("1 hour")
                             : QStringLiteral("%1 hours").arg(minutes / 60);
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

// ---- time zones

// Where a time given with a TZID, in UTC or floating is on the clock: the local zone (floating
// and dates), UTC, a zone Qt knows by name, or one the calendar defines itself (through libical).
struct Frame
{
    // Exactly one of qt and ical is set, and qt is tried first. Both point to zones that the Zones
    // object holds or refers to, so a Frame must not outlive it.
    const LocalZone *qt = nullptr;
    icaltimezone *ical = nullptr;
    // For a zone given by TZID this is the TZID as the file has it, not the name it was resolved
    // to. It is also part of the key in m_differences.
    QByteArray name;
    // True only for the frame of floating times and dates. A TZID that names this computer's own
    // zone still gets false and takes the longer way through difference().
    bool isLocal = false;
};

class Zones
{
public:
    // Keeps pointers into calendar and a reference to local, so both must outlive this object. If
    // two VTIMEZONEs share a TZID, the later one replaces the earlier.
    Zones(const IcalComponent &calendar, const LocalZone &local) : m_local(local)
    {
        for (const IcalComponent &c : calendar.components)
            if (c.is("VTIMEZONE"))
                if (const IcalProperty *id = c.property("TZID"))
                    m_defined.insert(id->value.trimmed().toByteArray(), &c);
    }
    // The 1 frees the zone structure along with its contents, the VTIMEZONE component among them.
    ~Zones()
    {
        for (auto &[name, zone] : m_ical)
            icaltimezone_free(zone, 1);
    }
    // A copy would hold the same libical pointers and free them a second time.
    Zones(const Zones &) = delete;
    Zones &operator=(const Zones &) = delete;

    Frame localFrame() const { return Frame{&m_local, nullptr, "local", true}; }

    // Nothing comes back only for a TZID that no way of resolving it could place.
    std::optional<Frame> frameOf(const TimeValue &t)
    {
        switch (t.kind) {
        case TimeValue::Date:
        case TimeValue::Floating:
            return localFrame();
        case TimeValue::Utc:
            return Frame{&m_utc, nullptr, "UTC", false};
        case TimeValue::Zoned:
            return named(t.tzid);
        }
        return std::nullopt;
    }

    // Seconds since the epoch in UTC for a clock reading in f. LocalZone counts in milliseconds,
    // hence the division. For a libical zone the reading is first counted as if it were UTC and
    // the offset then taken off: 09:30 at an offset of 7200 is 07:30 UTC.
    qint64 toInstant(const Frame &f, const WallTime &w) const
    {
        if (f.qt)
            return f.qt->toInstant(w) / 1000;
        icaltimetype tt = icaltime_null_time();
        const QDate d = w.date();
        const QTime t = w.time();
        tt.year = d.year();
        tt.month = d.month();
        tt.day = d.day();
        tt.hour = t.hour();
        tt.minute = t.minute();
        tt.second = t.second();
        return w.secs() - icaltimezone_get_utc_offset(f.ical, &tt, nullptr);
    }

    // The reverse of toInstant, from UTC seconds to the clock reading in f.
    WallTime toWall(const Frame &f, qint64 secs) const
    {
        if (f.qt)
            return f.qt->toWall(secs * 1000);
        return WallTime::fromSecs(secs + icalOffset(f.ical, secs));
    }

    // The local clock's lead on the frame's, if it is the same over three years from fromSecs.
    std::optional<int> difference(const Frame &f, qint64 fromSecs)
    {
        // Samples both clocks once a day and gives up at the first day on which their distance
        // changes. Berlin and London change at the same instant, so Berlin leads by 3600 all year.
        // Berlin and New York change weeks apart, so the lead goes from 21600 to 18000 and the
        // result is nothing.
        if (f.isLocal)
            return 0;
        // Starts within the same block of 30 days share one result, so that a calendar with many
        // events does not repeat the walk for each.
        const QByteArray key = f.name + '@' + QByteArray::number(fromSecs / (30 * SecsPerDay));
        const auto known = m_differences.find(key);
        if (known != m_differences.end())
            return known->second;
        // Empty until the first sample. Left empty at the end, it means that the distance varies,
        // and that is remembered too.
        std::optional<int> d;
        for (qint64 day = 0; day <= 3 * 366; ++day) {
            const qint64 t = fromSecs + day * SecsPerDay;
            const int here = int(m_local.toWall(t * 1000).secs() - t);
            const int there = int(toWall(f, t).secs() - t);
            if (!d)
                d = here - there;
            else if (*d != here - there) {
                d.reset();
                break;
            }
        }
        m_differences[key] = d;
        return d;
    }

private:
    // Looks the offset up by UTC instant. toInstant needs the other libical call, which looks it
    // up by local reading.
    static int icalOffset(icaltimezone *zone, qint64 utcSecs)
    {
        icaltimetype utc =
            icaltime_from_timet_with_zone(time_t(utcSecs), 0, icaltimezone_get_utc_timezone());
        return icaltimezone_get_utc_offset_of_utc_time(zone, &utc, nullptr);
    }

    // Each id gets one LocalZone, made on first use. It lives on the heap and is never replaced,
    // so pointers handed out in Frames stay valid as the map grows.
    const LocalZone *qtZone(const QByteArray &id)
    {
        auto &slot = m_qt[id];
        if (!slot)
            slot = std::make_unique<LocalZone>(QTimeZone(id));
        return slot.get();
    }

    // A TZID as calendar programs write them: an IANA name ("Europe/Berlin"), a Windows name
    // ("W. Europe Standard Time"), a name with a prefix ("/mozilla.org/20050126_1/Europe/Berlin"),
    // or the calendar's own VTIMEZONE (whose X-LIC-LOCATION may name the IANA zone).
    std::optional<Frame> named(const QByteArray &tzid)
    {
        // A TZID that could not be resolved is remembered as well, so the search below runs once
        // for each TZID.
        const auto known = m_frames.find(tzid);
        if (known != m_frames.end())
            return known->second;
        std::optional<Frame> f;
        // Sets f only if Qt has the zone. The calls below are chained with &&, so the first hit
        // ends the search.
        const auto byName = [&](const QByteArray &id) -> bool {
            if (id.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id))
                return false;
            f = Frame{qtZone(id), nullptr, tzid, false};
            return true;
        };
        // "/mozilla.org/20050126_1/Europe/Berlin" splits into five parts, the first one empty. The
        // last three are no zone name, but the last two are "Europe/Berlin". Three are tried first
        // for names such as "America/Argentina/Buenos_Aires".
        const QList<QByteArray> parts = tzid.split('/');
        const IcalComponent *defined = m_defined.value(tzid);
        const IcalProperty *location = defined ? defined->property("X-LIC-LOCATION") : nullptr;
        // The order is that of preference: names Qt knows come before the calendar's own
        // definition. The block is entered only if every name failed and there is a VTIMEZONE to
        // fall back on.
        if (!byName(tzid) && !byName(QTimeZone::windowsIdToDefaultIanaId(tzid)) &&
            !(location && byName(location->value.trimmed().toByteArray())) &&
            !(parts.size() > 3 && byName(parts.mid(parts.size() - 3).join('/'))) &&
            !(parts.size() > 2 && byName(parts.mid(parts.size() - 2).join('/'))) && defined) {
            const QByteArray text = defined->text();
            icalcomponent *vtz = icalparser_parse_string(text.constData());
            if (vtz && icalcomponent_isa(vtz) == ICAL_VTIMEZONE_COMPONENT) {
                icaltimezone *zone = icaltimezone_new();
                // On success the zone takes over vtz, so it is not freed here. Both go when the
                // destructor walks m_ical.
                if (icaltimezone_set_component(zone, vtz)) {
                    m_ical[tzid] = zone;
                    f = Frame{nullptr, zone, tzid, false};
                } else {
                    icaltimezone_free(zone, 1);
                }
            } else if (vtz) {
                // The text parsed to some other component. No zone has taken it over, so it is
                // freed at once.
                icalcomponent_free(vtz);
            }
        }
        m_frames[tzid] = f;
        return f;
    }

    const LocalZone &m_local;
    LocalZone m_utc{QTimeZone::utc()};
    QHash<QByteArray, const IcalComponent *> m_defined;
    std::map<QByteArray, std::unique_ptr<LocalZone>> m_qt;
    // Owned: the destructor frees these. The Frames in m_frames only point to them.
    std::map<QByteArray, icaltimezone *> m_ical;
    std::map<QByteArray, std::optional<Frame>> m_frames;
    // An empty value means that the distance was looked for and found to vary. A key that is not
    // there means that nobody has asked yet.
    std::map<QByteArray, std::optional<int>> m_differences;
};

// ---- rules moved in time

// The rule whose occurrences are those of rule from anchor, each moved by secs: the times of
// the day move (and must stay within their day, and still be every hour of BYHOUR with every
// minute of BYMINUTE); a move to another day is possible only where the days do not depend on
// the date (DAILY and WEEKLY without BYxxx days, MONTHLY and YEARLY without them within one
// month and on days every month has). Nothing when the moved occurrences need another rule.
std::optional<RecurrenceRule> moved(const RecurrenceRule &rule, const WallTime &anchor, qint64 secs)
{
    if (secs == 0)
        return rule;
    const WallTime to = anchor.addSecs(secs);
    const bool timeParts = !rule.byHour.isEmpty() || !rule.byMinute.isEmpty();
    // The move crosses midnight. A weekly rule from Monday 23:30, moved by an hour, starts on
    // Tuesday 00:30 and needs no change, as it takes its weekday from the anchor. With BYDAY=MO it
    // would still name Monday, so it is refused.
    if (to.date() != anchor.date()) {
        if (timeParts || !rule.byDay.isEmpty() || !rule.byMonthDay.isEmpty() ||
            !rule.byMonth.isEmpty())
            return std::nullopt;
        if (rule.frequency == RecurrenceRule::Monthly || rule.frequency == RecurrenceRule::Yearly) {
            const QDate a = anchor.date();
            const QDate b = to.date();
            // Day 29 and later are missing from some months, where the rule would skip an
            // occurrence that the unmoved rule has, or the other way round.
            if (a.month() != b.month() || a.day() > 28 || b.day() > 28)
                return std::nullopt;
        }
        return rule;
    }
    // Without BYHOUR and BYMINUTE the rule takes its time of day from the anchor, which the caller
    // moves itself.
    if (!timeParts)
        return rule;
    const int anchorSecs = anchor.secsOfDay();
    // A missing BYHOUR or BYMINUTE stands for the anchor's own hour or minute. It is written out
    // here, as the moved rule gets both lists.
    const QList<int> hours = rule.byHour.isEmpty() ? QList<int>{anchorSecs / 3600} : rule.byHour;
    const QList<int> minutes =
        rule.byMinute.isEmpty() ? QList<int>{anchorSecs / 60 % 60} : rule.byMinute;
    QList<int> newHours, newMinutes;
    int count = 0;
    for (int h : hours)
        for (int m : minutes) {
            const qint64 t = h * 3600 + m * 60 + anchorSecs % 60 + secs;
            // Checked for each time, as one may leave the day even though the anchor stays within
            // it.
            if (t < 0 || t >= SecsPerDay)
                return std::nullopt;
            const int nh = int(t / 3600), nm = int(t / 60 % 60);
            if (!newHours.contains(nh))
                newHours << nh;
            if (!newMinutes.contains(nm))
                newMinutes << nm;
            ++count;
        }
    // The two lists stand for every hour with every minute, so they must give no more times than
    // were moved. Hours 9 and 17 at minute 0, moved by -900, give 8 and 16 with 45: 2 times 1 is
    // 2, which fits. Hour 9 at minutes 0 and 30 gives 08:45 and 09:15, so hours 8, 9 with minutes
    // 45, 15 would make 4 times out of 2.
    if (newHours.size() * newMinutes.size() != count)
        return std::nullopt;
    std::sort(newHours.begin(), newHours.end());
    std::sort(newMinutes.begin(), newMinutes.end());
    RecurrenceRule out = rule;
    out.byHour = newHours;
    out.byMinute = newMinutes;
    return out;
}

// ---- reading one item

struct Alarm
{
    qint64 offset = 0; // seconds from the start (VEVENT) or the due time (VTODO)
    const IcalComponent *component = nullptr;
};

// The properties of an event or task that Kestrin reads, found in one pass over them; the
// others are kept as they came.
struct Known
{
    // Null where the item lacks the property. These point into the component that indexed() was
    // given and are valid as long as it is.
    const IcalProperty *uid = nullptr, *summary = nullptr, *description = nullptr,
                       *dtstart = nullptr, *dtend = nullptr, *duration = nullptr, *due = nullptr,
                       *rrule = nullptr, *rdate = nullptr, *exrule = nullptr, *status = nullptr,
                       *completed = nullptr, *dtstamp = nullptr, *sound = nullptr, *open = nullptr,
                       *loop = nullptr, *deleteAfterLast = nullptr, *enabled = nullptr,
                       *until = nullptr, *endless = nullptr, *frequency = nullptr;
    // rrule holds the first RRULE only. The count lets the reader refuse an item with more.
    int rrules = 0;
    std::vector<const IcalProperty *> exdates;
    // The lines to be written back, each ended with CRLF. writeEvent puts them out unchanged.
    QByteArray kept;
};

// Sorts each property once: into its field, into exdates, into kept, or away. For a property it
// reads, the table says whether the line is kept too. One it does not know is kept, apart from the
// cases at the end of the loop.
Known indexed(const IcalComponent &c, bool todo)
{
    struct Slot
    {
        QByteArrayView name; // from a literal: its length is known without counting
        // A pointer to member, so that one loop can fill whichever field the slot names.
        const IcalProperty *Known::*member;
        bool kept; // read, and kept all the same
    };
    static const Slot table[] = {
        {"UID", &Known::uid, false},
        {"SUMMARY", &Known::summary, false},
        {"DESCRIPTION", &Known::description, false},
        {"DTSTART", &Known::dtstart, false},
        {"DTEND", &Known::dtend, false},
        {"DURATION", &Known::duration, false},
        {"DUE", &Known::due, false},
        {"RRULE", &Known::rrule, false},
        {"RDATE", &Known::rdate, false},
        {"EXRULE", &Known::exrule, false},
        {"STATUS", &Known::status, true},
        {"COMPLETED", &Known::completed, false},
        {"DTSTAMP", &Known::dtstamp, false},
        {"X-KESTRIN-SOUND", &Known::sound, false},
        {"X-KESTRIN-OPEN", &Known::open, false},
        {"X-KESTRIN-LOOP-SOUND", &Known::loop, false},
        {"X-KESTRIN-DELETE-AFTER-LAST", &Known::deleteAfterLast, false},
        {"X-KESTRIN-ENABLED", &Known::enabled, false},
        {"X-KESTRIN-UNTIL", &Known::until, false},
        {"X-KESTRIN-FOREVER", &Known::endless, false},
        {"X-KESTRIN-FREQUENCY", &Known::frequency, false},
    };
    Known k;
    for (const IcalProperty &p : c.properties) {
        bool keep = true;
        if (p.is("EXDATE")) {
            k.exdates.push_back(&p);
            keep = false;
        } else if (p.is("RECURRENCE-ID")) {
            keep = false;
        } else {
            // Most names differ from a slot's in their length or their first letter.
            const char first = char(p.name.front() & ~0x20);
            for (const Slot &slot : table) {
                if (slot.name.size() != p.name.size() || slot.name.front() != first ||
                    !p.is(slot.name))
                    continue;
                // The first of several properties with one name counts. Later ones are not read,
                // and unless the slot says otherwise they are not kept either.
                if (!(k.*slot.member))
                    k.*slot.member = &p;
                if (slot.member == &Known::rrule)
                    ++k.rrules;
                keep = slot.kept;
                break;
            }
            // Other X-KESTRIN- properties are a later version's: not kept, as it will write them.
            if (keep && p.name.size() > 10 && qstrnicmp(p.name.data(), "X-KESTRIN-", 10) == 0)
                keep = false;
            // What only a task has would make the event it becomes invalid.
            if (todo && (p.is("STATUS") || p.is("PERCENT-COMPLETE")))
                keep = false;
        }
        if (keep)
            k.kept.append(p.line).append("\r\n");
    }
    return k;
}

class ItemReader
{
public:
    // Holds references to all three, so they must outlive the reader. The rule memory goes on from
    // one item to the next, which is why a calendar is read with a single reader.
    ItemReader(Zones &zones, const LocalZone &local, const EventReadOptions &options)
        : m_zones(zones), m_local(local), m_options(options)
    {
    }

    EventRead read(const IcalComponent &c, const std::vector<const IcalComponent *> &changes);

private:
    // UTC seconds for a time value, or nothing if its zone is not known.
    std::optional<qint64> instantOf(const TimeValue &t)
    {
        const std::optional<Frame> f = m_zones.frameOf(t);
        if (!f)
            return std::nullopt;
        return m_zones.toInstant(*f, t.wall);
    }

    Zones &m_zones;
    const LocalZone &m_local;
    const EventReadOptions &m_options;
    // Rules read last, by their text: a list repeats a handful of rules many times.
    struct KnownRule
    {
        // Empty if the rule could not be parsed. The failure is remembered along with its problem
        // text, so a repeated bad rule is not parsed again.
        std::optional<RecurrenceRule::Parsed> parsed;
        QString problem;
    };
    QHash<QByteArray, KnownRule> m_rules;
};

// First refuses what a reminder cannot hold, then reads start, rule and alarms, then brings all
// into local time, and fills the alarm last. timeOffset and shift must both be final before the
// rule's end and the exceptions are moved, as these move by the same amounts. changes holds the
// items with a RECURRENCE-ID that belong to c.
EventRead ItemReader::read(const IcalComponent &c,
                           const std::vector<const IcalComponent *> &changes)
{
    EventRead out;
    const bool todo = c.is("VTODO");
    const Known k = indexed(c, todo);
    const QString summary = textOf(k.summary).trimmed();
    std::vector<const IcalComponent *> valarms;
    QString alarmText; // the first alarm's text, needed only where there is no summary
    for (const IcalComponent &sub : c.components) {
        if (!sub.is("VALARM"))
            continue;
        valarms.push_back(&sub);
        if (alarmText.isEmpty() && summary.isEmpty())
            alarmText = textOf(sub.property("DESCRIPTION")).trimmed();
    }
    out.uid = textOf(k.uid).trimmed();
    // The name by which a caller can speak of the item, also where reading fails: the summary,
    // else the first alarm's text, else the UID, else a general phrase.
    out.label = !summary.isEmpty() ? summary : !alarmText.isEmpty() ? alarmText : out.uid;
    if (out.label.isEmpty())
        out.label = todo ? QStringLiteral("a task without a summary")
                         : QStringLiteral("an event without a summary");
    // Moves out away, so its result must be returned at once and out not used after it.
    const auto fail = [&out](const QString &why) -> EventRead {
        out.problem = why;
        out.alarm.reset();
        return std::move(out);
    };

    const QByteArray status =
        k.status ? k.status->value.trimmed().toByteArray().toUpper() : QByteArray();
    if (status == "CANCELLED")
        return fail(QStringLiteral("it is cancelled"));
    // A COMPLETED property is enough, whatever STATUS says.
    if (todo && (status == "COMPLETED" || k.completed))
        return fail(QStringLiteral("the task is done"));
    if (k.rdate)
        return fail(QStringLiteral("it has dates of its own beside its rule (RDATE), which a "
                                   "reminder cannot keep"));
    if (k.exrule)
        return fail(QStringLiteral("it has a rule of dates left out (EXRULE), which a reminder "
                                   "cannot keep"));
    if (k.rrules > 1)
        return fail(QStringLiteral("it has more than one rule (RRULE)"));
    // Cancelled occurrences pass here, as they become exceptions further down. Any other change
    // makes the whole item unreadable.
    for (const IcalComponent *change : changes)
        if (!(change->property("STATUS") && change->property("STATUS")->value.trimmed().compare(
                                                "CANCELLED", Qt::CaseInsensitive) == 0))
            return fail(QStringLiteral("single occurrences of it were moved or changed "
                                       "(RECURRENCE-ID), which a reminder cannot keep"));

    // A task's due time takes the place of an event's start, so every offset below counts from it.
    const IcalProperty *startProp = todo ? k.due : k.dtstart;
    if (!startProp)
        return fail(todo ? QStringLiteral("the task has no due time (DUE)")
                         : QStringLiteral("it has no start (DTSTART)"));
    const std::optional<TimeValue> start = readTime(startProp->value, startProp->param("TZID"));
    if (!start)
        return fail(QStringLiteral("its start \"%1\" cannot be read")
                        .arg(QString::fromUtf8(startProp->value)));
    const std::optional<Frame> frame = m_zones.frameOf(*start);
    if (!frame)
        return fail(QStringLiteral("its time zone \"%1\" is not known")
                        .arg(QString::fromUtf8(start->tzid)));
    // Worked out when something needs it: a floating start of a repeating item (as in Kestrin's
    // own files) needs none.
    std::optional<qint64> startAt;
    const auto startInstant = [&] {
        if (!startAt)
            startAt = m_zones.toInstant(*frame, start->wall);
        return *startAt;
    };

    std::optional<RecurrenceRule> rule;
    RecurrenceRule::UntilForm untilForm = RecurrenceRule::UntilForm::None;
    if (const IcalProperty *rr = k.rrule) {
        const QByteArrayView text = rr->value.trimmed();
        const QByteArray key = text.toByteArray();
        auto known = m_rules.constFind(key);
        if (known == m_rules.constEnd()) {
            KnownRule fresh;
            fresh.parsed = RecurrenceRule::parse(QString::fromUtf8(text), &fresh.problem);
            // Rules with an end differ from one reminder to the next: the memory is kept small.
            if (m_rules.size() >= 256)
                m_rules.clear();
            known = m_rules.insert(key, std::move(fresh));
        }
        const KnownRule *r = &*known;
        if (!r->parsed)
            return fail(r->problem);
        rule = r->parsed->rule;
        untilForm = r->parsed->untilForm;
    }

    // Where an alarm relative to the end is: the end of an event (DTEND, DURATION, or the end of
    // an all-day one's day), or a task's due time; one relative to a task's start, from DTSTART.
    qint64 endOffset = start->kind == TimeValue::Date ? SecsPerDay : 0;
    qint64 startOffset = 0;
    if (!todo) {
        if (const IcalProperty *e = k.dtend) {
            const std::optional<TimeValue> end = readTime(e->value, e->param("TZID"));
            const std::optional<qint64> at = end ? instantOf(*end) : std::nullopt;
            // Taken between instants, not clock readings, since start and end may be in different
            // zones. From 09:00 to 10:30 gives 5400, and an alarm of -PT15M from the end then has
            // the offset 4500, which is 10:15.
            if (at)
                endOffset = *at - startInstant();
        } else if (const IcalProperty *d = k.duration) {
            if (const std::optional<qint64> secs = readDuration(d->value))
                endOffset = *secs;
        }
    } else {
        // A task is anchored at its due time, so its end lies at 0 and its start usually before
        // it: DTSTART 08:00 with DUE 10:00 gives a startOffset of -7200.
        endOffset = 0;
        if (const IcalProperty *s = k.dtstart) {
            const std::optional<TimeValue> st = readTime(s->value, s->param("TZID"));
            const std::optional<qint64> at = st ? instantOf(*st) : std::nullopt;
            if (at)
                startOffset = *at - startInstant();
        }
    }

    QByteArray kept;
    std::vector<Alarm> alarms;
    QString soundFromAlarm;
    for (const IcalComponent *a : valarms) {
        const IcalProperty *actionProp = a->property("ACTION");
        // An alarm without an ACTION gives an empty view, which matches neither name, so it is
        // kept as text like the kinds that are not presented.
        const QByteArrayView action = actionProp ? actionProp->value.trimmed() : QByteArrayView();
        const bool audio = action.compare("AUDIO", Qt::CaseInsensitive) == 0;
        if (!audio && action.compare("DISPLAY", Qt::CaseInsensitive) != 0) {
            kept += a->text(); // an e-mail or a program: kept, not presented
            continue;
        }
        const IcalProperty *trigger = a->property("TRIGGER");
        if (!trigger)
            return fail(QStringLiteral("one of its alarms has no time (TRIGGER)"));
        Alarm alarm{0, a};
        const QByteArray valueType = trigger->param("VALUE").toUpper();
        // Without a VALUE parameter the first character decides: P, + or - begins a duration, and
        // anything else is tried as a date and time.
        if (valueType == "DATE-TIME" ||
            (valueType.isEmpty() && !trigger->value.trimmed().startsWith('P') &&
             !trigger->value.trimmed().startsWith('-') &&
             !trigger->value.trimmed().startsWith('+'))) {
            // Read without a TZID, so a value that does not end in Z counts on the local clock.
            const std::optional<TimeValue> when = readTime(trigger->value, QByteArray());
            const std::optional<qint64> at = when ? instantOf(*when) : std::nullopt;
            if (!at)
                return fail(QStringLiteral("the time of one of its alarms cannot be read"));
            if (rule)
                return fail(QStringLiteral("it repeats, and one of its alarms is at a fixed "
                                           "time, which a repeating reminder cannot keep"));
            alarm.offset = *at - startInstant();
        } else {
            const std::optional<qint64> d = readDuration(trigger->value);
            if (!d)
                return fail(QStringLiteral("the time of one of its alarms, \"%1\", cannot be read")
                                .arg(QString::fromUtf8(trigger->value)));
            // Without RELATED=END a duration counts from the start.
            const bool fromEnd = trigger->param("RELATED").toUpper() == "END";
            alarm.offset = (fromEnd ? endOffset : startOffset) + *d;
        }
        // The first audio alarm that names a local file gives the sound. Attachments of other
        // kinds are passed over.
        if (audio && soundFromAlarm.isEmpty())
            if (const IcalProperty *attach = a->property("ATTACH")) {
                const QUrl url(QString::fromUtf8(attach->value.trimmed()));
                if (url.isLocalFile())
                    soundFromAlarm = url.toLocalFile();
            }
        alarms.push_back(alarm);
    }

    // The reminder's time: the last alarm's, whatever order the file gives them in (the earlier
    // ones become warnings before it), unless the rule cannot follow it there.
    qint64 timeOffset = 0;
    // One past the last index, which means that no alarm sets the reminder's time and all of them
    // become warnings.
    size_t timeAlarm = alarms.size();
    // For a start at 10:00 with alarms 15 minutes and 1 hour before it, the last offset is -900.
    // The reminder is then at 09:45 with a warning of (-900 + 3600) / 60 = 45 minutes. In an own
    // file DTSTART is the reminder's time already, so nothing is chosen there.
    if (!alarms.empty() && !m_options.ownFile) {
        const size_t last = size_t(
            std::max_element(alarms.begin(), alarms.end(),
                             [](const auto &a, const auto &b) { return a.offset < b.offset; }) -
            alarms.begin());
        // An item that does not repeat can go anywhere, so an empty rule stands in for "yes". With
        // a rule, moved() decides and also gives the rule to go on with.
        const std::optional<RecurrenceRule> follows =
            rule ? moved(*rule, start->wall, alarms[last].offset)
                 : std::optional<RecurrenceRule>(RecurrenceRule{});
        if (follows) {
            timeOffset = alarms[last].offset;
            timeAlarm = last;
            if (rule)
                rule = follows;
        }
    }
    QList<int> warnings;
    for (size_t i = 0; i < alarms.size(); ++i) {
        if (i == timeAlarm)
            continue;
        const qint64 lead = timeOffset - alarms[i].offset;
        // Before the time, seconds are rounded down: 90 give 1 minute. After it they are rounded
        // away from zero: 30 seconds late give -1, so that even a slightly later alarm is refused
        // and not taken for one at the time itself.
        const qint64 minutes = lead >= 0 ? lead / 60 : -((-lead + 59) / 60);
        if (minutes < 0)
            return fail(QStringLiteral("one of its alarms is %1 after its time, which a "
                                       "reminder cannot keep")
                            .arg(minutesText(-minutes)));
        if (minutes > MaxWarningMinutes)
            return fail(QStringLiteral("one of its alarms is more than a year before its time"));
        // An alarm less than a minute before the reminder's time, or at the same moment, adds
        // nothing and is dropped.
        if (minutes > 0)
            warnings << int(minutes);
    }

    // Into local wall time. A repeating item in another zone keeps its rule only where that
    // zone's clock keeps the same distance from the local one.
    const WallTime eventWall = start->wall.addSecs(timeOffset);
    WallTime anchor;
    qint64 shift = 0; // what the rule's readings move by to become local ones
    if (frame->isLocal) {
        anchor = eventWall;
    } else if (!rule) {
        // A single time is converted as an instant, so it does not matter how the two clocks
        // differ at other times of the year.
        anchor = m_local.toWall((startInstant() + timeOffset) * 1000);
    } else {
        const std::optional<int> d = m_zones.difference(*frame, startInstant());
        const QString zoneName = QString::fromUtf8(frame->name);
        if (!d)
            return fail(QStringLiteral("it repeats in the time zone %1, whose clock changes on "
                                       "other days than this computer's")
                            .arg(zoneName));
        // The rule has to be moved along with the anchor. At 23:30 with the local clock an hour
        // ahead, BYDAY=MO would have to become Tuesday, which moved() refuses.
        const std::optional<RecurrenceRule> here = moved(*rule, eventWall, *d);
        if (!here)
            return fail(QStringLiteral("it repeats in the time zone %1, where its times fall on "
                                       "other days than here")
                            .arg(zoneName));
        rule = here;
        shift = *d;
        anchor = eventWall.addSecs(shift);
    }
    // A rule's readings in the item's zone, as local readings of the reminder's occurrences.
    const auto localOf = [&](const TimeValue &t) -> std::optional<WallTime> {
        if (t.kind == TimeValue::Utc || (t.kind == TimeValue::Zoned && !frame->isLocal)) {
            const std::optional<qint64> at = instantOf(t);
            if (!at)
                return std::nullopt;
            if (!rule)
                return m_local.toWall((*at + timeOffset) * 1000);
            // Goes through the clock of the item's zone and then moves by the same seconds as the
            // anchor. An exception so gets the very reading that the occurrence it leaves out has.
            return m_zones.toWall(*frame, *at).addSecs(timeOffset + shift);
        }
        return t.wall.addSecs(timeOffset + shift);
    };

    // The end must move with the occurrences, or the last one could fall beyond it or one more
    // come in.
    if (rule && rule->until.isValid()) {
        switch (untilForm) {
        case RecurrenceRule::UntilForm::Utc:
            // A UTC end is an instant: it is moved by the alarm's offset and then read on the
            // local clock. 08:00 UTC becomes 10:00 where the local clock is two hours ahead.
            rule->until = m_local.toWall((rule->until.secs() + timeOffset) * 1000);
            break;
        case RecurrenceRule::UntilForm::Floating:
            if (!frame->isLocal)
                rule->until = m_zones.toWall(*frame, m_zones.toInstant(*frame, rule->until))
                                  .addSecs(timeOffset + shift);
            else
                rule->until = rule->until.addSecs(timeOffset);
            break;
        case RecurrenceRule::UntilForm::Date:
        case RecurrenceRule::UntilForm::None:
            rule->until = rule->until.addSecs(timeOffset + shift);
            break;
        }
    }

    // Exceptions: EXDATE, and the occurrences cancelled one by one. A date leaves out every
    // occurrence of that day.
    QList<WallTime> exceptions;
    // Set aside until the rule is final, as only then can the times that fall on these days be
    // found.
    QList<QDate> exceptionDays;
    // Reads a comma-separated list into the two collections above. It stops with false at the
    // first value it cannot read, and the callers then refuse the item, so what was already added
    // does no harm.
    const auto except = [&](const IcalProperty &p) -> bool {
        const QByteArray tzid = p.param("TZID");
        for (const QByteArray &v : p.value.toByteArray().split(',')) {
            const std::optional<TimeValue> t = readTime(v, tzid);
            if (!t)
                return false;
            if (t->kind == TimeValue::Date) {
                exceptionDays << t->wall.addSecs(timeOffset + shift).date();
                continue;
            }
            const std::optional<WallTime> w = localOf(*t);
            if (!w)
                return false;
            exceptions << *w;
        }
        return true;
    };
    for (const IcalProperty *p : k.exdates)
        if (!except(*p))
            return fail(QStringLiteral("one of its exceptions (EXDATE) cannot be read"));
    // Only cancelled ones are left here, as others ended the reading above. A RECURRENCE-ID names
    // its occurrence as an EXDATE would, so the same function takes it.
    for (const IcalComponent *change : changes)
        if (const IcalProperty *id = change->property("RECURRENCE-ID"); !id || !except(*id))
            return fail(QStringLiteral("one of its cancelled occurrences cannot be read"));

    // The texts.
    const QString description = summary.isEmpty() ? alarmText : summary;
    if (description.isEmpty())
        return fail(QStringLiteral("it has no summary, and no alarm text"));
    // size() counts UTF-16 units, so a character outside the basic plane counts as two.
    if (description.size() > MaxDescriptionLength)
        return fail(
            QStringLiteral("its %1 has %2 characters, and a reminder's description "
                           "at most %3")
                .arg(summary.isEmpty() ? QStringLiteral("alarm text") : QStringLiteral("summary"))
                .arg(description.size())
                .arg(MaxDescriptionLength));
    // The side file's texts are the data file's, which count: they are not read again.
    const bool texts = !m_options.ownFile;
    QString popup;
    if (const IcalProperty *d = texts ? k.description : nullptr) {
        popup = unescapeText(d->value);
        // The parameter is the one writeEvent adds when all line ends of the text were CRLF.
        // Without it the text keeps plain line feeds.
        if (d->param("X-KESTRIN-LINE-END").toUpper() == "CRLF")
            popup.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    } else if (summary.isEmpty()) {
        popup = alarmText;
    }
    // A reminder's popup has a text (the editor asks for one): an event of another program's
    // without any gets its description, as a reminder added with only a description has.
    // Kestrin's own events (X-KESTRIN-ENABLED is always written) come back as they were.
    if (texts && !k.enabled && popup.trimmed().isEmpty())
        popup = description;
    QString sound = texts ? textOf(k.sound) : QString();
    // Kestrin's own property goes before a sound found in an alarm's ATTACH.
    if (sound.isEmpty())
        sound = soundFromAlarm;
    QString open = texts ? textOf(k.open) : QString();
    // Unless the options allow it, a file to open is not taken over from a foreign calendar. The
    // note and openLeftOut let the caller report what was dropped.
    if (!open.isEmpty() && !m_options.keepFilesToOpen && !m_options.ownFile) {
        out.notes
            << QStringLiteral("the file or program it would open (%1) was left out").arg(open);
        out.openLeftOut = open;
        open.clear();
    }
    if (!m_options.ownFile) {
        const std::pair<const QString *, const char *> texts[] = {{&description, "summary"},
                                                                  {&popup, "text"},
                                                                  {&sound, "sound file"},
                                                                  {&open, "file to open"}};
        // One character missing from the code page refuses the whole item, so no text is changed
        // silently. The message quotes both halves of a surrogate pair, since one half alone is no
        // character.
        for (const auto &[text, what] : texts) {
            const qsizetype at = firstUnencodable(*text, m_options.codePage);
            if (at >= 0)
                return fail(
                    QStringLiteral("its %1 holds \"%2\", which the reminder file's "
                                   "character set (code page %3) does not have")
                        .arg(QLatin1String(what),
                             text->mid(at, at + 1 < text->size() && text->at(at).isHighSurrogate()
                                               ? 2
                                               : 1))
                        .arg(int(m_options.codePage)));
        }
    }

    auto alarm = std::make_unique<TAlarmInfo>();
    alarm->Description = description;
    alarm->StartDate = dateToValue(anchor.date());
    alarm->AlarmTime = timeToValue(anchor.time());
    alarm->PopupText = popup;
    alarm->SoundFile = sound;
    alarm->ExecFile = open;
    // Events of other programs lack this property and so come in enabled, while looping and
    // deleting after the last occurrence are off by default.
    alarm->Enabled = readBoolean(k.enabled).value_or(true);
    alarm->LoopSound = readBoolean(k.loop).value_or(false);
    alarm->DeleteAfterLast = readBoolean(k.deleteAfterLast).value_or(false);
    // The start date is the default because writeEvent leaves X-KESTRIN-UNTIL out of a reminder
    // without an ending rule when both dates are equal.
    TDateTime until = alarm->StartDate;
    if (const IcalProperty *u = k.until)
        if (const std::optional<TimeValue> t = readTime(u->value, {});
            t && t->kind == TimeValue::Date)
            until = dateToValue(t->wall.date());

    Schedule::Parts parts;
    // Only for a rule that no plain kind covers. If the rule has an end, the written end date must
    // be there as well, since UntilDate is taken from it. In other cases fieldsForRule works the
    // fields out.
    if (rule && m_options.ownFile && !plainKindOf(*rule, anchor) &&
        (!rule->isBounded() || k.until)) {
        // Kestrin wrote it beside the data file's reminder, which it was made to match: the
        // nearest plain kind, and the date of the last occurrence beside the rule (working that
        // out again means walking every occurrence of a COUNT).
        alarm->Frequency = nearestKindOf(*rule, anchor);
        alarm->Forever = !rule->isBounded();
        alarm->UntilDate = until;
        parts.rule = rule;
    } else if (rule) {
        const RuleFields f = fieldsForRule(*rule, anchor, until);
        alarm->Frequency = f.frequency;
        alarm->Forever = f.endless;
        alarm->UntilDate = f.untilDate;
        parts.rule = f.rule;
    } else {
        alarm->Frequency = FreqOnce;
        if (const IcalProperty *f = k.frequency) {
            bool ok = false;
            const int code = f->value.trimmed().toInt(&ok);
            // Only codes outside the valid kinds are taken. A valid one other than FreqOnce would
            // claim a repetition for which there is no rule.
            if (ok && !isValidFrequency(code))
                alarm->Frequency = code;
        }
        alarm->Forever = readBoolean(k.endless).value_or(false);
        alarm->UntilDate = until;
    }

    parts.uid = out.uid.isEmpty() ? Schedule::newUid() : out.uid;
    parts.warnings = warnings;
    // Exceptions are stored as exact times, so each day is turned into the occurrences between its
    // first and last second. The probe is a copy whose schedule has the rule alone, and it reads
    // the fields set above, so this must follow them.
    if (!exceptionDays.isEmpty()) {
        TAlarmInfo probe = *alarm;
        Schedule::Parts ruleOnly;
        ruleOnly.rule = parts.rule;
        probe.schedule = Schedule::make(ruleOnly);
        const Occurrences occurrences(probe);
        for (const QDate &day : exceptionDays)
            exceptions << occurrences.between(WallTime(day, QTime(0, 0)),
                                              WallTime(day, QTime(23, 59, 59)));
    }
    parts.exceptions = exceptions;
    // Properties first, then the kept alarms: writeEvent splits the text at its first component
    // and relies on this order.
    parts.kept = k.kept + kept;
    // A stamp that is not in UTC is passed over, and the caller's nowUtc in whole seconds is used,
    // the precision that DTSTAMP text has.
    if (const IcalProperty *stamp = k.dtstamp)
        if (const std::optional<TimeValue> t = readTime(stamp->value, {});
            t && t->kind == TimeValue::Utc)
            parts.stamp = QDateTime::fromSecsSinceEpoch(t->wall.secs(), Qt::UTC);
    if (!parts.stamp.isValid())
        parts.stamp = QDateTime::fromSecsSinceEpoch(m_options.nowUtc.toSecsSinceEpoch(), Qt::UTC);
    alarm->schedule = Schedule::make(std::move(parts));
    out.alarm = std::move(alarm);
    return out;
}

} // namespace

// Goes over the calendar twice. The first pass gathers masters and changed occurrences by UID, so
// a change is matched even if it stands before its event. The second gives one result for each
// item, in file order, except for changes whose master is present: those are handled in the
// master's read.
std::vector<EventRead> readEvents(const IcalComponent &calendar, const LocalZone &local,
                                  const EventReadOptions &options)
{
    Zones zones(calendar, local);
    ItemReader reader(zones, local, options);
    // Changed single occurrences by the UID of their event.
    QHash<QString, std::vector<const IcalComponent *>> changes;
    QHash<QString, bool> masters;
    // Files without a RECURRENCE-ID are spared the work of reading and hashing every UID.
    const bool anyChanges =
        std::any_of(calendar.components.begin(), calendar.components.end(),
                    [](const IcalComponent &c) { return c.property("RECURRENCE-ID") != nullptr; });
    for (const IcalComponent &c : calendar.components) {
        if (!anyChanges || (!c.is("VEVENT") && !c.is("VTODO")))
            continue;
        const QString uid = textOf(c.property("UID")).trimmed();
        if (c.property("RECURRENCE-ID"))
            changes[uid].push_back(&c);
        else
            masters[uid] = true;
    }
    std::vector<EventRead> out;
    out.reserve(calendar.components.size());
    for (const IcalComponent &c : calendar.components) {
        if (!c.is("VEVENT") && !c.is("VTODO"))
            continue;
        if (anyChanges && c.property("RECURRENCE-ID")) {
            const QString uid = textOf(c.property("UID")).trimmed();
            if (masters.contains(uid))
                continue;
            // A change without its master cannot be read as a reminder of its own. It is reported
            // as a problem and not dropped, so the caller learns of it.
            EventRead orphan;
            orphan.uid = uid;
            orphan.label = textOf(c.property("SUMMARY")).trimmed();
            if (orphan.label.isEmpty())
                orphan.label = uid;
            orphan.problem = QStringLiteral("it is a changed occurrence of an event that the "
                                            "file does not hold");
            out.push_back(std::move(orphan));
            continue;
        }
        if (!anyChanges) {
            out.push_back(reader.read(c, {}));
            continue;
        }
        const QString uid = textOf(c.property("UID")).trimmed();
        // Without a UID nothing can be matched. A lookup by the empty UID would hand this item the
        // changes of unrelated ones that lack a UID too.
        out.push_back(reader.read(c, uid.isEmpty() ? std::vector<const IcalComponent *>()
                                                   : changes.value(uid)));
    }
    return out;
}

// Opens the calendar and writes its header. The events follow, and endCalendar must close it.
void beginCalendar(IcalWriter &w)
{
    w.begin("VCALENDAR");
    w.property("VERSION", "2.0");
    w.property("PRODID", "-//Kestrin//Kestrin reminders//EN");
    w.property("CALSCALE", "GREGORIAN");
}

void endCalendar(IcalWriter &w)
{
    w.end("VCALENDAR");
}

// Writes the reminder so that ItemReader::read gets the same fields back. The Export form adds the
// texts, switches and the alarm at the time itself, so it can stand alone. The other form leaves
// these out.
void writeEvent(IcalWriter &w, const TAlarmInfo &alarm, const Schedule &schedule, EventForm form)
{
    const bool full = form == EventForm::Export;
    const WallTime anchor(valueToDate(alarm.StartDate), valueToTime(alarm.AlarmTime));
    w.begin("VEVENT");
    w.text("UID", schedule.uid());
    const QDateTime stamp =
        schedule.stamp().isValid() ? schedule.stamp() : QDateTime::currentDateTimeUtc();
    w.property("DTSTAMP", dateTimeText(WallTime::fromSecs(stamp.toSecsSinceEpoch())) + 'Z');
    w.text("SUMMARY", alarm.Description);
    // Without a Z or TZID the time is floating, so reading it back uses the local frame and
    // neither the rule nor the exceptions need moving.
    w.property("DTSTART", dateTimeText(anchor));
    // Relies on the codes of the plain repeating kinds lying together from FreqDaily to
    // FreqAnnually.
    const bool plainRepeat = alarm.Frequency >= FreqDaily && alarm.Frequency <= FreqAnnually;
    const bool hasRule = schedule.rule() || plainRepeat;
    // The schedule's own rule goes first. Frequency then holds just the nearest plain kind or the
    // one that equals it.
    if (schedule.rule())
        w.property("RRULE", schedule.ruleText());
    else if (plainRepeat)
        w.property("RRULE", Occurrences::plainRule(alarm.Frequency, alarm.Forever,
                                                   valueToDate(alarm.UntilDate))
                                .toString()
                                .toLatin1());
    // All exceptions go into one property, separated by commas and floating like DTSTART.
    if (!schedule.exceptions().isEmpty()) {
        QByteArray list;
        for (const WallTime &e : schedule.exceptions())
            list += (list.isEmpty() ? "" : ",") + dateTimeText(e);
        w.property("EXDATE", list);
    }
    if (full && !alarm.PopupText.isEmpty()) {
        // True only if every line feed and every carriage return is part of a CRLF. "a\r\nb\nc"
        // has two line feeds but one CRLF, so it is written without the parameter.
        const bool crlf = alarm.PopupText.contains(QLatin1String("\r\n")) &&
                          alarm.PopupText.count(QLatin1Char('\n')) ==
                              alarm.PopupText.count(QLatin1String("\r\n")) &&
                          alarm.PopupText.count(QLatin1Char('\r')) ==
                              alarm.PopupText.count(QLatin1String("\r\n"));
        w.text(crlf ? "DESCRIPTION;X-KESTRIN-LINE-END=CRLF" : "DESCRIPTION", alarm.PopupText);
    }
    if (full) {
        if (!alarm.SoundFile.isEmpty())
            w.text("X-KESTRIN-SOUND", alarm.SoundFile);
        w.property("X-KESTRIN-LOOP-SOUND", alarm.LoopSound ? "TRUE" : "FALSE");
        if (!alarm.ExecFile.isEmpty())
            w.text("X-KESTRIN-OPEN", alarm.ExecFile);
        w.property("X-KESTRIN-DELETE-AFTER-LAST", alarm.DeleteAfterLast ? "TRUE" : "FALSE");
        w.property("X-KESTRIN-ENABLED", alarm.Enabled ? "TRUE" : "FALSE");
    }
    // What no RRULE end gives: the end date of a Once or endless reminder, Forever without a rule;
    // and the date a rule beyond the plain kinds ends on, which an own side file takes as written.
    const bool ruleEnds = hasRule && !alarm.Forever;
    // For a Once reminder that starts and ends on 1 June nothing is written, as reading falls back
    // to the start date. If it ends on 3 June, the date has to be written.
    if ((!ruleEnds && valueToDate(alarm.UntilDate) != valueToDate(alarm.StartDate)) ||
        (ruleEnds && schedule.rule()))
        w.property("X-KESTRIN-UNTIL;VALUE=DATE", dateText(valueToDate(alarm.UntilDate)));
    if (!hasRule && alarm.Forever)
        w.property("X-KESTRIN-FOREVER", "TRUE");
    // Keeps a code that is none of the known kinds, so that reading can restore it.
    if (!isValidFrequency(alarm.Frequency))
        w.property("X-KESTRIN-FREQUENCY", QByteArray::number(alarm.Frequency));

    // The kept lines, and then the kept components, which stand after the properties.
    const QByteArray &kept = schedule.kept();
    // "BEGIN:" starts a component only at the beginning of a line, as a property's value may
    // contain it too. If the first one found is within a line, all of kept goes out in the first
    // part and the second is empty.
    const qsizetype components = kept.indexOf("BEGIN:");
    const bool startsLine = components == 0 || (components > 0 && kept.at(components - 1) == '\n');
    const qsizetype split = components >= 0 && startsLine ? components : kept.size();
    w.lines(QByteArrayView(kept).first(split));

    // The popup text goes into the alarms only in the Export form. Otherwise, or if it is empty,
    // the description stands in.
    const QString alarmText =
        !full || alarm.PopupText.isEmpty() ? QString(alarm.Description) : alarm.PopupText;
    // secs counts from the start, so a warning before it has to be negative: 15 minutes go in as
    // -900 and come out as "-PT15M".
    const auto valarm = [&](qint64 secs) {
        w.begin("VALARM");
        w.property("ACTION", "DISPLAY");
        w.property("TRIGGER", durationText(secs));
        w.text("DESCRIPTION", alarmText);
        w.end("VALARM");
    };
    // This alarm marks the reminder's time. The reader takes the last alarm for it, so without
    // this one a warning 15 minutes before would become the time when the export is read as a
    // foreign file.
    if (full)
        valarm(0);
    for (int minutes : schedule.warnings())
        valarm(-qint64(minutes) * 60);
    w.lines(QByteArrayView(kept).sliced(split));
    w.end("VEVENT");
}

// Writes one calendar with a single event, which is what reminderFromCalendar asks for.
QByteArray reminderToCalendar(const TAlarmInfo &alarm, const QDateTime &nowUtc)
{
    IcalWriter w;
    beginCalendar(w);
    writeEvent(w, alarm, *scheduleOf(alarm, nowUtc));
    endCalendar(w);
    return w.take();
}

// Gathers the items of all calendars in the text and insists on exactly one. Items that could not
// be read count as well, so a lone bad event comes back with its own problem and not as "no
// event".
EventRead reminderFromCalendar(QByteArrayView text, const LocalZone &local,
                               const EventReadOptions &options)
{
    EventRead out;
    QString why;
    const std::optional<IcalDocument> doc = IcalDocument::parse(text.toByteArray(), &why);
    if (!doc) {
        out.problem = QStringLiteral("it is no iCalendar text (%1)").arg(why);
        return out;
    }
    std::vector<EventRead> items;
    for (const IcalComponent &c : doc->components())
        if (c.is("VCALENDAR"))
            for (EventRead &r : readEvents(c, local, options))
                items.push_back(std::move(r));
    if (items.size() != 1) {
        out.problem =
            items.empty()
                ? QStringLiteral("it holds no event or task")
                : QStringLiteral("it holds %1 events or tasks, not one").arg(items.size());
        return out;
    }
    return std::move(items.front());
}

// The names of the fields that differ, in a fixed order, and an empty list if none do. The
// schedule's stamp is not compared, so two reminders that differ only in it count as equal.
QStringList differingFields(const TAlarmInfo &a, const TAlarmInfo &b)
{
    QStringList out;
    const auto differ = [&out](bool different, const char *name) {
        if (different)
            out << QLatin1String(name);
    };
    differ(a.Description != b.Description, "Description");
    // Compared in whole seconds, as iCalendar text holds no fractions: 09:30:00.400 equals
    // 09:30:00.
    differ(valueToMsecsOfDay(a.AlarmTime) / 1000 != valueToMsecsOfDay(b.AlarmTime) / 1000,
           "AlarmTime");
    // Compared by day number, so that a time of day within the value does not count.
    differ(valueToDayNumber(a.StartDate) != valueToDayNumber(b.StartDate), "StartDate");
    differ(a.Frequency != b.Frequency, "Frequency");
    differ(a.Forever != b.Forever, "Forever");
    differ(valueToDayNumber(a.UntilDate) != valueToDayNumber(b.UntilDate), "UntilDate");
    differ(a.PopupText != b.PopupText, "PopupText");
    differ(a.SoundFile != b.SoundFile, "SoundFile");
    differ(a.ExecFile != b.ExecFile, "ExecFile");
    differ(a.DeleteAfterLast != b.DeleteAfterLast, "DeleteAfterLast");
    differ(a.LoopSound != b.LoopSound, "LoopSound");
    differ(a.Enabled != b.Enabled, "Enabled");
    // A reminder without a schedule is compared as one with empty parts, so a missing schedule and
    // an empty one do not differ.
    const Schedule::Parts none;
    const Schedule::Parts &pa = a.schedule ? a.schedule->parts() : none;
    const Schedule::Parts &pb = b.schedule ? b.schedule->parts() : none;
    differ(pa.uid != pb.uid, "UID");
    differ(pa.rule != pb.rule, "Rule");
    differ(pa.exceptions != pb.exceptions, "Exceptions");
    differ(pa.warnings != pb.warnings, "Warnings");
    differ(pa.kept != pb.kept, "Kept");
    return out;
}

} // namespace kestrin
