// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/regionalsettings.h"

#include <QTest>

using namespace kestrin;

namespace {

// Checks how RegionalSettings writes and reads clock times and dates, and what it takes from a
// QLocale. Most tests come in pairs: the _data slot fills a table of named rows, and QtTest runs
// the slot of the matching name once for each row, fetching the columns by name. Settings start
// from defaults(), and a local copy is changed, so rows share no state. The two format tests also
// parse their own output, which ties writing to reading. In the parse tables an invalid QTime or
// QDate stands for "must be refused".
RegionalSettings clock(bool twelveHour, bool leadingZero, QChar separator, bool before = false,
                       const QString &am = QStringLiteral("AM"),
                       const QString &pm = QStringLiteral("PM"))
{
    RegionalSettings r = RegionalSettings::defaults();
    r.twelveHour = twelveHour;
    r.hourLeadingZero = leadingZero;
    r.timeSeparator = separator;
    r.designatorBeforeTime = before;
    r.amDesignator = am;
    r.pmDesignator = pm;
    return r;
}

// A default-constructed QTime is null and not valid, so it cannot be mistaken for midnight, which
// is the valid QTime(0, 0).
const QTime kInvalid;

} // namespace

// Lets the settings travel as a table column through addColumn and QFETCH. The macro specialises a
// Qt template, so it stands outside the anonymous namespace and names the type in full.
Q_DECLARE_METATYPE(kestrin::RegionalSettings)

class TestRegional : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this slot by its name once, before the first test, so code that asks for the
    // default QLocale gets en_US whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void formatTime_data()
    {
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("expected");
        const QChar colon = QLatin1Char(':');
        const QChar dot = QLatin1Char('.');
        const auto h24 = clock(false, true, colon);
        QTest::newRow("24h evening") << h24 << QTime(21, 5) << "21:05:00";
        QTest::newRow("24h leading zero") << h24 << QTime(9, 5, 7) << "09:05:07";
        QTest::newRow("24h midnight") << h24 << QTime(0, 0) << "00:00:00";
        // The leading-zero setting touches the hour alone: 9 becomes "9", while minute 5 and
        // second 7 keep two digits.
        QTest::newRow("24h no leading zero")
            << clock(false, false, colon) << QTime(9, 5, 7) << "9:05:07";
        QTest::newRow("24h dots, midnight")
            << clock(false, false, dot) << QTime(0, 0, 1) << "0.00.01";
        // The fraction is cut off, not rounded: 10:30:01.999 must not turn into 10:30:02.
        QTest::newRow("ms dropped") << h24 << QTime(10, 30, 1, 999) << "10:30:01";
        const auto h12 = clock(true, false, colon);
        QTest::newRow("12h evening") << h12 << QTime(21, 5) << "9:05:00 PM";
        // On the 12-hour clock hour 0 is written as 12 AM and hour 12 as 12 PM; later hours lose
        // 12, so 13 becomes 1 and 21 becomes 9.
        QTest::newRow("12h midnight") << h12 << QTime(0, 0) << "12:00:00 AM";
        QTest::newRow("12h noon") << h12 << QTime(12, 0) << "12:00:00 PM";
        QTest::newRow("12h before noon") << h12 << QTime(11, 59, 59) << "11:59:59 AM";
        QTest::newRow("12h one pm") << h12 << QTime(13, 0) << "1:00:00 PM";
        QTest::newRow("12h leading zero, dots")
            << clock(true, true, dot) << QTime(21, 5) << "09.05.00 PM";
        QTest::newRow("12h designator first")
            << clock(true, false, colon, true) << QTime(9, 5) << "AM 9:05:00";
        QTest::newRow("12h own designators")
            << clock(true, false, colon, false, QStringLiteral("vorm."), QStringLiteral("nachm."))
            << QTime(23, 59, 59) << "11:59:59 nachm.";
    }
    void formatTime()
    {
        QFETCH(RegionalSettings, regional);
        QFETCH(QTime, time);
        QFETCH(QString, expected);
        // The time is rebuilt below without its milliseconds because the text carries none. The
        // way back also has to undo the 12-hour clock: "9:05:00 PM" must give 21:05 again.
        QCOMPARE(regional.formatTime(time), expected);
        // What is written reads back under the same settings.
        QCOMPARE(regional.parseTime(expected), QTime(time.hour(), time.minute(), time.second()));
    }

    void formatDate_data()
    {
        // Only the separator varies here. The order stays month, day, year, with two digits for
        // month and day and four for the year.
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slash") << QChar(u'/') << QDate(2000, 12, 31) << "12/31/2000";
        QTest::newRow("dot") << QChar(u'.') << QDate(2000, 12, 31) << "12.31.2000";
        QTest::newRow("dash") << QChar(u'-') << QDate(2001, 3, 5) << "03-05-2001";
        QTest::newRow("year 1") << QChar(u'/') << QDate(1, 1, 1) << "01/01/0001";
        // The padding matters for the way back: parseDate() puts a year of one or two digits into
        // a century, so year 99 has to be written "0099" to stay year 99.
        QTest::newRow("year 99") << QChar(u'/') << QDate(99, 7, 4) << "07/04/0099";
        QTest::newRow("epoch") << QChar(u'/') << QDate(1899, 12, 30) << "12/30/1899";
        QTest::newRow("last day") << QChar(u'/') << QDate(9999, 12, 31) << "12/31/9999";
    }
    void formatDate()
    {
        QFETCH(QChar, separator);
        QFETCH(QDate, date);
        QFETCH(QString, expected);
        RegionalSettings r = RegionalSettings::defaults();
        r.dateSeparator = separator;
        QCOMPARE(r.formatDate(date), expected);
        // Four-digit years stay as written, even below 100.
        QCOMPARE(r.parseDate(expected, 2026), std::optional<QDate>(date));
    }

    void parseTime_data()
    {
        // These texts are read under the settings built in parseTime(): separator ";", designators
        // "vorm." and "nachm.". The rows with ":", "." or AM and PM therefore show what is
        // accepted beside the regional forms.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("expected");
        // Parts left out count as zero, so "12" is 12:00:00.
        QTest::newRow("hours only") << "12" << QTime(12, 0);
        QTest::newRow("no seconds") << "7:45" << QTime(7, 45);
        QTest::newRow("blanks everywhere") << "  7 : 45 : 09  " << QTime(7, 45, 9);
        QTest::newRow("regional separator") << "7;45;09" << QTime(7, 45, 9);
        QTest::newRow("dot separator") << "7.45.09" << QTime(7, 45, 9);
        QTest::newRow("regional pm after") << "9:05 nachm." << QTime(21, 5);
        // Case is ignored in designators, and 12 in the morning is hour 0, so 12:30 becomes 00:30.
        QTest::newRow("regional am before") << "VORM. 12:30" << QTime(0, 30);
        QTest::newRow("letters pm") << "9:05 pm" << QTime(21, 5);
        QTest::newRow("letters before, no blank") << "PM9:05" << QTime(21, 5);
        // 12 is the one hour that gets nothing added for PM; 9 PM becomes 9 + 12 = 21.
        QTest::newRow("12 pm is noon") << "12:00 PM" << QTime(12, 0);
        // The settings ask for a 24-hour clock, yet a designator in the text is still understood.
        QTest::newRow("designator on a 24h text") << "11:00:00 AM" << QTime(11, 0);
        QTest::newRow("last second") << "23:59:59" << QTime(23, 59, 59);
        // From here down the texts must be refused as a whole; no part of them may be used as a
        // time.
        QTest::newRow("empty") << "" << kInvalid;
        QTest::newRow("blank") << "   " << kInvalid;
        QTest::newRow("hour 24") << "24:00" << kInvalid;
        QTest::newRow("minute 60") << "10:60" << kInvalid;
        QTest::newRow("second 60") << "10:00:60" << kInvalid;
        QTest::newRow("separator without number") << "10:" << kInvalid;
        QTest::newRow("two separators") << "10::30" << kInvalid;
        QTest::newRow("four parts") << "10:30:00:00" << kInvalid;
        // With a designator the hour has to lie between 1 and 12, so 0 and 13 are refused here
        // although a 24-hour text may hold such hours.
        QTest::newRow("hour 0 with designator") << "0:30 AM" << kInvalid;
        QTest::newRow("hour 13 with designator") << "13:00 PM" << kInvalid;
        QTest::newRow("two designators") << "PM 9:05 PM" << kInvalid;
        QTest::newRow("trailing text") << "9:05:00 PMx" << kInvalid;
        QTest::newRow("sign") << "-1:00" << kInvalid;
        // The value would be a plain 12, so it is the number of digits that gets this text
        // refused.
        QTest::newRow("too many digits") << "0000000000012:00" << kInvalid;
        QTest::newRow("other separator") << "10/30" << kInvalid;
    }
    void parseTime()
    {
        QFETCH(QString, text);
        QFETCH(QTime, expected);
        const RegionalSettings r = clock(false, true, QLatin1Char(';'), false,
                                         QStringLiteral("vorm."), QStringLiteral("nachm."));
        const std::optional<QTime> t = r.parseTime(text);
        // An invalid expected time asks for an empty optional. The message looks into t only if it
        // holds a value, since t is empty when the row passes.
        if (!expected.isValid()) {
            QVERIFY2(!t, qPrintable(t ? t->toString() : QString()));
            return;
        }
        // QVERIFY leaves the slot on failure, so the next line never dereferences an empty
        // optional.
        QVERIFY(t);
        QCOMPARE(*t, expected);
    }

    void parseDate_data()
    {
        // parseDate() reads these rows with ";" as the regional separator and 2026 as the year to
        // fall back on.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("written form") << "12/31/2000" << QDate(2000, 12, 31);
        QTest::newRow("regional separator") << "12;31;2000" << QDate(2000, 12, 31);
        QTest::newRow("dots") << "12.31.2000" << QDate(2000, 12, 31);
        QTest::newRow("dashes") << "12-31-2000" << QDate(2000, 12, 31);
        // Each gap is judged by itself, so the two separators in one date may differ.
        QTest::newRow("mixed") << "12-31/2000" << QDate(2000, 12, 31);
        QTest::newRow("short numbers") << "3/5/2001" << QDate(2001, 3, 5);
        QTest::newRow("no year") << "3/5" << QDate(2026, 3, 5);
        // A separator at the end, even with blanks after it, does not open an empty year field;
        // the year is still 2026. An empty field in the middle, as in "3//2001", is refused.
        QTest::newRow("no year, separator after") << "3/5/ " << QDate(2026, 3, 5);
        // The count of digits decides, not the value: "01" gives 2001 and "9" gives 2009, while
        // "0001" further down stays year 1.
        QTest::newRow("two-digit year") << "3/5/01" << QDate(2001, 3, 5);
        QTest::newRow("one-digit year") << "3/5/9" << QDate(2009, 3, 5);
        QTest::newRow("blanks and separator after") << " 3 / 5 / 2001 / " << QDate(2001, 3, 5);
        QTest::newRow("leap day") << "2/29/2000" << QDate(2000, 2, 29);
        QTest::newRow("year 1") << "1/1/0001" << QDate(1, 1, 1);
        QTest::newRow("no leap day") << "2/29/2001" << QDate();
        // 1900 divides by 100 but not by 400, so it had no February 29; 2000 divides by 400 and
        // had one.
        QTest::newRow("no leap day 1900") << "2/29/1900" << QDate();
        QTest::newRow("month 0") << "0/1/2000" << QDate();
        QTest::newRow("month 13") << "13/1/2000" << QDate();
        QTest::newRow("day 0") << "1/0/2000" << QDate();
        QTest::newRow("day 31 of April") << "4/31/2000" << QDate();
        // Years run from 1 to 9999. QDate has no year 0, and 10000 no longer fits the four digits
        // that formatDate() writes.
        QTest::newRow("year 0") << "1/1/0000" << QDate();
        QTest::newRow("year 10000") << "1/1/10000" << QDate();
        QTest::newRow("one number") << "3" << QDate();
        QTest::newRow("empty") << "" << QDate();
        QTest::newRow("empty field") << "3//2001" << QDate();
        QTest::newRow("four fields") << "3/5/2001/7" << QDate();
        QTest::newRow("trailing text") << "3/5/2001 x" << QDate();
        QTest::newRow("time separator") << "3:5:2001" << QDate();
        // The number is too large for a 32-bit int and must be refused, not wrapped round to some
        // other year.
        QTest::newRow("huge number") << "3/5/99999999999" << QDate();
    }
    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        RegionalSettings r = RegionalSettings::defaults();
        r.dateSeparator = QLatin1Char(';');
        const std::optional<QDate> d = r.parseDate(text, 2026);
        if (!expected.isValid()) {
            QVERIFY2(!d, qPrintable(d ? d->toString(Qt::ISODate) : QString()));
            return;
        }
        QVERIFY(d);
        QCOMPARE(*d, expected);
    }

    // The settings as derived from a locale; Qt's own locale data, never this machine's.
    void fromLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QChar>("dateSeparator");
        QTest::addColumn<QChar>("timeSeparator");
        QTest::addColumn<bool>("twelveHour");
        QTest::addColumn<bool>("leadingZero");
        QTest::addColumn<bool>("before");
        QTest::addColumn<QString>("pm");
        QTest::addColumn<QString>("monday");
        QTest::addColumn<QString>("january");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << QChar(u'/')
                               << QChar(u':') << true << false << false << "PM"
                               << "Monday"
                               << "January";
        // The PM text is filled in for 24-hour locales as well, so the column is checked in those
        // rows too.
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QChar(u'.')
                               << QChar(u':') << false << true << false << "PM"
                               << "Montag"
                               << "Januar";
        QTest::newRow("fi_FI") << QLocale(QLocale::Finnish, QLocale::Finland) << QChar(u'.')
                               << QChar(u'.') << false << false << false << "ip."
                               << "maanantai"
                               << "tammikuu";
        QTest::newRow("sv_SE") << QLocale(QLocale::Swedish, QLocale::Sweden) << QChar(u'-')
                               << QChar(u':') << false << true << false << "em"
                               << "måndag"
                               << "januari";
        // Under these settings the designator leads, as in "오후 9:05:00" for 21:05.
        QTest::newRow("ko_KR, designator first")
            << QLocale(QLocale::Korean, QLocale::SouthKorea) << QChar(u'.') << QChar(u':') << true
            << false << true << "오후"
            << "월요일"
            << "1월";
        // Text between single quotes in a Qt time format is literal, so its letters must not be
        // taken for the separator or for a designator field.
        QTest::newRow("bg_BG, quoted literal")
            << QLocale(QLocale::Bulgarian, QLocale::Bulgaria) << QChar(u'.') << QChar(u':') << false
            << false << false << "сл.об."
            << "понеделник"
            << "януари";
        // Russian uses the genitive "января" inside a date; the name expected here is the one for
        // the month standing alone.
        QTest::newRow("ru_RU, names in the nominative")
            << QLocale(QLocale::Russian, QLocale::Russia) << QChar(u'.') << QChar(u':') << false
            << true << false << "PM"
            << "понедельник"
            << "январь";
        // The C locale's short date ("d MMM yyyy") has no separator: "/" stands in.
        QTest::newRow("C, no separator")
            << QLocale::c() << QChar(u'/') << QChar(u':') << false << true << false << "PM"
            << "Monday"
            << "January";
    }
    void fromLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QChar, dateSeparator);
        QFETCH(QChar, timeSeparator);
        QFETCH(bool, twelveHour);
        QFETCH(bool, leadingZero);
        QFETCH(bool, before);
        QFETCH(QString, pm);
        QFETCH(QString, monday);
        QFETCH(QString, january);
        const RegionalSettings r = RegionalSettings::fromLocale(locale);
        QCOMPARE(r.dateSeparator, dateSeparator);
        QCOMPARE(r.timeSeparator, timeSeparator);
        QCOMPARE(r.twelveHour, twelveHour);
        QCOMPARE(r.hourLeadingZero, leadingZero);
        QCOMPARE(r.designatorBeforeTime, before);
        QCOMPARE(r.pmDesignator, pm);
        // The name lists count from 0, with Monday and January first, whereas QDate numbers
        // weekdays and months from 1.
        QCOMPARE(r.dayNames[0], monday);
        QCOMPARE(r.monthNames[0], january);
    }

    void longDate()
    {
        const RegionalSettings en = RegionalSettings::defaults();
        QCOMPARE(en.formatLongDate(QDate(2001, 3, 15)), QStringLiteral("Thursday, March 15, 2001"));
        // The day is padded to two digits in the long form as well: 2 becomes "02".
        QCOMPARE(en.formatLongDate(QDate(2000, 1, 2)), QStringLiteral("Sunday, January 02, 2000"));
        // Another locale changes the names but not the layout: weekday, month, day and year keep
        // the English order and commas.
        const RegionalSettings de = RegionalSettings::fromLocale(QLocale(QLocale::German));
        QCOMPARE(de.formatLongDate(QDate(2001, 3, 15)),
                 QStringLiteral("Donnerstag, März 15, 2001"));
    }
};

// Builds a main() around QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRegional)
#include "tst_regional.moc"
