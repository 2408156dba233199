// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/commandrequest.h"

#include "calendar/schedule.h"

#include <QDataStream>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace kestrin {

namespace {

// Moves reminders, requests and replies between their in-memory records and the forms used outside
// them. A request travels as JSON: fieldsToMap turns its fields into a map, requestToBytes wraps
// it, and requestFromBytes sends the received map through fieldsFromMap, which checks each value.
// A reply travels as a QDataStream with the reminders nested inside as one byte array, and there
// the reading order must match the writing order exactly. For printing, the same records become
// JSON text or a table. The name tables tie these paths together: a position in a table is the
// enum value or frequency code itself, in both directions.
constexpr std::array<const char *, FrequencyCount> RepeatNames = {"once", "daily", "weekly",
                                                                  "monthly", "annually"};
// Indexed by the frequency code, like RepeatNames. The entry for once is empty because repeatRule
// returns before it would look there.
constexpr std::array<const char *, FrequencyCount> RuleFrequencies = {"", "DAILY", "WEEKLY",
                                                                      "MONTHLY", "YEARLY"};

// The order must follow CommandKind: requestToBytes indexes with the enum value, and
// requestFromBytes casts the position found back to it. "list" stands at 3, as List does; a kind
// inserted in only one of the two would turn one command into another.
const char *const CommandNames[] = {"add",  "edit",   "remove", "list",
                                    "show", "import", "export", "sync"};
// The order must follow CommandStatus, for the same reason as CommandNames. The name crosses the
// channel, not the number.
const char *const StatusNames[] = {"done", "descriptionTaken", "notFound", "invalidArgument",
                                   "failed"};

// Looks at the type held, not at whether it converts: QVariant would gladly turn the number 5 into
// the text "5".
bool isString(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

// "No value" comes in two shapes: an invalid QVariant, as reminderToMap gives for a reminder
// without an end, and a nullptr value, which is what Qt makes of a JSON null.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.typeId() == QMetaType::Nullptr;
}

// Every field of the records as they are, for the hand-over channel: nothing is lost on the
// way, and a list of 10,000 crosses in a few milliseconds.
QByteArray recordsToBytes(const std::vector<TAlarmInfo> &reminders)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixes the encoding of Qt's types whatever Qt each side is built with. The reader must set
    // the same version.
    out.setVersion(QDataStream::Qt_6_0);
    // A fixed-width count, since the size of size_t depends on the platform.
    out << quint32(reminders.size());
    for (const TAlarmInfo &r : reminders) {
        // This order and these types are the format: recordsFromBytes reads them back one for one,
        // so a field added here must be added there at the same place.
        out << r.Description.text() << r.AlarmTime << r.StartDate << r.Frequency << r.Forever
            << r.UntilDate << r.PopupText << r.SoundFile << r.ExecFile << r.DeleteAfterLast
            << r.LoopSound << r.Enabled;
        // What the schedule adds that a list shows: the rule beyond the five kinds and the
        // warnings.
        const std::shared_ptr<const Schedule> &s = r.schedule;
        // Without a schedule two empty values are written, so that each record has the same number
        // of fields and the reader needs no marker.
        out << (s ? s->ruleText() : QByteArray()) << (s ? s->warnings() : QList<int>());
    }
    return bytes;
}

// Gives the whole list or nothing: a short buffer or a rule that does not parse refuses all of it.
std::optional<std::vector<TAlarmInfo>> recordsFromBytes(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 count = 0;
    in >> count;
    std::vector<TAlarmInfo> reminders;
    // The count comes from the bytes and may be far too large, so the reservation is capped by
    // their length. A count of 4,000,000,000 in a 50-byte buffer reserves 50 places, and as a
    // record takes more than one byte, the cap is never below what can really arrive.
    reminders.reserve(std::min<size_t>(count, size_t(bytes.size())));
    // Checking the status each round ends the loop at the first failed read instead of running on
    // to count.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        TAlarmInfo r;
        QString description;
        QByteArray rule;
        QList<int> warnings;
        in >> description >> r.AlarmTime >> r.StartDate >> r.Frequency >> r.Forever >>
            r.UntilDate >> r.PopupText >> r.SoundFile >> r.ExecFile >> r.DeleteAfterLast >>
            r.LoopSound >> r.Enabled >> rule >> warnings;
        r.Description = description;
        // With neither a rule nor warnings the schedule stays null. reminderWarnings and
        // repeatRule accept that and fall back to the plain fields.
        if (!rule.isEmpty() || !warnings.isEmpty()) {
            Schedule::Parts parts;
            if (!rule.isEmpty()) {
                const auto parsed = RecurrenceRule::parse(QString::fromLatin1(rule), nullptr);
                if (!parsed)
                    return std::nullopt;
                parts.rule = parsed->rule;
            }
            parts.warnings = warnings;
            r.schedule = Schedule::make(std::move(parts));
        }
        reminders.push_back(std::move(r));
    }
    // A record that broke off halfway has already been appended by now; returning nothing here
    // keeps it from reaching the caller.
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return reminders;
}

// A JSON string, quoted and escaped, in UTF-8.
void appendJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    // Most texts need nothing escaped: they go in whole.
    const auto plain = [](char c) {
        // The cast matters: bytes of a multi-byte UTF-8 character are 0x80 or more and negative in
        // a signed char, so they would pass for control characters.
        return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
    };
    if (std::all_of(utf8.begin(), utf8.end(), plain)) {
        out += utf8;
        out += '"';
        return;
    }
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            }
        } else {
            // Bytes of multi-byte characters pass through one by one, unchanged, so the output
            // stays UTF-8.
            out += c;
        }
    }
    out += '"';
}

} // namespace

// For until only the outer optional counts: a request that does nothing but remove the end has it
// set with an empty inner value, and so is not empty.
bool ReminderFields::isEmpty() const
{
    return !description && !time && !date && !frequency && !until && !text && !sound && !open &&
           !loop && !deleteAfterLast && !enabled;
}

// The limit is itself allowed: parseIsoDate takes 1752-09-14 and refuses 1752-09-13.
QDate earliestDate()
{
    return QDate(1752, 9, 14);
}

QDate latestDate()
{
    return QDate(9999, 12, 31);
}

std::optional<QDate> parseIsoDate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern only counts digits; isValid turns away days that do not exist, such as
    // 2023-02-29.
    if (!date.isValid() || date < earliestDate() || date > latestDate())
        return std::nullopt;
    return date;
}

std::optional<QTime> parseIsoTime(const QString &text)
{
    // The hour may have one digit, the minute must have two: 7:05 fits, 7:5 does not.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    // Without seconds the third group is captured empty and counts as 0.
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    // The pattern lets through any two digits, so the ranges are checked here: 24:00 and 23:59:60
    // are refused.
    if (h > 23 || min > 59 || s > 59)
        return std::nullopt;
    return QTime(h, min, s);
}

// Two digits of a number below 100 into to.
static char *twoDigits(char *to, int value)
{
    *to++ = char('0' + value / 10);
    *to++ = char('0' + value % 10);
    // Returns the place after the two digits, so that calls can be nested. No terminating zero is
    // written; callers pass the length themselves.
    return to;
}

// yyyy-MM-dd (or yyyyMMdd without separator), written out digit by digit: a list of ten
// thousand reminders has thirty thousand of them.
static QString dateDigits(const QDate &date, char separator)
{
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // The digit code below holds for four-digit years only, so other years and invalid dates go to
    // Qt's formatter, which gives an empty text for an invalid date.
    if (!date.isValid() || y < 0 || y > 9999)
        return separator ? date.toString(Qt::ISODate) : date.toString(QStringLiteral("yyyyMMdd"));
    // Room for the longest form, 4 + 1 + 2 + 1 + 2 characters. Without a separator eight are used,
    // and at - text gives the true length.
    char text[10];
    // The year goes in as two pairs: 2024 / 100 = 20 and 2024 % 100 = 24.
    char *at = twoDigits(twoDigits(text, y / 100), y % 100);
    if (separator)
        *at++ = separator;
    at = twoDigits(at, m);
    if (separator)
        *at++ = separator;
    at = twoDigits(at, d);
    return QString::fromLatin1(text, at - text);
}

QString isoDate(const QDate &date)
{
    return dateDigits(date, '-');
}

// Seconds are dropped: 10:30:45 gives "10:30". An invalid time gives an empty text.
QString isoTime(const QTime &time)
{
    if (!time.isValid())
        return time.toString(Qt::ISODate).left(5);
    char text[5];
    twoDigits(text, time.hour());
    text[2] = ':';
    twoDigits(text + 3, time.minute());
    return QString::fromLatin1(text, 5);
}

// The check comes before the lookup because the code may come from a damaged file and would index
// outside the table.
QString repeatName(qint32 frequency)
{
    return isValidFrequency(frequency) ? QLatin1String(RepeatNames[size_t(frequency)])
                                       : QStringLiteral("unknown");
}

// The reverse of repeatName, matching case and all. "unknown" is not in the table, so that
// fallback does not read back as a code.
std::optional<qint32> parseRepeat(const QString &name)
{
    for (qint32 code = 0; code < FrequencyCount; ++code)
        if (name == QLatin1String(RepeatNames[size_t(code)]))
            return code;
    return std::nullopt;
}

// The calendar model builds richer rules; this one says only what the five repeats say.
QList<int> reminderWarnings(const TAlarmInfo &r)
{
    return r.schedule ? r.schedule->warnings() : QList<int>();
}

QString repeatRule(const TAlarmInfo &r)
{
    // A schedule may hold warnings alone. Then there is no rule in it and the text is built from
    // Frequency below.
    if (r.schedule && r.schedule->rule())
        return QString::fromLatin1(r.schedule->ruleText());
    if (!isValidFrequency(r.Frequency) || r.Frequency == FreqOnce)
        return QString();
    QString rule = QStringLiteral("FREQ=") + QLatin1String(RuleFrequencies[size_t(r.Frequency)]);
    // The end carries the reminder's own time because UNTIL includes the moment it names: with
    // midnight there, the last day's reminder would already lie after the end. The separator 0
    // asks dateDigits for the compact date.
    if (!r.Forever)
        rule += QStringLiteral(";UNTIL=") + dateDigits(valueToDate(r.UntilDate), 0) +
                valueToTime(r.AlarmTime).toString(QStringLiteral("'T'HHmmss"));
    return rule;
}

QVariantMap reminderToMap(const TAlarmInfo &r)
{
    QVariantList warningList;
    for (int w : reminderWarnings(r))
        warningList << w;
    // "until" depends on Forever alone, so a once reminder with Forever unset still shows its
    // UntilDate here, where remindersAsTable prints a dash.
    return QVariantMap{
        {QStringLiteral("description"), r.Description.text()},
        {QStringLiteral("time"), isoTime(valueToTime(r.AlarmTime))},
        {QStringLiteral("date"), isoDate(valueToDate(r.StartDate))},
        {QStringLiteral("repeat"), repeatName(r.Frequency)},
        {QStringLiteral("until"),
         r.Forever ? QVariant() : QVariant(isoDate(valueToDate(r.UntilDate)))},
        {QStringLiteral("text"), r.PopupText},
        {QStringLiteral("sound"), r.SoundFile},
        {QStringLiteral("loop"), r.LoopSound},
        {QStringLiteral("open"), r.ExecFile},
        {QStringLiteral("deleteAfterLast"), r.DeleteAfterLast},
        {QStringLiteral("enabled"), r.Enabled},
        {QStringLiteral("warnings"), warningList},
        {QStringLiteral("rule"), repeatRule(r)},
    };
}

// Stops at the first key that fails and sets error for it. QVariantMap runs in key order, so of
// several bad values the one whose key sorts first is reported.
std::optional<ReminderFields> fieldsFromMap(const QVariantMap &map, QString &error)
{
    ReminderFields f;
    const auto text = [&](const QString &key, const QVariant &v,
                          std::optional<QString> &into) -> bool {
        if (!isString(v)) {
            error = QStringLiteral("\"%1\" must be a text.").arg(key);
            return false;
        }
        into = v.toString();
        return true;
    };
    const auto flag = [&](const QString &key, const QVariant &v,
                          std::optional<bool> &into) -> bool {
        if (v.typeId() != QMetaType::Bool) {
            error = QStringLiteral("\"%1\" must be true or false.").arg(key);
            return false;
        }
        into = v.toBool();
        return true;
    };
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString &key = it.key();
        const QVariant &v = it.value();
        bool ok = true;
        if (key == QLatin1String("description")) {
            ok = text(key, v, f.description);
        } else if (key == QLatin1String("text")) {
            ok = text(key, v, f.text);
        } else if (key == QLatin1String("sound")) {
            ok = text(key, v, f.sound);
        } else if (key == QLatin1String("open")) {
            ok = text(key, v, f.open);
        } else if (key == QLatin1String("loop")) {
            ok = flag(key, v, f.loop);
        } else if (key == QLatin1String("deleteAfterLast")) {
            ok = flag(key, v, f.deleteAfterLast);
        } else if (key == QLatin1String("enabled")) {
            ok = flag(key, v, f.enabled);
        } else if (key == QLatin1String("time")) {
            const auto t = isString(v) ? parseIsoTime(v.toString()) : std::nullopt;
            if (!t) {
                error = QStringLiteral("\"time\" must be a time of day as HH:MM.");
                return std::nullopt;
            }
            f.time = *t;
        } else if (key == QLatin1String("date")) {
            const auto d = isString(v) ? parseIsoDate(v.toString()) : std::nullopt;
            if (!d) {
                error = QStringLiteral("\"date\" must be a date as YYYY-MM-DD, from %1 to %2.")
                            .arg(isoDate(earliestDate()), isoDate(latestDate()));
                return std::nullopt;
            }
            f.date = *d;
        } else if (key == QLatin1String("until")) {
            if (isNull(v) || (isString(v) && v.toString().isEmpty())) {
                // Sets the outer optional and leaves the inner one empty, which means "remove the
                // end". Assigning std::nullopt would leave until unset, which means "keep the end
                // as it is".
                f.until = std::optional<QDate>();
            } else {
                const auto d = isString(v) ? parseIsoDate(v.toString()) : std::nullopt;
                if (!d) {
                    error = QStringLiteral("\"until\" must be a date as YYYY-MM-DD, from %1 to "
                                           "%2, or empty for no end.")
                                .arg(isoDate(earliestDate()), isoDate(latestDate()));
                    return std::nullopt;
                }
                f.until = d;
            }
        } else if (key == QLatin1String("repeat")) {
            const auto r = isString(v) ? parseRepeat(v.toString()) : std::nullopt;
            if (!r) {
                error = QStringLiteral("\"repeat\" must be once, daily, weekly, monthly or "
                                       "annually.");
                return std::nullopt;
            }
            f.frequency = *r;
        } else if (key == QLatin1String("rule") || key == QLatin1String("warnings")) {
            // What a List gave can be handed back as it is: these are set in the editor's
            // Repeat window, not by a request.
        } else {
            // An unknown key is refused rather than passed over, so that a misspelt field does not
            // go unnoticed.
            error = QStringLiteral("\"%1\" is not a field of a reminder.").arg(key);
            return std::nullopt;
        }
        // The text and flag helpers have already filled in error when ok is false.
        if (!ok)
            return std::nullopt;
    }
    return f;
}

// The counterpart of fieldsFromMap: a field that is not set leaves no key, so the receiver can
// tell "not mentioned" from an empty value.
QVariantMap fieldsToMap(const ReminderFields &f)
{
    QVariantMap map;
    if (f.description)
        map.insert(QStringLiteral("description"), *f.description);
    // Written with seconds, unlike isoTime, so that 10:30:45 arrives unchanged; parseIsoTime
    // accepts both forms.
    if (f.time)
        map.insert(QStringLiteral("time"), f.time->toString(QStringLiteral("HH:mm:ss")));
    if (f.date)
        map.insert(QStringLiteral("date"), isoDate(*f.date));
    if (f.frequency)
        map.insert(QStringLiteral("repeat"), repeatName(*f.frequency));
    // No end is written as an empty text, which fieldsFromMap reads as the set but empty until.
    if (f.until)
        map.insert(QStringLiteral("until"), *f.until ? isoDate(**f.until) : QString());
    if (f.text)
        map.insert(QStringLiteral("text"), *f.text);
    if (f.sound)
        map.insert(QStringLiteral("sound"), *f.sound);
    if (f.open)
        map.insert(QStringLiteral("open"), *f.open);
    if (f.loop)
        map.insert(QStringLiteral("loop"), *f.loop);
    if (f.deleteAfterLast)
        map.insert(QStringLiteral("deleteAfterLast"), *f.deleteAfterLast);
    if (f.enabled)
        map.insert(QStringLiteral("enabled"), *f.enabled);
    return map;
}

QByteArray requestToBytes(const CommandRequest &request)
{
    const QJsonObject o{
        {QStringLiteral("command"), QLatin1String(CommandNames[int(request.kind)])},
        {QStringLiteral("description"), request.description},
        {QStringLiteral("fields"), QJsonObject::fromVariantMap(fieldsToMap(request.fields))},
    };
    QJsonObject out = o;
    // Base64, because a JSON string holds text and the file's bytes may be in any encoding. An
    // empty calendar is left out and arrives as empty again.
    if (!request.calendar.isEmpty())
        out.insert(QStringLiteral("calendar"), QString::fromLatin1(request.calendar.toBase64()));
    if (request.takeFilesToOpen)
        out.insert(QStringLiteral("takeFilesToOpen"), true);
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

std::optional<CommandRequest> requestFromBytes(const QByteArray &bytes, QString &error)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) {
        error = QStringLiteral("The request is not a JSON object.");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    CommandRequest request;
    // A missing or non-text command becomes an empty text, which matches no name and is refused
    // below.
    const QString command = o.value(QStringLiteral("command")).toString();
    const auto *known =
        std::find_if(std::begin(CommandNames), std::end(CommandNames),
                     [&](const char *name) { return command == QLatin1String(name); });
    if (known == std::end(CommandNames)) {
        error = QStringLiteral("\"%1\" is not a command.").arg(command);
        return std::nullopt;
    }
    // The distance from the start of the table is the enum value.
    request.kind = CommandKind(known - std::begin(CommandNames));
    request.description = o.value(QStringLiteral("description")).toString();
    // A missing "fields" becomes an empty object and so a request that sets nothing. If a field is
    // refused, fieldsFromMap has already set error.
    const auto fields =
        fieldsFromMap(o.value(QStringLiteral("fields")).toObject().toVariantMap(), error);
    if (!fields)
        return std::nullopt;
    request.fields = *fields;
    const QJsonValue calendar = o.value(QStringLiteral("calendar"));
    if (!calendar.isUndefined()) {
        // By default Qt skips characters that are not Base64; with this option one of them makes
        // decoding fail, so damaged data is not taken for a calendar.
        const auto decoded = QByteArray::fromBase64Encoding(
            calendar.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The type is checked as well because a number or an object turns into an empty text,
        // which decodes without an error.
        if (!calendar.isString() || !decoded) {
            error = QStringLiteral("The calendar of the request cannot be read.");
            return std::nullopt;
        }
        request.calendar = *decoded;
    }
    request.takeFilesToOpen = o.value(QStringLiteral("takeFilesToOpen")).toBool();
    return request;
}

QByteArray replyToBytes(const CommandReply &reply)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // replyFromBytes reads in this order. marks stands last because the reader treats it as
    // optional, by whether bytes remain; anything placed after it would upset that test.
    out << QByteArray(StatusNames[int(reply.status)]) << reply.message
        << recordsToBytes(reply.reminders) << reply.calendar << reply.report << reply.leftOut
        << qint32(reply.imported) << reply.marks;
    return bytes;
}

std::optional<CommandReply> replyFromBytes(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray status;
    CommandReply reply;
    QByteArray records;
    qint32 imported = 0;
    in >> status >> reply.message >> records >> reply.calendar >> reply.report >> reply.leftOut >>
        imported;
    reply.imported = imported;
    // Added later: a reply without them has none.
    if (!in.atEnd())
        in >> reply.marks;
    const auto *known = std::find_if(std::begin(StatusNames), std::end(StatusNames),
                                     [&](const char *name) { return status == name; });
    // Checked only after the last read, so a reply cut off anywhere, marks included, is refused,
    // as is a status name not in the table.
    if (in.status() != QDataStream::Ok || known == std::end(StatusNames))
        return std::nullopt;
    reply.status = CommandStatus(known - std::begin(StatusNames));
    // The reminders were read as one block of bytes and are unpacked only once the reply around
    // them has proved whole.
    auto reminders = recordsFromBytes(records);
    if (!reminders)
        return std::nullopt;
    reply.reminders = std::move(*reminders);
    return reply;
}

// Writes the text piece by piece instead of building a QJsonDocument, whose objects would sort the
// keys and lose the order wanted here.
QByteArray remindersAsJson(const std::vector<TAlarmInfo> &reminders, const QList<int> &marks)
{
    if (reminders.empty())
        return QByteArrayLiteral("[]\n");
    QByteArray out = QByteArrayLiteral("[\n");
    // An estimate of 400 bytes a reminder that only spares reallocations; longer texts still fit.
    out.reserve(qsizetype(reminders.size()) * 400);
    const auto text = [&out](const char *key, const QString &value, bool last = false) {
        out += "    \"";
        out += key;
        out += "\": ";
        appendJsonString(out, value);
        out += last ? "\n" : ",\n";
    };
    // This helper has no last form and always ends in a comma, so a flag must not be the final
    // key.
    const auto flag = [&out](const char *key, bool value) {
        out += "    \"";
        out += key;
        out += value ? "\": true,\n" : "\": false,\n";
    };
    // The keys in the order of ReminderFields, then the warnings and the rule.
    for (size_t i = 0; i < reminders.size(); ++i) {
        const TAlarmInfo &r = reminders[i];
        out += "  {\n";
        text("description", r.Description.text());
        text("time", isoTime(valueToTime(r.AlarmTime)));
        text("date", isoDate(valueToDate(r.StartDate)));
        text("repeat", repeatName(r.Frequency));
        if (r.Forever)
            out += "    \"until\": null,\n";
        else
            text("until", isoDate(valueToDate(r.UntilDate)));
        text("text", r.PopupText);
        text("sound", r.SoundFile);
        flag("loop", r.LoopSound);
        text("open", r.ExecFile);
        flag("deleteAfterLast", r.DeleteAfterLast);
        flag("enabled", r.Enabled);
        out += "    \"warnings\": [";
        const QList<int> warnings = reminderWarnings(r);
        for (qsizetype w = 0; w < warnings.size(); ++w) {
            if (w)
                out += ", ";
            out += QByteArray::number(warnings[w]);
        }
        out += "],\n";
        // marks may be empty or shorter than the list; a reminder beyond its end counts as
        // unmarked.
        const int mark = qsizetype(i) < marks.size() ? marks[qsizetype(i)] : 0;
        // JSON allows no comma after the last key, so whether "rule" gets one depends on whether a
        // mark follows.
        text("rule", repeatRule(r), mark == 0);
        if (mark != 0) {
            QByteArrayList extra;
            // The marks are bits and can stand together: 3 gives both lines, "conflict" first,
            // with a comma only between them.
            if (mark & MarkConflict)
                extra << "    \"conflict\": true";
            if (mark & MarkForeign)
                extra << "    \"foreign\": true";
            out += extra.join(",\n") + '\n';
        }
        out += i + 1 < reminders.size() ? "  },\n" : "  }\n";
    }
    out += "]\n";
    return out;
}

QString remindersAsTable(const std::vector<TAlarmInfo> &reminders)
{
    const QStringList heading{QStringLiteral("DESCRIPTION"), QStringLiteral("TIME"),
                              QStringLiteral("DATE"),        QStringLiteral("REPEAT"),
                              QStringLiteral("UNTIL"),       QStringLiteral("ENABLED")};
    std::vector<QStringList> rows{heading};
    for (const TAlarmInfo &r : reminders) {
        // A once reminder shows a dash even if Forever is unset, since its UntilDate has no
        // meaning.
        const bool ends = r.Frequency != FreqOnce && !r.Forever;
        rows.push_back({r.Description.text(), isoTime(valueToTime(r.AlarmTime)),
                        isoDate(valueToDate(r.StartDate)), repeatName(r.Frequency),
                        ends ? isoDate(valueToDate(r.UntilDate)) : QStringLiteral("-"),
                        r.Enabled ? QStringLiteral("yes") : QStringLiteral("no")});
    }
    // The heading is measured as a row like the others, so a column is never narrower than its
    // title.
    std::vector<qsizetype> widths(heading.size(), 0);
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[size_t(c)] = std::max(widths[size_t(c)], row.at(c).size());
    QString out;
    for (const QStringList &row : rows) {
        QString line;
        // Each column but the last is padded to its widest cell plus two spaces: a TIME column of
        // "10:30" cells is 5 wide and padded to 7. The last stays unpadded, so lines carry no
        // filler at the end.
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row.at(c).leftJustified(widths[size_t(c)] + 2) : row.at(c);
        out += line + QLatin1Char('\n');
    }
    return out;
}

} // namespace kestrin
