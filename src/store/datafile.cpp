// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/datafile.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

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

// The date and time texts' regional formats, taken apart once per save into the bytes they put
// into the file: a save writes three of these texts per reminder, and building each as a QString
// and then encoding it was most of the cost of a save.
struct TextBytes
{
    explicit TextBytes(const RegionalSettings &writable, CodePage cp) : regional(writable)
    {
        // The separators and designators are ones the code page holds (see writableIn): one
        // byte per character.
        dateSeparator = encode(QString(writable.dateSeparator), cp).at(0);
        timeSeparator = encode(QString(writable.timeSeparator), cp).at(0);
        twelveHour = writable.twelveHour;
        hourLeadingZero = writable.hourLeadingZero;
        designatorBeforeTime = writable.designatorBeforeTime;
        if (twelveHour) {
            const QByteArray am = encode(writable.amDesignator, cp);
            const QByteArray pm = encode(writable.pmDesignator, cp);
            amAffix = designatorBeforeTime ? am + ' ' : ' ' + am;
            pmAffix = designatorBeforeTime ? pm + ' ' : ' ' + pm;
        }
    }

    RegionalSettings regional; // for the dates the byte writer does not cover
    char dateSeparator = '/';
    char timeSeparator = ':';
    bool twelveHour = false;
    bool hourLeadingZero = true;
    bool designatorBeforeTime = false;
    // The designator with its blank, in the order they stand on their side of the time.
    QByteArray amAffix;
    QByteArray pmAffix;
};

// Writes through a pointer into room made ahead, and cuts the output to what was written at the
// end: a save writes thirty values per reminder, and a QByteArray append per value (a call, a
// capacity check and a terminator each) cost more than the bytes. room(n) makes sure of n bytes;
// the other calls rely on the room their caller made.
class Writer
{
public:
    Writer(QByteArray &out, CodePage cp, const TextBytes &texts, qsizetype expected)
        : m_out(out), m_cp(cp), m_texts(texts)
    {
        m_out.resize(expected);
        m_at = m_out.data();
        m_end = m_at + m_out.size();
    }

    void room(qsizetype n)
    {
        if (m_end - m_at >= n)
            return;
        const qsizetype used = m_at - m_out.data();
        m_out.resize(std::max(used + n, 2 * m_out.size()));
        m_at = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    void finish() { m_out.truncate(m_at - m_out.constData()); }

    void tag(Tag t) { *m_at++ = static_cast<char>(t); }

    // Room: text.size() + 5. Encoded straight into the output after a header for its length in
    // characters. Only characters outside the basic plane (two characters, one byte) make the
    // bytes fewer; when that changes the header's form, the bytes move to meet the new one.
    void string(QStringView text)
    {
        const qsizetype units = text.size();
        char *const head = m_at;
        char *const body = head + headerSize(units);
        const qsizetype n = encodeInto(text, m_cp, body);
        if (headerSize(n) != headerSize(units))
            std::memmove(head + headerSize(n), body, static_cast<size_t>(n));
        m_at = header(head, n) + n;
    }

    // Room: b.size() + 5.
    void bytes(QByteArrayView b)
    {
        m_at = header(m_at, b.size());
        put(b);
    }

    // Room: 5.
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

    // Room: 15. "mm/dd/yyyy", month first, with the regional separator.
    void date(TDateTime value)
    {
        // The end date of a reminder without one is its start date, and lists hold runs of
        // reminders on one day: the last date's bytes are kept for the next.
        const qint64 dayNumber = valueToDayNumber(value);
        if (dayNumber != m_lastDayNumber) {
            int year = 0, month = 0, day = 0;
            if (!dayNumberToDate(dayNumber, year, month, day)) {
                // A year outside 1 to 9999 is damage a date text cannot show; it is written as
                // the regional formatter writes it, not made up here.
                string(m_texts.regional.formatDate(valueToDate(value)));
                return;
            }
            char *to = header(m_lastDate, 10);
            to = twoDigits(to, month);
            *to++ = m_texts.dateSeparator;
            to = twoDigits(to, day);
            *to++ = m_texts.dateSeparator;
            to = twoDigits(to, year / 100);
            twoDigits(to, year % 100);
            m_lastDayNumber = dayNumber;
        }
        std::memcpy(m_at, m_lastDate, sizeof m_lastDate);
        m_at += sizeof m_lastDate;
    }

    // Room: 13 + the longer designator. The long time format, as RegionalSettings::formatTime.
    void time(TDateTime value)
    {
        const TextBytes &f = m_texts;
        const int seconds = valueToMsecsOfDay(value) / 1000;
        const int hour = seconds / 3600;
        int shown = hour;
        if (f.twelveHour) {
            shown %= 12;
            if (shown == 0)
                shown = 12;
        }
        const bool twoHourDigits = f.hourLeadingZero || shown >= 10;
        const QByteArray *affix = nullptr;
        if (f.twelveHour)
            affix = hour < 12 ? &f.amAffix : &f.pmAffix;
        m_at = header(m_at, (twoHourDigits ? 8 : 7) + (affix ? affix->size() : 0));
        if (affix && f.designatorBeforeTime)
            put(*affix);
        if (twoHourDigits)
            m_at = twoDigits(m_at, shown);
        else
            *m_at++ = static_cast<char>('0' + shown);
        *m_at++ = f.timeSeparator;
        m_at = twoDigits(m_at, seconds / 60 % 60);
        *m_at++ = f.timeSeparator;
        m_at = twoDigits(m_at, seconds % 60);
        if (affix && !f.designatorBeforeTime)
            put(*affix);
    }

private:
    static qsizetype headerSize(qsizetype n) { return n <= 255 ? 2 : 5; }

    // Writes a string value's tag and length at at; returns where its bytes go.
    char *header(char *at, qsizetype n)
    {
        if (n <= 255) {
            at[0] = static_cast<char>(TagString);
            at[1] = static_cast<char>(n);
            return at + 2;
        }
        at[0] = static_cast<char>(TagLongString);
        const auto v = static_cast<quint32>(n);
        for (int i = 0; i < 4; ++i)
            at[1 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return at + 5;
    }

    void put(QByteArrayView b)
    {
        std::memcpy(m_at, b.data(), static_cast<size_t>(b.size()));
        m_at += b.size();
    }

    static char *twoDigits(char *at, int n)
    {
        at[0] = static_cast<char>('0' + n / 10);
        at[1] = static_cast<char>('0' + n % 10);
        return at + 2;
    }

    void le(quint32 v, int size)
    {
        for (int i = 0; i < size; ++i)
            *m_at++ = static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    QByteArray &m_out;
    CodePage m_cp;
    const TextBytes &m_texts;
    char *m_at = nullptr;
    char *m_end = nullptr;
    // The day written last by date() and its string value's bytes, header included.
    qint64 m_lastDayNumber = std::numeric_limits<qint64>::min();
    char m_lastDate[12] = {};
};

// Why a read stopped, in words; set once, at the first failure.
struct ReadError
{
    QString what;
};

// Reads values from bytes in memory, or from a file in pieces: have(n) makes sure of n bytes
// ahead, reading more from the file when the piece in hand runs out. The fast path is one
// comparison, so the bytes in memory (the fuzzer, the benchmarks) read as fast as before.
class Reader
{
public:
    static constexpr qsizetype Piece = 64 * 1024;

    explicit Reader(QByteArrayView bytes)
        : m_at(bytes.data()), m_end(bytes.data() + bytes.size()), m_base(bytes.data()),
          m_size(bytes.size())
    {
    }
    Reader(QIODevice &file, qint64 size) : m_file(&file), m_size(size) {}

    qint64 offset() const { return m_consumed + (m_at - m_base); }
    // What the file's size says is left; a file that shrinks under the reader ends early.
    qint64 left() const { return m_size - offset(); }
    bool atEnd() { return !have(1); }
    // Only after have(1).
    unsigned char peek() const { return static_cast<unsigned char>(*m_at); }
    // Why the file could not be read on, or empty when it could.
    const QString &readError() const { return m_readError; }

    bool tag(Tag expected, const char *what, ReadError &err)
    {
        if (atEnd())
            return fail(
                err,
                QStringLiteral("the file ends where %1 was expected").arg(QLatin1String(what)));
        if (peek() != expected)
            return badTag(err, what);
        ++m_at;
        return true;
    }

    // A string value's raw bytes, in either of its two forms; valid until the next read.
    bool rawString(QByteArrayView &out, ReadError &err)
    {
        if (atEnd())
            return fail(err, QStringLiteral("the file ends where a text was expected"));
        quint32 length = 0;
        const unsigned char t = peek();
        if (t == TagString) {
            ++m_at;
            if (!unsignedLe(1, length))
                return fail(err, QStringLiteral("the file ends inside a text's length"));
        } else if (t == TagLongString) {
            ++m_at;
            if (!unsignedLe(4, length))
                return fail(err, QStringLiteral("the file ends inside a text's length"));
        } else {
            return badTag(err, "a text");
        }
        // Compared with what is left, never allocated up front: a damaged length is just damage.
        if (length > left())
            return fail(err, QStringLiteral("a text of %1 bytes at byte %2 runs past the end of "
                                            "the file")
                                 .arg(length)
                                 .arg(offset()));
        if (length > MaxTextBytes)
            return fail(err, QStringLiteral("a text of %1 bytes at byte %2 is longer than any "
                                            "reminder's text")
                                 .arg(length)
                                 .arg(offset()));
        if (!have(length))
            return fail(err,
                        QStringLiteral("the file ends inside a text at byte %1").arg(offset()));
        out = QByteArrayView(m_at, length);
        m_at += length;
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
        ++m_at;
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
        ++m_at;
        return true;
    }

private:
    bool have(qsizetype n) { return m_end - m_at >= n || fill(n); }

    // Keeps the bytes not yet read and reads on behind them until n are in hand. The buffer
    // grows only for a text longer than a piece, and never beyond the longest text read.
    bool fill(qsizetype n)
    {
        if (!m_file || !m_readError.isEmpty())
            return false;
        const qsizetype kept = m_end - m_at;
        m_consumed += m_at - m_base;
        const qsizetype needed = std::max(n, Piece);
        if (m_buffer.size() < needed) {
            QByteArray bigger(needed, Qt::Uninitialized);
            if (kept > 0)
                std::memcpy(bigger.data(), m_at, static_cast<size_t>(kept));
            m_buffer.swap(bigger);
        } else if (kept > 0) {
            std::memmove(m_buffer.data(), m_at, static_cast<size_t>(kept));
        }
        m_base = m_buffer.constData();
        m_at = m_base;
        m_end = m_base + kept;
        while (m_end - m_at < n) {
            const qsizetype used = m_end - m_base;
            const qint64 got = m_file->read(m_buffer.data() + used, m_buffer.size() - used);
            if (got < 0) {
                m_readError = m_file->errorString();
                return false;
            }
            if (got == 0)
                return false;
            m_end += got;
        }
        return true;
    }

    bool unsignedLe(int size, quint32 &out)
    {
        if (!have(size))
            return false;
        quint32 v = 0;
        for (int i = 0; i < size; ++i)
            v |= static_cast<quint32>(static_cast<unsigned char>(m_at[i])) << (8 * i);
        m_at += size;
        out = v;
        return true;
    }

    bool badTag(ReadError &err, const char *what)
    {
        return fail(err, QStringLiteral("byte %1 holds the value tag 0x%2 where %3 was expected")
                             .arg(offset())
                             .arg(peek(), 2, 16, QLatin1Char('0'))
                             .arg(QLatin1String(what)));
    }

    static bool fail(ReadError &err, const QString &what)
    {
        err.what = what;
        return false;
    }

    const char *m_at = nullptr;
    const char *m_end = nullptr;
    const char *m_base = nullptr; // where offset m_consumed is
    qint64 m_consumed = 0;
    QIODevice *m_file = nullptr;
    qint64 m_size = 0;
    QByteArray m_buffer;
    QString m_readError;
};

QString decodeView(QByteArrayView bytes, CodePage cp)
{
    return decode(bytes, cp);
}

// Up to 16 bytes of a text, packed into two words, as the key of a cache slot.
struct ShortKey
{
    quint64 a = 0;
    quint64 b = 0;
    qsizetype size = -1;
    bool operator==(const ShortKey &) const = default;
};

bool packKey(QByteArrayView raw, ShortKey &key)
{
    if (raw.size() > 16)
        return false;
    char bytes[16] = {};
    std::memcpy(bytes, raw.data(), static_cast<size_t>(raw.size()));
    std::memcpy(&key.a, bytes, 8);
    std::memcpy(&key.b, bytes + 8, 8);
    key.size = raw.size();
    return true;
}

quint64 mix(quint64 h)
{
    h ^= h >> 32;
    h *= 0x9e3779b97f4a7c15ULL;
    h ^= h >> 29;
    return h;
}

quint64 hashBytes(QByteArrayView raw)
{
    quint64 h = 0x4b53544e31303030ULL ^ static_cast<quint64>(raw.size());
    const char *at = raw.data();
    qsizetype left = raw.size();
    for (; left >= 8; left -= 8, at += 8) {
        quint64 v;
        std::memcpy(&v, at, 8);
        h = (h ^ v) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
    }
    if (left > 0) {
        quint64 v = 0;
        std::memcpy(&v, at, static_cast<size_t>(left));
        h = (h ^ v) * 0x9e3779b97f4a7c15ULL;
    }
    return mix(h);
}

// What the texts of one load read as, kept for the texts that come again. A list's reminders
// share their dates and times, and often their sounds and popup texts: reading a date or a time
// by the regional rules, or making a text anew, costs many times what finding it here does, and
// a text met again is one text in memory, not one per reminder. A slot holds the last text that
// fell into it; what the cache gives is always what reading the text afresh would give.
class ParseCache
{
public:
    explicit ParseCache(const DataFileFormat &format) : m_format(format) {}

    // The value of a date text, or nothing when it is not a date.
    std::optional<TDateTime> date(QByteArrayView raw)
    {
        return value(m_dates, raw, [this](const QString &text) -> std::optional<TDateTime> {
            const std::optional<QDate> d = m_format.regional.parseDate(text, m_format.currentYear);
            return d ? std::optional<TDateTime>(dateToValue(*d)) : std::nullopt;
        });
    }

    // The value of a time text, or nothing when it is not a time of day.
    std::optional<TDateTime> time(QByteArrayView raw)
    {
        return value(m_times, raw, [this](const QString &text) -> std::optional<TDateTime> {
            const std::optional<QTime> t = m_format.regional.parseTime(text);
            return t ? std::optional<TDateTime>(timeToValue(*t)) : std::nullopt;
        });
    }

    QString text(QByteArrayView raw)
    {
        if (raw.size() > MaxSharedText)
            return decode(raw, m_format.codePage);
        if (m_texts.empty())
            m_texts.resize(Slots);
        const quint64 h = hashBytes(raw);
        TextSlot &slot = m_texts[static_cast<size_t>(h >> (64 - SlotBits))];
        if (slot.used && slot.hash == h && decodesTo(raw, m_format.codePage, slot.text))
            return slot.text;
        slot.text = decode(raw, m_format.codePage);
        slot.hash = h;
        slot.used = true;
        return slot.text;
    }

private:
    static constexpr int SlotBits = 12;
    static constexpr size_t Slots = size_t(1) << SlotBits;
    // Longer texts seldom come twice, and their hash would cost what their decoding does.
    static constexpr qsizetype MaxSharedText = 256;

    struct ValueSlot
    {
        ShortKey key;
        std::optional<TDateTime> value;
    };
    struct TextSlot
    {
        quint64 hash = 0;
        bool used = false;
        QString text;
    };

    template <class Read>
    std::optional<TDateTime> value(std::vector<ValueSlot> &table, QByteArrayView raw, Read read)
    {
        ShortKey key;
        if (!packKey(raw, key))
            return read(decode(raw, m_format.codePage));
        if (table.empty())
            table.resize(Slots);
        const quint64 h = mix(key.a ^ mix(key.b ^ static_cast<quint64>(key.size)));
        ValueSlot &slot = table[static_cast<size_t>(h >> (64 - SlotBits))];
        if (slot.key == key)
            return slot.value;
        slot.key = key;
        slot.value = read(decode(raw, m_format.codePage));
        return slot.value;
    }

    const DataFileFormat &m_format;
    std::vector<ValueSlot> m_dates;
    std::vector<ValueSlot> m_times;
    std::vector<TextSlot> m_texts;
};

bool readDate(Reader &r, TDateTime &out, const DataFileFormat &format, ParseCache &cache,
              const char *field, ReadError &err)
{
    QByteArrayView raw;
    if (!r.rawString(raw, err))
        return false;
    const std::optional<TDateTime> value = cache.date(raw);
    if (!value) {
        err.what = QStringLiteral("the %1 \"%2\" is not a date")
                       .arg(QLatin1String(field), decodeView(raw, format.codePage));
        return false;
    }
    out = *value;
    return true;
}

bool readTime(Reader &r, TDateTime &out, const DataFileFormat &format, ParseCache &cache,
              ReadError &err)
{
    QByteArrayView raw;
    if (!r.rawString(raw, err))
        return false;
    const std::optional<TDateTime> value = cache.time(raw);
    if (!value) {
        err.what = QStringLiteral("the time \"%1\" is not a time of day")
                       .arg(decodeView(raw, format.codePage));
        return false;
    }
    out = *value;
    return true;
}

bool readText(Reader &r, QString &out, ParseCache &cache, ReadError &err)
{
    QByteArrayView raw;
    if (!r.rawString(raw, err))
        return false;
    out = cache.text(raw);
    return true;
}

bool readAlarm(Reader &r, TAlarmInfo &a, const DataFileFormat &format, ParseCache &cache,
               ReadError &err)
{
    QByteArrayView raw;
    if (!r.rawString(raw, err))
        return false;
    // One byte is one character: the first 64 bytes are the description the record keeps.
    a.Description =
        decode(raw.first(std::min<qsizetype>(raw.size(), MaxDescriptionLength)), format.codePage);
    return readTime(r, a.AlarmTime, format, cache, err) &&
           readDate(r, a.StartDate, format, cache, "start date", err) &&
           r.integer(a.Frequency, err) && r.boolean(a.Forever, err) &&
           readDate(r, a.UntilDate, format, cache, "end date", err) &&
           readText(r, a.PopupText, cache, err) && readText(r, a.SoundFile, cache, err) &&
           readText(r, a.ExecFile, cache, err) && r.boolean(a.DeleteAfterLast, err) &&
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

LoadOutcome readList(Reader &r, std::vector<TAlarmList::Entry> &alarms,
                     const DataFileFormat &format, std::vector<std::pair<QString, quint64>> *prints)
{
    ReadError err;
    if (!r.tag(TagStartOfList, "the start of the list", err))
        return {LoadStatus::EndedEarly, err.what};
    ParseCache cache(format);
    for (;;) {
        if (r.atEnd())
            return {LoadStatus::EndedEarly,
                    QStringLiteral("the file ends after %1 reminders, before the end of the "
                                   "list")
                        .arg(alarms.size())};
        if (r.peek() == TagEndOfList)
            return {LoadStatus::Loaded, QString()};
        auto alarm = std::make_unique<TAlarmInfo>();
        if (!readAlarm(r, *alarm, format, cache, err))
            return {
                LoadStatus::EndedEarly,
                QStringLiteral("reminder %1 is damaged: %2").arg(alarms.size() + 1).arg(err.what)};
        QString key = alarm->Description;
        if (prints)
            prints->emplace_back(key, alarmPrint(*alarm));
        alarms.push_back({std::move(key), std::move(alarm)});
    }
}

LoadOutcome readAlarms(Reader &r, TAlarmList &list, const DataFileFormat &format,
                       ListPrints *prints = nullptr)
{
    ReadError err;
    if (r.atEnd()) {
        if (!r.readError().isEmpty())
            return {LoadStatus::Unreadable, r.readError()};
        return {LoadStatus::NoMagic, QStringLiteral("the file is empty")};
    }
    QByteArrayView magic;
    if (!r.rawString(magic, err)) {
        if (!r.readError().isEmpty())
            return {LoadStatus::Unreadable, r.readError()};
        return {LoadStatus::NoMagic, QStringLiteral("the file does not start with its "
                                                    "signature: %1")
                                         .arg(err.what)};
    }
    if (magic != QByteArrayView(kMagic))
        return {LoadStatus::BadMagic,
                QStringLiteral("the file's signature is \"%1\", not \"%2\"")
                    .arg(decodeView(magic.first(std::min<qsizetype>(magic.size(), 32)),
                                    format.codePage),
                         QLatin1String(kMagic))};

    list.Empty();
    // Every reminder read before the end or the damage goes into the list, in file order.
    std::vector<TAlarmList::Entry> alarms;
    std::vector<std::pair<QString, quint64>> taken;
    // Room for what a file of this size holds when its reminders are of the usual size (about
    // 112 bytes), up to two million: more than that, or a file of another kind, grows as read.
    if (r.left() > 0)
        alarms.reserve(static_cast<size_t>(std::min<qint64>(r.left() / 112, 1 << 21)));
    LoadOutcome outcome = readList(r, alarms, format, prints ? &taken : nullptr);
    if (outcome.status == LoadStatus::Loaded)
        outcome.bytesAfterList = std::max<qint64>(0, r.left() - 1);
    else if (!r.readError().isEmpty())
        outcome.detail = QStringLiteral("the file cannot be read after byte %1: %2")
                             .arg(r.offset())
                             .arg(r.readError());
    // As read, each reminder is what a save and a load give back, where the format keeps every
    // value it writes.
    const bool inOrder = list.AddAll(std::move(alarms), roundTripsExactly(format));
    // Read in order, the list holds them as read; otherwise they are taken from the list.
    if (prints)
        *prints = inOrder ? ListPrints(std::move(taken)) : ListPrints(list);
    return outcome;
}

} // namespace

namespace {

// The most one reminder's values can take in the file: seven string headers, two dates, the time
// with the longer designator, the number and the five booleans, and its four texts at one byte
// per character at most.
qsizetype alarmRoom(const TextBytes &texts, const TAlarmInfo &a)
{
    return 7 * 5 + 2 * 10 + 8 + std::max(texts.amAffix.size(), texts.pmAffix.size()) + 5 + 5 +
           a.Description.length() + a.PopupText.size() + a.SoundFile.size() + a.ExecFile.size();
}

// Room: alarmRoom(a).
void writeAlarm(Writer &w, const TAlarmInfo &a)
{
    w.string(a.Description.text());
    w.time(a.AlarmTime);
    w.date(a.StartDate);
    w.integer(a.Frequency);
    w.boolean(a.Forever);
    w.date(a.UntilDate);
    w.string(a.PopupText);
    w.string(a.SoundFile);
    w.string(a.ExecFile);
    w.boolean(a.DeleteAfterLast);
    w.boolean(a.LoopSound);
    w.boolean(a.Enabled);
}

bool sameAlarms(const TAlarmList &a, const TAlarmList &b)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a.keyAt(i) != b.keyAt(i) || !(*a.at(i) == *b.at(i)))
            return false;
    return true;
}

// Reminders that between them hold every value the format can get wrong when it writes what it
// read: every hour of the day (the designators, the hour's digits), the first and last days a
// date text can show and a leap day (the separator, the year's digits), and every character the
// code page has.
bool probeRoundTrip(const DataFileFormat &format)
{
    QByteArray everyByte(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        everyByte[b] = static_cast<char>(b);
    const QString everyCharacter = decode(everyByte, format.codePage);
    const QDate dates[] = {QDate(1, 1, 1),      QDate(9999, 12, 31), QDate(2000, 2, 29),
                           QDate(1899, 12, 30), QDate(100, 3, 1),    QDate(2026, 6, 15)};
    const QTime minutes[] = {QTime(0, 0, 0), QTime(0, 59, 59), QTime(0, 7, 5)};
    TAlarmList probe{KeyCollator(QLocale::c())};
    int n = 0;
    for (int hour = 0; hour < 24; ++hour) {
        for (const QTime &m : minutes) {
            auto a = std::make_unique<TAlarmInfo>();
            a->Description = QStringLiteral("T%1").arg(n, 3, 10, QLatin1Char('0'));
            a->AlarmTime = timeToValue(QTime(hour, m.minute(), m.second()));
            a->StartDate = dateToValue(dates[n % std::size(dates)]);
            a->UntilDate = dateToValue(dates[(n + 1) % std::size(dates)]);
            a->Frequency = n % FrequencyCount;
            a->Forever = n % 2 == 0;
            if (n == 0) {
                a->PopupText = everyCharacter;
                a->SoundFile = everyCharacter.mid(128);
            }
            a->Enabled = n % 3 == 0;
            addAlarm(probe, std::move(a));
            ++n;
        }
    }
    TAlarmList back{KeyCollator(QLocale::c())};
    const LoadOutcome outcome = ParseAlarms(SerializeAlarms(probe, format), back, format);
    return outcome.status == LoadStatus::Loaded && sameAlarms(probe, back);
}

} // namespace

bool roundTripsExactly(const DataFileFormat &format)
{
    // A program reads and writes in one format: the last answer is kept.
    struct Known
    {
        RegionalSettings regional;
        CodePage codePage = CodePage::Cp1252;
        bool exact = false;
    };
    static thread_local std::optional<Known> last;
    static thread_local bool probing = false;
    if (last && last->regional == format.regional && last->codePage == format.codePage)
        return last->exact;
    if (probing)
        return false; // the probe's own load
    probing = true;
    const bool exact = probeRoundTrip(format);
    probing = false;
    last = Known{format.regional, format.codePage, exact};
    return exact;
}

QByteArray SerializeAlarms(const TAlarmList &list, const DataFileFormat &format)
{
    const TextBytes texts(writableIn(format.regional, format.codePage), format.codePage);
    QByteArray out;
    Writer w(out, format.codePage, texts, 16 + static_cast<qsizetype>(list.Count()) * 128);
    w.room(16);
    w.bytes(QByteArrayView(kMagic));
    w.tag(TagStartOfList);
    for (int i = 0; i < list.Count(); ++i) {
        const TAlarmInfo &a = *list.at(i);
        w.room(alarmRoom(texts, a));
        writeAlarm(w, a);
    }
    w.room(1);
    w.tag(TagEndOfList);
    w.finish();
    return out;
}

bool settleAlarms(TAlarmList &list, const DataFileFormat &format)
{
    if (!list.anyMarked())
        return true;
    const TextBytes texts(writableIn(format.regional, format.codePage), format.codePage);
    ParseCache cache(format);
    std::vector<int> positions;
    if (list.allMarked()) {
        positions.resize(static_cast<size_t>(list.Count()));
        std::iota(positions.begin(), positions.end(), 0);
    } else {
        positions = list.markedPositions();
    }
    bool cut = false;
    QByteArray bytes;
    for (const int p : positions) {
        const TAlarmInfo &a = *list.at(p);
        {
            Writer w(bytes, format.codePage, texts, alarmRoom(texts, a));
            writeAlarm(w, a);
            w.finish();
        }
        Reader r(bytes);
        TAlarmInfo back;
        ReadError err;
        if (!readAlarm(r, back, format, cache, err)) {
            // A load would end here: this reminder and every one after it are gone.
            while (list.Count() > p)
                list.Remove(list.Count() - 1);
            cut = true;
            break;
        }
        // The schedule is kept beside the file, never in it: a load leaves it to its keeper.
        back.schedule = a.schedule;
        if (!(back == a))
            *list.edit(p) = std::move(back);
    }
    const bool merged = list.settle([](const TAlarmInfo &a) { return a.Description.text(); });
    return !cut && !merged;
}

LoadOutcome ParseAlarms(QByteArrayView bytes, TAlarmList &list, const DataFileFormat &format)
{
    Reader r(bytes);
    return readAlarms(r, list, format);
}

LoadOutcome ReadAlarms(QIODevice &file, qint64 size, TAlarmList &list, const DataFileFormat &format,
                       ListPrints *prints)
{
    Reader r(file, size);
    return readAlarms(r, list, format, prints);
}

} // namespace kestrin
