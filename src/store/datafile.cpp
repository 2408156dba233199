#include "datafile.h"

#include <cstring>

namespace kestrin {

namespace {

constexpr char kMagic[] = "KSTN10";

enum Tag : unsigned char
{
    TagEndOfList = 0x00,
    TagStartOfList = 0x01,
    TagInt8 = 0x02,
    TagInt16 = 0x03,
    TagInt32 = 0x04,
    TagString = 0x06,
    TagFalse = 0x08,
    TagTrue = 0x09,
    TagLongString = 0x0C,
};

class Writer
{
public:
    Writer(QByteArray &out, CodePage cp) : m_out(out), m_cp(cp) {}

    void tag(Tag t) { m_out.append(static_cast<char>(t)); }

    // Encoded straight into the output, after a header for its length in characters: a copy
    // per text was the largest cost of a save. Only characters outside the basic plane (two
    // characters, one byte) make the bytes fewer; the header is then written again.
    void string(const QString &text)
    {
        const qsizetype at = m_out.size();
        header(static_cast<quint32>(text.size()));
        const qsizetype start = m_out.size();
        appendEncoded(text, m_cp, m_out);
        const qsizetype n = m_out.size() - start;
        if (n == text.size())
            return;
        const QByteArray encoded = m_out.sliced(start, n);
        m_out.truncate(at);
        bytes(encoded);
    }

    void bytes(const QByteArray &b)
    {
        header(static_cast<quint32>(b.size()));
        m_out.append(b);
    }

    void integer(qint32 v)
    {
        if (v >= -128 && v <= 127) {
            tag(TagInt8);
            le(static_cast<quint32>(v), 1);
        } else if (v >= -32768 && v <= 32767) {
            tag(TagInt16);
            le(static_cast<quint32>(v), 2);
        } else {
            tag(TagInt32);
            le(static_cast<quint32>(v), 4);
        }
    }

    void boolean(bool b) { tag(b ? TagTrue : TagFalse); }

private:
    void header(quint32 n)
    {
        if (n <= 255) {
            tag(TagString);
            m_out.append(static_cast<char>(n));
        } else {
            tag(TagLongString);
            le(n, 4);
        }
    }

    void le(quint32 v, int size)
    {
        char b[4];
        for (int i = 0; i < size; ++i)
            b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        m_out.append(b, size);
    }

    QByteArray &m_out;
    CodePage m_cp;
};

// Why a read stopped, in words; set once, at the first failure.
struct ReadError
{
    QString what;
};

class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : m_data(bytes) {}

    qsizetype offset() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(m_data[m_pos]); }

    bool tag(Tag expected, const char *what, ReadError &err)
    {
        if (atEnd())
            return fail(
                err,
                QStringLiteral("the file ends where %1 was expected").arg(QLatin1String(what)));
        if (peek() != expected)
            return badTag(err, what);
        ++m_pos;
        return true;
    }

    // A string value's raw bytes, in either of its two forms.
    bool rawString(QByteArrayView &out, ReadError &err)
    {
        if (atEnd())
            return fail(err, QStringLiteral("the file ends where a text was expected"));
        quint32 length = 0;
        const unsigned char t = peek();
        if (t == TagString) {
            ++m_pos;
            if (!unsignedLe(1, length))
                return fail(err, QStringLiteral("the file ends inside a text's length"));
        } else if (t == TagLongString) {
            ++m_pos;
            if (!unsignedLe(4, length))
                return fail(err, QStringLiteral("the file ends inside a text's length"));
        } else {
            return badTag(err, "a text");
        }
        // Compared with what is left, never allocated up front: a damaged length is just damage.
        if (length > static_cast<quint64>(m_data.size() - m_pos))
            return fail(err, QStringLiteral("a text of %1 bytes at byte %2 runs past the end of "
                                            "the file")
                                 .arg(length)
                                 .arg(m_pos));
        out = m_data.sliced(m_pos, length);
        m_pos += length;
        return true;
    }

    bool integer(qint32 &out, ReadError &err)
    {
        if (atEnd())
            return fail(err, QStringLiteral("the file ends where a number was expected"));
        int size = 0;
        switch (peek()) {
        case TagInt8:
            size = 1;
            break;
        case TagInt16:
            size = 2;
            break;
        case TagInt32:
            size = 4;
            break;
        default:
            return badTag(err, "a number");
        }
        ++m_pos;
        quint32 v = 0;
        if (!unsignedLe(size, v))
            return fail(err, QStringLiteral("the file ends inside a number"));
        const int shift = 32 - 8 * size;
        out = static_cast<qint32>(v << shift) >> shift;
        return true;
    }

    // Any byte but "true" reads as false: older writers were not strict about it either.
    bool boolean(bool &out, ReadError &err)
    {
        if (atEnd())
            return fail(err, QStringLiteral("the file ends where a yes/no value was expected"));
        out = peek() == TagTrue;
        ++m_pos;
        return true;
    }

private:
    bool unsignedLe(int size, quint32 &out)
    {
        if (m_data.size() - m_pos < size)
            return false;
        quint32 v = 0;
        for (int i = 0; i < size; ++i)
            v |= static_cast<quint32>(static_cast<unsigned char>(m_data[m_pos + i])) << (8 * i);
        m_pos += size;
        out = v;
        return true;
    }

    bool badTag(ReadError &err, const char *what)
    {
        return fail(err, QStringLiteral("byte %1 holds the value tag 0x%2 where %3 was expected")
                             .arg(m_pos)
                             .arg(peek(), 2, 16, QLatin1Char('0'))
                             .arg(QLatin1String(what)));
    }

    static bool fail(ReadError &err, const QString &what)
    {
        err.what = what;
        return false;
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

QString decodeView(QByteArrayView bytes, CodePage cp)
{
    return decode(QByteArray::fromRawData(bytes.data(), bytes.size()), cp);
}

bool readText(Reader &r, QString &out, CodePage cp, ReadError &err)
{
    QByteArrayView raw;
    if (!r.rawString(raw, err))
        return false;
    out = decodeView(raw, cp);
    return true;
}

bool readDate(Reader &r, TDateTime &out, const DataFileFormat &format, const char *field,
              ReadError &err)
{
    QString text;
    if (!readText(r, text, format.codePage, err))
        return false;
    const std::optional<QDate> date = format.regional.parseDate(text, format.currentYear);
    if (!date) {
        err.what = QStringLiteral("the %1 \"%2\" is not a date").arg(QLatin1String(field), text);
        return false;
    }
    out = dateToValue(*date);
    return true;
}

bool readTime(Reader &r, TDateTime &out, const DataFileFormat &format, ReadError &err)
{
    QString text;
    if (!readText(r, text, format.codePage, err))
        return false;
    const std::optional<QTime> time = format.regional.parseTime(text);
    if (!time) {
        err.what = QStringLiteral("the time \"%1\" is not a time of day").arg(text);
        return false;
    }
    out = timeToValue(*time);
    return true;
}

bool readAlarm(Reader &r, TAlarmInfo &a, const DataFileFormat &format, ReadError &err)
{
    const CodePage cp = format.codePage;
    QString description;
    if (!readText(r, description, cp, err))
        return false;
    a.Description = description;
    return readTime(r, a.AlarmTime, format, err) &&
           readDate(r, a.StartDate, format, "start date", err) && r.integer(a.Frequency, err) &&
           r.boolean(a.Forever, err) && readDate(r, a.UntilDate, format, "end date", err) &&
           readText(r, a.PopupText, cp, err) && readText(r, a.SoundFile, cp, err) &&
           readText(r, a.ExecFile, cp, err) && r.boolean(a.DeleteAfterLast, err) &&
           r.boolean(a.LoopSound, err) && r.boolean(a.Enabled, err);
}

// The regional texts as the file can carry them. A designator or separator that the code page
// lacks would be written as '?', which no reader takes for a time or a date, so every reminder
// from that one on would be lost at the next load; the plain forms that the reader always accepts
// stand in for it.
RegionalSettings writableIn(const RegionalSettings &regional, CodePage cp)
{
    RegionalSettings r = regional;
    if (!canEncode(QString(r.dateSeparator), cp))
        r.dateSeparator = QLatin1Char('/');
    if (!canEncode(QString(r.timeSeparator), cp))
        r.timeSeparator = QLatin1Char(':');
    if (r.twelveHour && (!canEncode(r.amDesignator, cp) || !canEncode(r.pmDesignator, cp))) {
        r.amDesignator = QStringLiteral("AM");
        r.pmDesignator = QStringLiteral("PM");
    }
    return r;
}

LoadOutcome readList(Reader &r, std::vector<std::unique_ptr<TAlarmInfo>> &alarms,
                     const DataFileFormat &format)
{
    ReadError err;
    if (!r.tag(TagStartOfList, "the start of the list", err))
        return {LoadStatus::EndedEarly, err.what};
    for (;;) {
        if (r.atEnd())
            return {LoadStatus::EndedEarly,
                    QStringLiteral("the file ends after %1 reminders, before the end of the "
                                   "list")
                        .arg(alarms.size())};
        if (r.peek() == TagEndOfList)
            return {LoadStatus::Loaded, QString()};
        auto alarm = std::make_unique<TAlarmInfo>();
        if (!readAlarm(r, *alarm, format, err))
            return {
                LoadStatus::EndedEarly,
                QStringLiteral("reminder %1 is damaged: %2").arg(alarms.size() + 1).arg(err.what)};
        alarms.push_back(std::move(alarm));
    }
}

} // namespace

QByteArray SerializeAlarms(const TAlarmList &list, const DataFileFormat &format)
{
    QByteArray out;
    out.reserve(16 + static_cast<qsizetype>(list.Count()) * 128);
    Writer w(out, format.codePage);
    const RegionalSettings regional = writableIn(format.regional, format.codePage);
    w.bytes(QByteArray(kMagic));
    w.tag(TagStartOfList);
    for (int i = 0; i < list.Count(); ++i) {
        const TAlarmInfo &a = *list.at(i);
        w.string(a.Description);
        w.string(regional.formatTime(valueToTime(a.AlarmTime)));
        w.string(regional.formatDate(valueToDate(a.StartDate)));
        w.integer(a.Frequency);
        w.boolean(a.Forever);
        w.string(regional.formatDate(valueToDate(a.UntilDate)));
        w.string(a.PopupText);
        w.string(a.SoundFile);
        w.string(a.ExecFile);
        w.boolean(a.DeleteAfterLast);
        w.boolean(a.LoopSound);
        w.boolean(a.Enabled);
    }
    w.tag(TagEndOfList);
    return out;
}

LoadOutcome ParseAlarms(QByteArrayView bytes, TAlarmList &list, const DataFileFormat &format)
{
    Reader r(bytes);
    ReadError err;

    if (r.atEnd())
        return {LoadStatus::NoMagic, QStringLiteral("the file is empty")};
    QByteArrayView magic;
    if (!r.rawString(magic, err))
        return {LoadStatus::NoMagic, QStringLiteral("the file does not start with its "
                                                    "signature: %1")
                                         .arg(err.what)};
    if (magic != QByteArrayView(kMagic))
        return {LoadStatus::BadMagic,
                QStringLiteral("the file's signature is \"%1\", not \"%2\"")
                    .arg(decodeView(magic.first(std::min<qsizetype>(magic.size(), 32)),
                                    format.codePage),
                         QLatin1String(kMagic))};

    list.Empty();
    // Every reminder read before the end or the damage goes into the list, in file order.
    std::vector<std::unique_ptr<TAlarmInfo>> alarms;
    const LoadOutcome outcome = readList(r, alarms, format);
    addAlarms(list, std::move(alarms));
    return outcome;
}

} // namespace kestrin
