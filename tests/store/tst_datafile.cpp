// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/datafile.h"
#include "storefixtures.h"

#include <QBuffer>
#include <QTest>
#include <climits>

using namespace kestrin;

using kestrin::test::englishList;
using kestrin::test::plainFormat;

namespace {

QByteArray hex(const char *spaced)
{
    // fromHex skips characters that are not hex digits, so the blanks in the literals only group
    // the bytes for the eye: "02 01" and "0201" both give two bytes.
    return QByteArray::fromHex(QByteArray(spaced));
}

// A short string value: tag 0x06, one length byte, the bytes.
QByteArray str(const QByteArray &s)
{
    // One length byte counts to 255; a text of 256 bytes would get the length 0 and shift the
    // values after it. Longer texts are built by hand with tag 0x0C and a four-byte length, as
    // writerForms() does.
    Q_ASSERT(s.size() < 256);
    // The cast keeps the low eight bits, so a length of 255 lands as FF even where char is signed.
    return QByteArray(1, '\x06') + char(s.size()) + s;
}

// Eight bytes in the file: the tag 06, the length 06 and the six letters. A prefix of them is what
// the magic rows of loadRules_data() cut or alter.
const QByteArray kMagic = str("KSTN10");
const QByteArray kStart(1, '\x01');
// Built from a count and a character, since a plain "\x00" literal would end at its first byte and
// give an empty array.
const QByteArray kEnd(1, '\x00');
// The two flag bytes the writer uses. They are single tags with no value after them, which is why
// the flags in Rec are plain chars and not byte arrays.
const char kTrue = '\x09';
const char kFalse = '\x08';

// One reminder's twelve values as a file holds them, each field replaceable by raw bytes.
struct Rec
{
    // The defaults spell the same reminder that dentist() builds, so a test can change one field
    // on both sides and compare whole files. Change a default here and dentist() has to follow.
    // Every field carries its own tag and length, which lets a test put in a wrong tag or a false
    // length.
    QByteArray description = str("Dentist");
    QByteArray time = str("10:30:00");
    QByteArray start = str("03/15/2001");
    QByteArray frequency = hex("02 01");
    // True here does not drop the end date: until is still written and read after it, so a record
    // has twelve values whatever the flags say.
    char untilForever = kTrue;
    QByteArray until = str("03/15/2001");
    QByteArray popup = str("Check-up");
    QByteArray sound = str("");
    QByteArray exec = str("");
    char deleteAfterLast = kFalse;
    char loopSound = kFalse;
    char enabled = kTrue;

    // Description serves as the list's key, so records that should stay apart in one file need
    // different names. The text goes through str() and must stay below 256 bytes.
    static Rec named(const QByteArray &description)
    {
        Rec r;
        r.description = str(description);
        return r;
    }

    // The order of this sum is the file's field order, not a matter of style. Values carry no
    // names in the file, so two swapped fields would be read as each other or stop the load at a
    // wrong tag.
    QByteArray bytes() const
    {
        return description + time + start + frequency + untilForever + until + popup + sound +
               exec + deleteAfterLast + loopSound + enabled;
    }
};

// Records go out in the order given, without sorting or merging duplicates. A test that compares
// the result with SerializeAlarms() must therefore list them in the order the list keeps its keys.
// With no records the result is the ten bytes of an empty list.
QByteArray file(const QList<Rec> &recs)
{
    QByteArray out = kMagic + kStart;
    for (const Rec &r : recs)
        out += r.bytes();
    return out + kEnd;
}

// The list-side twin of a default Rec. The sound file, program and two of the flags are left as
// TAlarmInfo starts them, and workedExample() expects these to be written as empty texts and
// false. The end date is set although Forever is true, because it reaches the file all the same.
std::unique_ptr<TAlarmInfo> dentist()
{
    auto a = std::make_unique<TAlarmInfo>();
    a->Description = QStringLiteral("Dentist");
    a->AlarmTime = timeToValue(QTime(10, 30));
    a->StartDate = dateToValue(QDate(2001, 3, 15));
    a->Frequency = FreqDaily;
    a->Forever = true;
    a->UntilDate = a->StartDate;
    a->PopupText = QStringLiteral("Check-up");
    a->Enabled = true;
    return a;
}

// Keys come in the list's own order, so comparing the result checks the sorting and the count
// along with the names.
QStringList keys(const TAlarmList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.keyAt(i);
    return out;
}

// Parses bytes into a list that already holds one reminder, so "unchanged" can be seen.
struct Parsed
{
    TAlarmList list = englishList();
    LoadOutcome outcome;
};

// Returns the list and the outcome together, since a failed load is judged by both: with a missing
// or wrong magic "Previous" must survive, while after a good magic it must be gone even if nothing
// else could be read.
std::unique_ptr<Parsed> parse(const QByteArray &bytes, const DataFileFormat &format = plainFormat())
{
    auto p = std::make_unique<Parsed>();
    auto previous = std::make_unique<TAlarmInfo>();
    previous->Description = QStringLiteral("Previous");
    addAlarm(p->list, std::move(previous));
    p->outcome = ParseAlarms(bytes, p->list, format);
    return p;
}

} // namespace

// addColumn() and QFETCH carry their values through Qt's meta-type system, which has to know these
// types. The macro must stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(kestrin::LoadStatus)
Q_DECLARE_METATYPE(kestrin::RegionalSettings)
Q_DECLARE_METATYPE(kestrin::CodePage)

class TestDataFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. It pins the default locale, so code that falls
    // back on it behaves the same whatever the machine is set to.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void workedExample()
    {
        // Grouped by value: magic and start byte, description, time, start date, frequency 1 with
        // the forever flag, end date, popup. The last row holds two empty texts, then false,
        // false, true and the end byte. These bytes are written out by hand so that the writer and
        // the helper above are both measured against something neither produced.
        const QByteArray expected = hex("06 06 4B 53 54 4E 31 30  01"
                                        "06 07 44 65 6E 74 69 73 74"
                                        "06 08 31 30 3A 33 30 3A 30 30"
                                        "06 0A 30 33 2F 31 35 2F 32 30 30 31"
                                        "02 01  09"
                                        "06 0A 30 33 2F 31 35 2F 32 30 30 31"
                                        "06 08 43 68 65 63 6B 2D 75 70"
                                        "06 00  06 00  08 08 09  00");
        TAlarmList list = englishList();
        addAlarm(list, dentist());
        // Compared as spaced hex, so a failure prints readable bytes.
        QCOMPARE(SerializeAlarms(list, plainFormat()).toHex(' '), expected.toHex(' '));
        // The test's own builder agrees, so the tables below speak the same bytes.
        QCOMPARE(file({Rec()}), expected);

        TAlarmList back = englishList();
        QCOMPARE(ParseAlarms(expected, back, plainFormat()).status, LoadStatus::Loaded);
        QCOMPARE(back.Count(), 1);
        // Comparing whole reminders also covers the fields that hold their starting values.
        QCOMPARE(*back.at(0), *list.at(0));
    }

    void emptyListIsTenBytes()
    {
        // Eight bytes of magic, one start byte and one end byte: the end byte follows at once
        // where a first record would begin.
        const TAlarmList list = englishList();
        QCOMPARE(SerializeAlarms(list, plainFormat()), hex("06 06 4B 53 54 4E 31 30 01 00"));
    }

    // The integer and string forms the writer picks, seen where they land in the file.
    void writerForms_data()
    {
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("popupLength");
        QTest::addColumn<QByteArray>("frequencyBytes");
        QTest::addColumn<QByteArray>("popupHeader");
        // The two halves of a row are independent: one record tests an integer form and a text
        // form at once. Integers take tag 02, 03 or 04 for one, two or four bytes, signed and low
        // byte first; the smallest that fits is expected.
        QTest::newRow("0, empty") << 0 << 0 << hex("02 00") << hex("06 00");
        QTest::newRow("127, 255 chars") << 127 << 255 << hex("02 7F") << hex("06 FF");
        // -128 is the last value one signed byte holds. A text of 256 bytes is the first that one
        // length byte cannot count, so it gets tag 0C and a four-byte length: 256 = 0x100, written
        // 00 01 00 00.
        QTest::newRow("-128, 256 chars") << -128 << 256 << hex("02 80") << hex("0C 00 01 00 00");
        // 128 needs two bytes although its bits fit in one: 02 80 would read back as -128, the row
        // above.
        QTest::newRow("128, 300 chars") << 128 << 300 << hex("03 80 00") << hex("0C 2C 01 00 00");
        QTest::newRow("-129") << -129 << 1 << hex("03 7F FF") << hex("06 01");
        QTest::newRow("32767") << 32767 << 1 << hex("03 FF 7F") << hex("06 01");
        QTest::newRow("-32768") << -32768 << 1 << hex("03 00 80") << hex("06 01");
        QTest::newRow("32768") << 32768 << 1 << hex("04 00 80 00 00") << hex("06 01");
        QTest::newRow("-32769") << -32769 << 1 << hex("04 FF 7F FF FF") << hex("06 01");
        // 70000 is 0x11170, so this length reaches into its third byte; a reader that took only
        // two would see 0x1170 = 4464 and lose its place.
        QTest::newRow("INT_MAX") << INT_MAX << 70000 << hex("04 FF FF FF 7F")
                                 << hex("0C 70 11 01 00");
        QTest::newRow("INT_MIN") << INT_MIN << 1 << hex("04 00 00 00 80") << hex("06 01");
    }
    void writerForms()
    {
        QFETCH(int, frequency);
        QFETCH(int, popupLength);
        QFETCH(QByteArray, frequencyBytes);
        QFETCH(QByteArray, popupHeader);

        auto a = dentist();
        a->Frequency = frequency;
        a->PopupText = QString(popupLength, QLatin1Char('x'));
        TAlarmList list = englishList();
        addAlarm(list, std::move(a));

        Rec r;
        r.frequency = frequencyBytes;
        // The header comes from the table and the body is added here, because str() cannot build
        // texts of 256 bytes or more.
        r.popup = popupHeader + QByteArray(popupLength, 'x');
        const QByteArray bytes = SerializeAlarms(list, plainFormat());
        QCOMPARE(bytes, file({r}));

        // And the reader takes every form back as written.
        TAlarmList back = englishList();
        QCOMPARE(ParseAlarms(bytes, back, plainFormat()).status, LoadStatus::Loaded);
        // Frequencies such as 32767 name no real choice, yet they must come back unchanged: the
        // reader neither limits nor rejects them.
        QCOMPARE(back.at(0)->Frequency, frequency);
        QCOMPARE(back.at(0)->PopupText.size(), popupLength);
    }

    // A character outside the basic plane is two UTF-16 units but one byte ('?'): the length
    // and the string form follow the bytes, not the units.
    void charactersOutsideTheBasicPlane_data()
    {
        const QString smiley = QStringLiteral("\U0001F600");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        // Three units in memory, two bytes in the file: 3F for the pair and 78 for the x.
        QTest::newRow("short") << (smiley + QLatin1Char('x')) << hex("06 02 3F 78");
        // By units (2 + 254) this would need the long form; by bytes (1 + 254) it just fits the
        // short one. A writer that chose by units would pick the wrong tag here.
        QTest::newRow("256 units, 255 bytes") << (smiley + QString(254, QLatin1Char('x')))
                                              << (hex("06 FF") + '?' + QByteArray(254, 'x'));
        // One x more gives 256 bytes, the first length that needs the long form.
        QTest::newRow("257 units, 256 bytes")
            << (smiley + QString(255, QLatin1Char('x')))
            << (hex("0C 00 01 00 00") + '?' + QByteArray(255, 'x'));
        // 50 pairs and 200 letters are 100 + 200 units but 50 + 200 = 250 bytes, FA in the length
        // byte.
        QTest::newRow("300 units, 250 bytes")
            << (smiley.repeated(50) + QString(200, QLatin1Char('x')))
            << (hex("06 FA") + QByteArray(50, '?') + QByteArray(200, 'x'));
        QTest::newRow("600 units, 300 bytes")
            << smiley.repeated(300) << (hex("0C 2C 01 00 00") + QByteArray(300, '?'));
    }
    void charactersOutsideTheBasicPlane()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        auto a = dentist();
        a->PopupText = text;
        // A second reminder follows so that a length that disagrees with its bytes shows up: the
        // surplus or missing bytes would move everything after the popup. "Dentist" sorts before
        // "Second", matching the order given to file().
        auto b = dentist();
        b->Description = QStringLiteral("Second");
        TAlarmList list = englishList();
        addAlarm(list, std::move(a));
        addAlarm(list, std::move(b));
        Rec first;
        first.popup = expected;
        Rec second = Rec::named("Second");
        QCOMPARE(SerializeAlarms(list, plainFormat()).toHex(' '), file({first, second}).toHex(' '));
    }

    // Byte strings in, status and list out. The list held "Previous" before each load.
    void loadRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<LoadStatus>("status");
        QTest::addColumn<QStringList>("expectedKeys");

        // The two outcomes for the old list: it is kept when the file is not recognised by its
        // magic, and emptied once the magic has been accepted, even if the next byte is already
        // wrong.
        const QStringList unchanged{QStringLiteral("Previous")};
        const QStringList none;
        const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
        // Left without its end byte, so a row can end it properly, cut it, or go on with a broken
        // third record. Both complete records must survive in the last two cases.
        const QByteArray abBody =
            kMagic + kStart + Rec::named("A").bytes() + Rec::named("B").bytes();
        const QByteArray third = Rec::named("C").bytes();

        QTest::newRow("empty file") << QByteArray() << LoadStatus::NoMagic << unchanged;
        QTest::newRow("no string first") << hex("01 00") << LoadStatus::NoMagic << unchanged;
        QTest::newRow("magic cut short")
            << hex("06 06 4B 53 54") << LoadStatus::NoMagic << unchanged;
        // The length claims far more than the six bytes that follow. That counts as no magic at
        // all, not as a wrong one.
        QTest::newRow("magic with huge length")
            << hex("0C FF FF FF FF 4B 53 54 4E 31 30") << LoadStatus::NoMagic << unchanged;
        QTest::newRow("magic in other case")
            << (str("kstn10") + kStart + kEnd) << LoadStatus::BadMagic << unchanged;
        QTest::newRow("magic with more after it")
            << (str("KSTN100") + kStart + kEnd) << LoadStatus::BadMagic << unchanged;
        // The reader goes by the text and not by its form: the long tag with length 6 is accepted,
        // though the writer uses the short one.
        QTest::newRow("magic in the long form")
            << (hex("0C 06 00 00 00") + "KSTN10" + kStart + kEnd) << LoadStatus::Loaded << none;
        // The end of the data where the start byte belongs is an early end, not an empty list;
        // only start and end bytes together make one.
        QTest::newRow("only the magic") << kMagic << LoadStatus::EndedEarly << none;
        QTest::newRow("wrong start tag")
            << (kMagic + hex("02 00") + kEnd) << LoadStatus::EndedEarly << none;
        QTest::newRow("two reminders") << (abBody + kEnd) << LoadStatus::Loaded << ab;
        QTest::newRow("bytes after the end are not read")
            << (abBody + kEnd + "garbage\x0C\xFF\xFF") << LoadStatus::Loaded << ab;
        QTest::newRow("no end tag") << abBody << LoadStatus::EndedEarly << ab;
        // A record of 57 bytes, cut at different depths: after the first tag, two bytes into the
        // time (3 + 2), seven bytes into the start date (3 + 10 + 7), and with only the last flag
        // missing. A record is added whole or not at all, so C never appears.
        for (int cut : {1, 5, 20, int(third.size()) - 1})
            QTest::addRow("third reminder cut after %d bytes", cut)
                << (abBody + third.left(cut)) << LoadStatus::EndedEarly << ab;

        // One variable serves the rows below and is set afresh before each, so a row breaks
        // exactly one field.
        Rec bad = Rec::named("C");
        // The digit is a text with tag 06, not an integer; the reader does not convert between the
        // two.
        bad.frequency = str("1");
        QTest::newRow("text where a number belongs")
            << (abBody + bad.bytes() + kEnd) << LoadStatus::EndedEarly << ab;
        bad = Rec::named("C");
        bad.description = hex("07 01 43");
        QTest::newRow("unknown tag for a text")
            << (abBody + bad.bytes() + kEnd) << LoadStatus::EndedEarly << ab;
        bad = Rec::named("C");
        bad.popup = hex("0C FF FF FF FF") + "short";
        QTest::newRow("text length far past the end")
            << (abBody + bad.bytes() + kEnd) << LoadStatus::EndedEarly << ab;
        // A length exactly one byte more than the rest of the file.
        const QByteArray lastText =
            kMagic + kStart + Rec::named("A").bytes() + hex("06 05") + "abcd";
        // The text claims five bytes where four remain, the smallest possible overrun, which
        // catches a bounds check that is off by one. The record before it is kept.
        QTest::newRow("text length one past the end")
            << lastText << LoadStatus::EndedEarly << QStringList{QStringLiteral("A")};
        bad = Rec::named("C");
        // Well formed as bytes, so the failure comes from the value alone. A bad value ends the
        // load just as a bad tag does, rather than being replaced or skipped.
        bad.start = str("02/30/2001");
        QTest::newRow("date that does not exist")
            << (abBody + bad.bytes() + kEnd) << LoadStatus::EndedEarly << ab;
        bad = Rec::named("C");
        bad.until = str("2001-03-15x");
        QTest::newRow("end date with trailing text")
            << (abBody + bad.bytes() + kEnd) << LoadStatus::EndedEarly << ab;
        bad = Rec::named("C");
        bad.time = str("24:00:00");
        QTest::newRow("hour 24") << (abBody + bad.bytes() + kEnd) << LoadStatus::EndedEarly << ab;
        // The damage sits in the first record and a sound B follows. Nothing is expected, because
        // the reader stops at the first bad value and does not search for the next record.
        bad = Rec::named("A");
        bad.time = str("");
        QTest::newRow("empty time in the first reminder")
            << (kMagic + kStart + bad.bytes() + Rec::named("B").bytes() + kEnd)
            << LoadStatus::EndedEarly << none;
    }
    void loadRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(LoadStatus, status);
        QFETCH(QStringList, expectedKeys);
        const auto p = parse(bytes);
        QCOMPARE(p->outcome.status, status);
        QCOMPARE(keys(p->list), expectedKeys);
        // The detail is for failures only: it must be there for any status but Loaded, and empty
        // for that one.
        QCOMPARE(p->outcome.detail.isEmpty(), status == LoadStatus::Loaded);
    }

    // Values that load, and what they load as.
    void fieldValues()
    {
        Rec r = Rec::named("Flags");
        // The value 2 in two bytes, wider than the writer would choose; the reader takes it.
        r.frequency = hex("03 02 00");
        r.deleteAfterLast = '\x05';
        r.loopSound = kTrue;
        r.enabled = '\x00'; // any byte but 0x09 is false, even the end-of-list byte
        Rec negative = Rec::named("Negative");
        // FF in one byte is -1 and not 255: the sign has to be carried over into the wider int.
        negative.frequency = hex("02 FF");
        negative.untilForever = kFalse;
        Rec wide = Rec::named("Wide");
        // The same for four bytes, low byte first: FFFFFFFB is -5.
        wide.frequency = hex("04 FB FF FF FF");
        // Longer than the 64 characters a description keeps. The six beyond that are dropped on
        // loading, and the load still counts as whole.
        const QByteArray seventy(70, 'd');
        Rec longName = Rec::named(seventy);
        longName.sound = str("/home/u/ring.wav");
        longName.exec = str("C:\\Program Files\\x.exe");

        const auto p = parse(file({r, negative, wide, longName}));
        QCOMPARE(p->outcome.status, LoadStatus::Loaded);
        QCOMPARE(p->list.Count(), 4);
        // Found by key, since the list keeps its own order and not that of the file.
        const TAlarmInfo &flags = *p->list.at(p->list.Find(QStringLiteral("Flags")));
        QCOMPARE(flags.Frequency, 2);
        QCOMPARE(flags.DeleteAfterLast, false);
        QCOMPARE(flags.LoopSound, true);
        QCOMPARE(flags.Enabled, false);
        QCOMPARE(flags.AlarmTime, timeToValue(QTime(10, 30)));
        QCOMPARE(flags.StartDate, dateToValue(QDate(2001, 3, 15)));
        QCOMPARE(p->list.at(p->list.Find(QStringLiteral("Negative")))->Frequency, -1);
        QCOMPARE(p->list.at(p->list.Find(QStringLiteral("Negative")))->Forever, false);
        QCOMPARE(p->list.at(p->list.Find(QStringLiteral("Wide")))->Frequency, -5);

        // The key is shortened along with the description, so the lookup uses the first 64
        // characters. The index is checked before use because a failed search gives a negative
        // one.
        const int at = p->list.Find(QString::fromLatin1(seventy.left(64)));
        QVERIFY(at >= 0);
        QCOMPARE(p->list.keyAt(at), QString::fromLatin1(seventy.left(64)));
        QCOMPARE(p->list.at(at)->Description.length(), 64);
        QCOMPARE(p->list.at(at)->SoundFile, QStringLiteral("/home/u/ring.wav"));
        QCOMPARE(p->list.at(at)->ExecFile, QStringLiteral("C:\\Program Files\\x.exe"));
    }

    void laterDuplicateWins()
    {
        // The names differ only in case and count as one key. The later record supplies the
        // contents ("second"), while the key keeps the spelling that came first, "Meeting".
        // "Lunch" sorts ahead of it, so the merged reminder is at index 1.
        Rec first = Rec::named("Meeting");
        first.popup = str("first");
        Rec second = Rec::named("MEETING");
        second.popup = str("second");
        const auto p = parse(file({first, Rec::named("Lunch"), second}));
        QCOMPARE(p->outcome.status, LoadStatus::Loaded);
        QCOMPARE(keys(p->list), QStringList({QStringLiteral("Lunch"), QStringLiteral("Meeting")}));
        QCOMPARE(p->list.at(1)->PopupText, QStringLiteral("second"));
    }

    // Dates are read month first whatever the separator, and time texts on either clock, so a
    // file written under other regional settings loads whole.
    void textsFromOtherRegionalSettings_data()
    {
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QTime>("expectedTime");
        QTest::addColumn<QDate>("expectedDate");
        QTest::newRow("dots") << QByteArray("21.05.00") << QByteArray("12.31.2000") << QTime(21, 5)
                              << QDate(2000, 12, 31);
        QTest::newRow("dashes") << QByteArray("21:05:00") << QByteArray("12-31-2000")
                                << QTime(21, 5) << QDate(2000, 12, 31);
        QTest::newRow("12-hour after") << QByteArray("9:05:00 PM") << QByteArray("03/15/2001")
                                       << QTime(21, 5) << QDate(2001, 3, 15);
        // 12 with AM is the hour 0, so this is half a minute past midnight. The designator is
        // accepted before the time and in lower case.
        QTest::newRow("12-hour before, lower case")
            << QByteArray("am 12:00:30") << QByteArray("03/15/2001") << QTime(0, 0, 30)
            << QDate(2001, 3, 15);
        // Missing seconds count as zero, and the missing year comes out as 2001.
        QTest::newRow("no seconds, no year")
            << QByteArray("7:45") << QByteArray("3/15") << QTime(7, 45) << QDate(2001, 3, 15);
        // Blanks around the parts and a separator at the end are passed over. The year 99 lands in
        // this century, 2099, not in 1999.
        QTest::newRow("blanks and two-digit year")
            << QByteArray(" 7 : 45 ") << QByteArray(" 3 / 15 / 99 / ") << QTime(7, 45)
            << QDate(2099, 3, 15);
    }
    void textsFromOtherRegionalSettings()
    {
        QFETCH(QByteArray, time);
        QFETCH(QByteArray, date);
        QFETCH(QTime, expectedTime);
        QFETCH(QDate, expectedDate);
        Rec r;
        r.time = str(time);
        r.start = str(date);
        const auto p = parse(file({r}));
        QCOMPARE(p->outcome.status, LoadStatus::Loaded);
        QCOMPARE(valueToTime(p->list.at(0)->AlarmTime), expectedTime);
        QCOMPARE(valueToDate(p->list.at(0)->StartDate), expectedDate);
    }

    // What is written under each regional setting and code page reads back as it was, through
    // the same settings.
    void roundTripsUnderLocales_data()
    {
        QTest::addColumn<QLocale>("locale");
        // The text that 21:05:07 should give, in the bytes of the locale's code page. It pins the
        // writer's side, which a round trip alone would not: two matching mistakes would cancel
        // out.
        QTest::addColumn<QByteArray>("expectedTimeText");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << QByteArray("9:05:07 PM");
        QTest::newRow("de_DE, day first")
            << QLocale(QLocale::German, QLocale::Germany) << QByteArray("21:05:07");
        QTest::newRow("fi_FI, dots")
            << QLocale(QLocale::Finnish, QLocale::Finland) << QByteArray("21.05.07");
        // EC is the Greek letter mu in code page 1253, so the designator is written in the
        // locale's own letters.
        QTest::newRow("el_GR, 1253")
            << QLocale(QLocale::Greek, QLocale::Greece) << QByteArray("9:05:07 \xEC.\xEC.");
        // Designators that Western bytes cannot hold are written as the letters.
        QTest::newRow("ar_EG, designator lacking in 1252")
            << QLocale(QLocale::Arabic, QLocale::Egypt) << QByteArray("9:05:07 PM");
        QTest::newRow("zh_HK, designator first")
            << QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::HongKong)
            << QByteArray("PM 9:05:07");
        // An empty expectation means that no particular text is looked for; the row checks the
        // round trip only.
        QTest::newRow("dz_BT, separator lacking in 1252")
            << QLocale(QLocale::Dzongkha, QLocale::Bhutan) << QByteArray();
    }
    void roundTripsUnderLocales()
    {
        QFETCH(QLocale, locale);
        QFETCH(QByteArray, expectedTimeText);
        DataFileFormat format;
        // Settings and code page come from the same locale, and the one format is used for writing
        // and reading.
        format.regional = RegionalSettings::fromLocale(locale);
        format.codePage = codePageForLocale(locale);
        format.currentYear = 2001;

        TAlarmList list = englishList();
        // Midnight and noon are where a 12-hour clock goes wrong (both show 12), 11:59:59 is the
        // last second before the designator changes, and 21:05:07 is the time the table spells
        // out.
        for (const QTime &t : {QTime(0, 0), QTime(11, 59, 59), QTime(12, 0), QTime(21, 5, 7)}) {
            auto a = dentist();
            // Digits only, so the keys differ from one another and do not depend on the code page.
            a->Description = t.toString(QStringLiteral("HHmmss"));
            a->AlarmTime = timeToValue(t);
            // The two dates catch a swapped day and month in different ways: 12/31 would name a
            // month 31 and fail to load, while 01/02 would load without complaint as the first of
            // February.
            a->StartDate = dateToValue(QDate(2000, 12, 31));
            a->UntilDate = dateToValue(QDate(9999, 1, 2));
            addAlarm(list, std::move(a));
        }
        const QByteArray bytes = SerializeAlarms(list, format);
        if (!expectedTimeText.isEmpty())
            QVERIFY2(bytes.contains(str(expectedTimeText)), bytes.constData());

        TAlarmList back = englishList();
        const LoadOutcome outcome = ParseAlarms(bytes, back, format);
        QVERIFY2(outcome.status == LoadStatus::Loaded, qPrintable(outcome.detail));
        // The counts are compared first, so the loop below never asks for a reminder that was not
        // read.
        QCOMPARE(back.Count(), list.Count());
        for (int i = 0; i < list.Count(); ++i)
            QCOMPARE(*back.at(i), *list.at(i));
    }

    // The separator and clock change between writing and reading: nothing is lost.
    void readAfterRegionalChange()
    {
        DataFileFormat writing = plainFormat();
        // Written on a 12-hour clock, read with dots expected in place of the written separators.
        // One reminder is in the morning and one at 21:05: if the designator were ignored, the
        // second would come back as 9:05.
        writing.regional.twelveHour = true;
        DataFileFormat reading = plainFormat();
        reading.regional.dateSeparator = QLatin1Char('.');
        reading.regional.timeSeparator = QLatin1Char('.');

        TAlarmList list = englishList();
        addAlarm(list, dentist());
        auto evening = dentist();
        evening->Description = QStringLiteral("Evening");
        evening->AlarmTime = timeToValue(QTime(21, 5));
        addAlarm(list, std::move(evening));

        TAlarmList back = englishList();
        QCOMPARE(ParseAlarms(SerializeAlarms(list, writing), back, reading).status,
                 LoadStatus::Loaded);
        QCOMPARE(back.Count(), 2);
        QCOMPARE(*back.at(0), *list.at(0));
        QCOMPARE(*back.at(1), *list.at(1));
    }

    // Texts go through the code page both ways; a character it lacks is written as '?'.
    void textsInTheCodePage()
    {
        DataFileFormat format = plainFormat();
        format.codePage = CodePage::Cp1251;
        auto a = dentist();
        // Eleven letters and a blank in between make eleven bytes, 0B, since a character of this
        // code page takes one byte.
        a->Description = QStringLiteral("Зубной врач");
        a->PopupText = QStringLiteral("€ and ✓");
        TAlarmList list = englishList();
        addAlarm(list, std::move(a));
        const QByteArray bytes = SerializeAlarms(list, format);
        QVERIFY(bytes.contains(hex("06 0B C7 F3 E1 ED EE E9 20 E2 F0 E0 F7")));
        // The euro sign exists in 1251 as 88; the check mark does not and becomes 3F.
        QVERIFY(bytes.contains(hex("06 07 88 20 61 6E 64 20 3F")));

        TAlarmList back = englishList();
        QCOMPARE(ParseAlarms(bytes, back, format).status, LoadStatus::Loaded);
        QCOMPARE(back.keyAt(0), QStringLiteral("Зубной врач"));
        // The replacement is final: the file holds a plain question mark, and nothing tells the
        // reader what stood there.
        QCOMPARE(back.at(0)->PopupText, QStringLiteral("€ and ?"));
    }

    // The writer puts its date and time texts together from bytes; they are the regional
    // formatter's texts in the code page, over the whole range of dates (leap days, century
    // years, the first and last year, and days outside them) and times of day, on both clocks.
    void dateAndTimeTextsAreTheFormattersTexts_data()
    {
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<CodePage>("codePage");
        const RegionalSettings plain = RegionalSettings::defaults();
        QTest::newRow("24-hour") << plain << CodePage::Cp1252;
        RegionalSettings r = plain;
        r.hourLeadingZero = false;
        r.dateSeparator = QLatin1Char('.');
        r.timeSeparator = QLatin1Char('.');
        QTest::newRow("24-hour, no leading zero, dots") << r << CodePage::Cp1252;
        // Back to the defaults, so the settings of the row before do not carry over.
        r = plain;
        r.twelveHour = true;
        r.hourLeadingZero = false;
        QTest::newRow("12-hour after") << r << CodePage::Cp1252;
        // Not reset this time: the row builds on the 12-hour settings above and changes only what
        // follows.
        r.hourLeadingZero = true;
        r.designatorBeforeTime = true;
        r.amDesignator = QStringLiteral("vorm.");
        // With an empty designator the afternoon hours have no mark, so such a file could not be
        // read back unambiguously. Only the written bytes are compared in this test.
        r.pmDesignator = QString();
        QTest::newRow("12-hour before, leading zero, empty PM") << r << CodePage::Cp1252;
        r = plain;
        r.twelveHour = true;
        r.dateSeparator = QChar(0x00B7);
        // A Cyrillic letter as separator: 1251 holds it as E9, while the low byte of its code
        // point is 39, the digit 9. A writer that cut characters down to a byte instead of
        // encoding them would fail here.
        r.timeSeparator = QChar(0x0439);
        r.amDesignator = QStringLiteral("дп");
        r.pmDesignator = QStringLiteral("пп");
        QTest::newRow("letters of the code page") << r << CodePage::Cp1251;
    }
    void dateAndTimeTextsAreTheFormattersTexts()
    {
        QFETCH(RegionalSettings, regional);
        QFETCH(CodePage, codePage);
        DataFileFormat format = plainFormat();
        format.regional = regional;
        format.codePage = codePage;

        const QDate first(1, 1, 1);
        const QDate last(9999, 12, 31);
        QList<QDate> dates = {first.addDays(-1),
                              first,
                              QDate(100, 2, 28),
                              QDate(400, 2, 29),
                              QDate(1600, 3, 1),
                              QDate(1899, 12, 30),
                              QDate(1900, 2, 28),
                              QDate(1900, 3, 1),
                              QDate(2000, 2, 29),
                              QDate(2100, 3, 1),
                              last,
                              last.addDays(1)};
        // From 17 days after the first date in steps of 613 days, which gives 5958 dates over the
        // whole range with changing days and months. With the twelve above the list has 5970.
        for (QDate d = first.addDays(17); d < last; d = d.addDays(613))
            dates << d;
        QList<QTime> times = {QTime(0, 0),  QTime(0, 59, 59),  QTime(9, 5, 7), QTime(11, 59, 59),
                              QTime(12, 0), QTime(12, 59, 59), QTime(13, 0),   QTime(23, 59, 59)};
        // A step of 1237 seconds is 20 minutes and 37 seconds, so hours, minutes and seconds all
        // move. It adds 70 times to the eight above.
        for (int s = 0; s < 24 * 3600; s += 1237)
            times << QTime(0, 0).addSecs(s);

        TAlarmList list = englishList();
        for (int i = 0; i < dates.size(); ++i) {
            auto a = dentist();
            // Padded to five digits, so the keys sort in the order of their numbers.
            a->Description = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
            a->AlarmTime = timeToValue(times.at(i % times.size()));
            a->StartDate = dateToValue(dates.at(i));
            // Every other end date is the start date, the others the next date of the table.
            a->UntilDate = dateToValue(dates.at(i % 2 ? (i + 1) % dates.size() : i));
            addAlarm(list, std::move(a));
        }
        QList<Rec> expected;
        // Built from the list and not from the tables, so the records follow the list's order and
        // hold the values as stored. The texts here go the plain way, formatter first and then
        // encode(), which is the result the writer's own assembly has to match.
        for (int i = 0; i < list.Count(); ++i) {
            const TAlarmInfo &a = *list.at(i);
            Rec rec = Rec::named(a.Description.text().toLatin1());
            rec.time = str(encode(regional.formatTime(valueToTime(a.AlarmTime)), codePage));
            rec.start = str(encode(regional.formatDate(valueToDate(a.StartDate)), codePage));
            rec.until = str(encode(regional.formatDate(valueToDate(a.UntilDate)), codePage));
            expected << rec;
        }
        const QByteArray bytes = SerializeAlarms(list, format);
        // The sizes go first: a difference there is reported as two numbers, which says more than
        // two long byte strings.
        QCOMPARE(bytes.size(), file(expected).size());
        QCOMPARE(bytes, file(expected));
    }

    // Plain characters are copied several at a time until the first one that needs the code
    // page; wherever that one falls, before, inside or after such a step, every byte is right.
    void textsWithTheFirstOtherCharacterAnywhere_data()
    {
        const QString smiley = QStringLiteral("\U0001F600");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        // One below, at and above 8 and 16, the very start, and a place well beyond. The ten
        // letters after the odd character show that copying goes on correctly past it.
        for (int k : {0, 1, 7, 8, 9, 15, 16, 17, 40}) {
            const QString plain(k, QLatin1Char('x'));
            const QByteArray plainBytes(k, 'x');
            QTest::addRow("e-acute after %d", k)
                << (plain + QChar(0xE9) + QStringLiteral("yyyyyyyyyy"))
                << (plainBytes + '\xE9' + QByteArray(10, 'y'));
            // Two units turn into one byte, so from here on the places in the text and in the
            // output differ by one.
            QTest::addRow("smiley after %d", k) << (plain + smiley + QStringLiteral("yyyyyyyyyy"))
                                                << (plainBytes + '?' + QByteArray(10, 'y'));
        }
    }
    void textsWithTheFirstOtherCharacterAnywhere()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        auto a = dentist();
        a->PopupText = text;
        TAlarmList list = englishList();
        addAlarm(list, std::move(a));
        Rec r;
        r.popup = str(expected);
        QCOMPARE(SerializeAlarms(list, plainFormat()).toHex(' '), file({r}).toHex(' '));
    }

    // A file read in pieces reads as the same bytes in memory do: whole, and cut anywhere
    // around the edges of its pieces, with values (long texts among them) across each edge.
    void readingInPiecesReadsTheSame()
    {
        TAlarmList list = englishList();
        for (int i = 0; i < 150; ++i) {
            auto a = dentist();
            a->Description = QStringLiteral("Reminder %1").arg(i, 3, 10, QLatin1Char('0'));
            // Fifteen of the texts are longer than 65536 bytes, so each of them must cross at
            // least one edge. The others vary from 0 to 899 letters, which places the edges among
            // different fields.
            a->PopupText = QString(i % 10 == 0 ? 70000 + i : i * 13 % 900, QLatin1Char('t'));
            addAlarm(list, std::move(a));
        }
        const QByteArray whole = SerializeAlarms(list, plainFormat());
        // The whole file, the file without its end byte, nothing at all, two cuts inside the
        // magic, and one just after the start byte (8 + 1).
        QList<qsizetype> cuts = {whole.size(), whole.size() - 1, 0, 1, 5, 9};
        // More than a megabyte of text gives at least 16 edges, with 13 cuts around each. A cut
        // past the end does no harm, as left() then returns the whole.
        for (qsizetype edge = 65536; edge < whole.size(); edge += 65536)
            for (qsizetype d = -6; d <= 6; ++d)
                cuts << edge + d;
        for (const qsizetype cut : cuts) {
            // The added bytes take the place of what was cut away, so the reader meets wrong data
            // there and not always the end of the file. After the whole list they are the five
            // bytes reported as following it.
            const QByteArray bytes = whole.left(cut) + "after";
            const auto inMemory = parse(bytes);
            QBuffer buffer;
            buffer.setData(bytes);
            QVERIFY(buffer.open(QIODevice::ReadOnly));
            // The same starting list as parse() makes, set up by hand because parse() reads from
            // memory.
            Parsed inPieces;
            auto previous = std::make_unique<TAlarmInfo>();
            previous->Description = QStringLiteral("Previous");
            addAlarm(inPieces.list, std::move(previous));
            inPieces.outcome = ReadAlarms(buffer, bytes.size(), inPieces.list, plainFormat());
            // The result from memory is the measure. The detail must agree too, so a cut has to be
            // described in the same way wherever the pieces happen to end.
            QCOMPARE(inPieces.outcome.status, inMemory->outcome.status);
            QCOMPARE(inPieces.outcome.detail, inMemory->outcome.detail);
            QCOMPARE(inPieces.outcome.bytesAfterList, inMemory->outcome.bytesAfterList);
            QCOMPARE(keys(inPieces.list), keys(inMemory->list));
            for (int i = 0; i < inPieces.list.Count(); ++i)
                QCOMPARE(*inPieces.list.at(i), *inMemory->list.at(i));
        }
        QCOMPARE(parse(whole + "after")->outcome.bytesAfterList, 5);
        QCOMPARE(parse(whole)->outcome.bytesAfterList, 0);
    }

    // A text's length beyond any reminder's text is damage, even where the file holds that many
    // bytes: nothing is read or allocated for it.
    void overlongTextIsDamage()
    {
        Rec r;
        // The length is 0x04000001, or 67108865, low byte first, and is meant to equal
        // MaxTextBytes + 1. It is typed in by hand while the body follows the constant, so the two
        // have to be changed together. The body is really there, so running out of file cannot be
        // the reason for the failure.
        r.popup = hex("0C 01 00 00 04") + QByteArray(MaxTextBytes + 1, 't');
        const auto p = parse(file({Rec::named("A"), r}));
        QCOMPARE(p->outcome.status, LoadStatus::EndedEarly);
        // EndedEarly alone would also fit a text cut short; the wording shows that the length
        // limit was what stopped the load.
        QVERIFY2(p->outcome.detail.contains(QLatin1String("longer than any")),
                 qPrintable(p->outcome.detail));
        QCOMPARE(keys(p->list), QStringList{QStringLiteral("A")});
    }
};

// Runs the tests under a QCoreApplication, with no display needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestDataFile)
#include "tst_datafile.moc"
