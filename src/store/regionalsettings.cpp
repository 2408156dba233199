// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/regionalsettings.h"

namespace kestrin {

namespace {

// Builds the regional formats that date and time texts depend on, either with English names or
// from a QLocale, then writes and reads texts in them. Building from a locale scans its format
// patterns for separators, hour width and designator place, after quoted literals are blanked.
// Writing fills small fixed buffers from those fields. Reading runs a Scanner over the text: its
// methods share one position, so the order of the calls is the grammar accepted. Both parsers give
// a value only if the whole text was consumed and every part is in range.
const std::array<const char *, 7> kEnglishDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
const std::array<const char *, 12> kEnglishMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// A locale pattern with its quoted literal texts blanked out, so their letters and punctuation
// are not taken for fields or separators.
QString withoutLiterals(const QString &pattern)
{
    // Quotes and quoted characters become spaces one for one: "HH 'h' mm" loses its middle h,
    // which would otherwise pass for an hour field. A doubled quote flips the state twice and
    // leaves it as it was.
    QString out = pattern;
    bool quoted = false;
    for (QChar &c : out) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            c = QLatin1Char(' ');
        } else if (quoted) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

// The first punctuation or symbol character at or after from (direction marks and letters are
// not separators), or a null QChar.
QChar firstSeparator(const QString &pattern, qsizetype from)
{
    for (qsizetype i = from; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c.isPunct() || c.isSymbol())
            return c;
    }
    return QChar();
}

// n must lie in 0 to 99, and out must have room for two characters; 7 gives "07".
void putTwoDigits(QChar *out, int n)
{
    out[0] = QLatin1Char(char('0' + n / 10));
    out[1] = QLatin1Char(char('0' + n % 10));
}

void appendTwoDigits(QString &out, int n)
{
    out.append(QLatin1Char(char('0' + n / 10)));
    out.append(QLatin1Char(char('0' + n % 10)));
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// A left-to-right reader over a date or time text.
class Scanner
{
public:
    explicit Scanner(const QString &text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_pos < m_text.size() && isBlank(m_text.at(m_pos)))
            ++m_pos;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }

    // Decimal digits; more than nine of them is no number any field could hold.
    bool number(int &value, int *digits = nullptr)
    {
        qsizetype start = m_pos;
        int v = 0;
        while (m_pos < m_text.size() && m_text.at(m_pos) >= QLatin1Char('0') &&
               m_text.at(m_pos) <= QLatin1Char('9')) {
            // Nine digits reach at most 999,999,999, which fits an int; stopping before a tenth
            // keeps the multiplication below from overflowing.
            if (m_pos - start >= 9)
                return false;
            v = v * 10 + (m_text.at(m_pos).unicode() - '0');
            ++m_pos;
        }
        if (m_pos == start)
            return false;
        // Set only on success, so a caller's preset value survives a failed read; parseDate relies
        // on this for its default year.
        value = v;
        if (digits)
            *digits = static_cast<int>(m_pos - start);
        return true;
    }

    // One of the accepted separator characters.
    template <size_t N> bool separator(const std::array<QChar, N> &accepted)
    {
        if (atEnd())
            return false;
        for (const QChar c : accepted) {
            // A null entry matches nothing, not even a null character in the text.
            if (!c.isNull() && m_text.at(m_pos) == c) {
                ++m_pos;
                return true;
            }
        }
        return false;
    }

    bool word(const QString &w)
    {
        // Every text starts with the empty string, so without this test a locale with an empty AM
        // text would have every time read as AM.
        if (w.isEmpty())
            return false;
        if (QStringView(m_text).mid(m_pos).startsWith(w, Qt::CaseInsensitive)) {
            m_pos += w.size();
            return true;
        }
        return false;
    }

private:
    // Held by reference: the text must outlive the scanner.
    const QString &m_text;
    qsizetype m_pos = 0;
};

enum class Designator
{
    None,
    Am,
    Pm
};

// The settings' own designators are tried first, then the English ones, so "AM" and "PM" are also
// understood under settings that use other words. When nothing matches, the position has not
// moved.
Designator readDesignator(Scanner &s, const RegionalSettings &r)
{
    if (s.word(r.amDesignator))
        return Designator::Am;
    if (s.word(r.pmDesignator))
        return Designator::Pm;
    if (s.word(QStringLiteral("AM")))
        return Designator::Am;
    if (s.word(QStringLiteral("PM")))
        return Designator::Pm;
    return Designator::None;
}

} // namespace

RegionalSettings RegionalSettings::defaults()
{
    RegionalSettings r;
    // Index 0 is Monday, in step with QDate, which counts weekdays from 1 for Monday.
    for (size_t i = 0; i < r.dayNames.size(); ++i)
        r.dayNames[i] = QString::fromLatin1(kEnglishDays[i]);
    for (size_t i = 0; i < r.monthNames.size(); ++i)
        r.monthNames[i] = QString::fromLatin1(kEnglishMonths[i]);
    return r;
}

RegionalSettings RegionalSettings::fromLocale(const QLocale &locale)
{
    RegionalSettings r;

    const QString date = withoutLiterals(locale.dateFormat(QLocale::ShortFormat));
    const QChar dateSep = firstSeparator(date, 0);
    r.dateSeparator = dateSep.isNull() ? QLatin1Char('/') : dateSep;

    const QString time = withoutLiterals(locale.timeFormat(QLocale::LongFormat));
    qsizetype hourPos = time.indexOf(QLatin1Char('h'));
    const qsizetype hourPos24 = time.indexOf(QLatin1Char('H'));
    // The hour field is whichever of h and H comes first; when only one is present, that one is
    // taken, and with neither the position stays -1.
    if (hourPos < 0 || (hourPos24 >= 0 && hourPos24 < hourPos))
        hourPos = hourPos24;
    // Any a left after blanking belongs to the AM/PM field, in whichever case the pattern writes
    // it. In "AP h:mm:ss" it is at 0 and the hour at 3, so the designator goes before the time.
    qsizetype designatorPos = time.indexOf(QLatin1Char('a'), 0, Qt::CaseInsensitive);
    r.twelveHour = designatorPos >= 0;
    r.designatorBeforeTime = r.twelveHour && hourPos >= 0 && designatorPos < hourPos;
    if (hourPos >= 0) {
        r.hourLeadingZero = hourPos + 1 < time.size() && time.at(hourPos + 1) == time.at(hourPos);
        // Searched from the hour onwards, so punctuation ahead of it is not taken for the time
        // separator.
        const QChar timeSep = firstSeparator(time, hourPos);
        r.timeSeparator = timeSep.isNull() ? QLatin1Char(':') : timeSep;
    }

    r.amDesignator = locale.amText();
    r.pmDesignator = locale.pmText();
    // The names stand alone in our texts ("Thursday, March 15"), so the nominative forms, as the
    // regional settings of Windows give them; the format forms are genitive in many languages.
    for (int d = 1; d <= 7; ++d)
        r.dayNames[static_cast<size_t>(d - 1)] = locale.standaloneDayName(d, QLocale::LongFormat);
    for (int m = 1; m <= 12; ++m)
        r.monthNames[static_cast<size_t>(m - 1)] =
            locale.standaloneMonthName(m, QLocale::LongFormat);
    return r;
}

QString RegionalSettings::formatDate(const QDate &date) const
{
    // One calendar conversion for all three parts, one allocation for the text: every save
    // formats two dates per reminder.
    int year = 0, month = 0, day = 0;
    // An invalid date gives zeros for all three parts; the resulting text has month 00, which
    // parseDate rejects.
    date.getDate(&year, &month, &day);
    QChar out[10];
    putTwoDigits(out, month);
    out[2] = dateSeparator;
    putTwoDigits(out + 3, day);
    out[5] = dateSeparator;
    // 2024 is written as 20 and 24. The four places hold only years up to 9999.
    putTwoDigits(out + 6, year / 100);
    putTwoDigits(out + 8, year % 100);
    return QString(out, 10);
}

QString RegionalSettings::formatTime(const QTime &time) const
{
    int hour = time.hour();
    if (twelveHour) {
        // 13 becomes 1, while 0 and 12 both become 12.
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QChar buffer[8];
    QChar *out = buffer;
    if (hourLeadingZero || hour >= 10) {
        putTwoDigits(out, hour);
        out += 2;
    } else {
        *out++ = QLatin1Char(char('0' + hour));
    }
    *out++ = timeSeparator;
    putTwoDigits(out, time.minute());
    out += 2;
    *out++ = timeSeparator;
    putTwoDigits(out, time.second());
    out += 2;
    const QString clock(buffer, out - buffer);
    if (!twelveHour)
        return clock;
    // Asks the time again, since hour has already been folded to 1 to 12 and no longer tells
    // morning from afternoon.
    const QString &designator = time.hour() < 12 ? amDesignator : pmDesignator;
    if (designatorBeforeTime)
        return designator + QLatin1Char(' ') + clock;
    return clock + QLatin1Char(' ') + designator;
}

QString RegionalSettings::formatLongDate(const QDate &date) const
{
    // Needs a valid date: its weekday is 1 to 7 and its month 1 to 12, hence the minus one for
    // both arrays.
    QString out = dayNames[static_cast<size_t>(date.dayOfWeek() - 1)];
    out += QStringLiteral(", ");
    out += monthNames[static_cast<size_t>(date.month() - 1)];
    out += QLatin1Char(' ');
    appendTwoDigits(out, date.day());
    out += QStringLiteral(", ");
    out += QString::number(date.year());
    return out;
}

std::optional<QDate> RegionalSettings::parseDate(const QString &text, int currentYear) const
{
    // Dates are always written month first; only the separator depends on where the file was
    // written, so every common one is read.
    const std::array<QChar, 4> seps = {dateSeparator, QLatin1Char('/'), QLatin1Char('.'),
                                       QLatin1Char('-')};
    Scanner s(text);
    int month = 0, day = 0, year = currentYear;
    s.skipBlanks();
    if (!s.number(month))
        return std::nullopt;
    s.skipBlanks();
    if (!s.separator(seps))
        return std::nullopt;
    s.skipBlanks();
    if (!s.number(day))
        return std::nullopt;
    s.skipBlanks();
    // The year may be left out: "3/15" and "3/15/" both keep currentYear.
    if (s.separator(seps)) {
        s.skipBlanks();
        int digits = 0;
        // With currentYear 2024, "3/15/99" gives 99 + 2000 = 2099. A separator after the year is
        // accepted too, as in "3.15.2024."
        if (s.number(year, &digits)) {
            // A year of one or two digits is in the current century; "0099" is the year 99.
            if (digits <= 2)
                year += currentYear / 100 * 100;
            s.skipBlanks();
            if (s.separator(seps))
                s.skipBlanks();
        }
    }
    if (!s.atEnd())
        return std::nullopt;
    // The year limit matters because QDate itself accepts years past 9999, which formatDate has no
    // room for. Days too large for their month, such as 2/30, are left to isValid() below.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> RegionalSettings::parseTime(const QString &text) const
{
    const std::array<QChar, 3> seps = {timeSeparator, QLatin1Char(':'), QLatin1Char('.')};
    Scanner s(text);
    s.skipBlanks();
    Designator designator = readDesignator(s, *this);
    s.skipBlanks();
    int hour = 0, minute = 0, second = 0;
    if (!s.number(hour))
        return std::nullopt;
    s.skipBlanks();
    // Minutes and seconds are optional and default to zero, so "7" is 7:00:00. Unlike in a date, a
    // separator must be followed by a number: "7:" is rejected.
    if (s.separator(seps)) {
        s.skipBlanks();
        if (!s.number(minute))
            return std::nullopt;
        s.skipBlanks();
        if (s.separator(seps)) {
            s.skipBlanks();
            if (!s.number(second))
                return std::nullopt;
        }
    }
    s.skipBlanks();
    // Looked for at the end only if none stood in front; "AM 9:30 PM" therefore leaves text over
    // and is rejected.
    if (designator == Designator::None) {
        designator = readDesignator(s, *this);
        s.skipBlanks();
    }
    if (!s.atEnd())
        return std::nullopt;
    if (designator != Designator::None) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // 12 is folded to 0 before the afternoon's 12 hours are added: "12:05 AM" becomes 0:05,
        // and "12:05 PM" goes through 0 back to 12:05.
        if (hour == 12)
            hour = 0;
        if (designator == Designator::Pm)
            hour += 12;
    }
    // No lower bounds are needed, since number() reads digits only and never yields a negative
    // value.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return QTime(hour, minute, second);
}

} // namespace kestrin
