// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/datetimevalue.h"

#include <QTest>

using namespace kestrin;

// Checks the conversion between Qt dates and times and a double that counts days, with the time of
// day as its fraction. A table pins whole days in both directions, a sweep covers the seconds of
// one day, and the last test takes fractions, rounding at midnight and values with no date or
// time.
class TestDateTime : public QObject
{
    Q_OBJECT

private slots:
    void dates_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<double>("value");
        QTest::newRow("epoch") << QDate(1899, 12, 30) << 0.0;
        // With 0.75 added this is -0.25, still 29 December, so the day must be rounded down;
        // cutting toward zero would give the 30th.
        QTest::newRow("day before epoch") << QDate(1899, 12, 29) << -1.0;
        QTest::newRow("1 Jan 1900") << QDate(1900, 1, 1) << 2.0;
        QTest::newRow("15 Mar 2001") << QDate(2001, 3, 15) << 36965.0;
        QTest::newRow("31 Dec 9999") << QDate(9999, 12, 31) << 2958465.0;
    }
    void dates()
    {
        QFETCH(QDate, date);
        QFETCH(double, value);
        QCOMPARE(dateToValue(date), value);
        QCOMPARE(valueToDate(value), date);
        // The time of day never moves the date, before the epoch as after it.
        QCOMPARE(valueToDate(value + 0.75), date);
    }

    // Every second of the day survives the trip through a double: 10:30:01 stays 10:30:01.
    void everySecondOfTheDayRoundTrips()
    {
        for (int s = 0; s < 24 * 60 * 60; ++s) {
            const QTime t = QTime::fromMSecsSinceStartOfDay(s * 1000);
            const TDateTime v = toValue(QDate(2001, 3, 15), t);
            // Testing by hand reports only the first bad second, as QFAIL leaves the function.
            if (valueToTime(v) != t || valueToDate(v) != QDate(2001, 3, 15))
                QFAIL(qPrintable(QStringLiteral("second %1 decodes as %2 %3")
                                     .arg(s)
                                     .arg(valueToDate(v).toString(Qt::ISODate),
                                          valueToTime(v).toString(Qt::ISODateWithMs))));
        }
    }

    void fractionsAndOddValues()
    {
        QCOMPARE(valueToTime(0.25), QTime(6, 0));
        QCOMPARE(valueToTime(0.5), QTime(12, 0));
        // A hair before midnight rounds to the next day's 00:00, date and time agreeing.
        const TDateTime nearlyMidnight = 36965.0 + (MsecsPerDay - 0.2) / double(MsecsPerDay);
        // At 0.2 ms before midnight the nearest millisecond is the next day's start, so rounding
        // must carry into the date.
        QCOMPARE(valueToDate(nearlyMidnight), QDate(2001, 3, 16));
        QCOMPARE(valueToTime(nearlyMidnight), QTime(0, 0));
        QCOMPARE(timeToValue(QTime()), 0.0);
        // An invalid date shares 0.0 with the epoch, so it does not survive a round trip.
        QCOMPARE(dateToValue(QDate()), 0.0);
        QCOMPARE(valueToDate(qQNaN()), dateTimeEpoch());
        QCOMPARE(valueToTime(qInf()), QTime(0, 0));
    }
};

QTEST_GUILESS_MAIN(TestDateTime)
#include "tst_datetime.moc"
