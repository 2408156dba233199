// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/codepage.h"

#include <QTest>

using namespace kestrin;

// Converts text to and from six Windows code pages of one byte per character, and checks which
// page a locale is given. The functions ending in _data fill a table, and Qt Test runs the
// function of the same name once for each row. Encoding and decoding are tested against each other
// and against fixed bytes, and the two checks for unencodable text against what encoding really
// yields. Declaring the enum as a meta type lets it be a column of those tables; the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(kestrin::CodePage)

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void everyByteRoundTrips_data()
    {
        QTest::addColumn<CodePage>("cp");
        // The enum values are the code page numbers, so the rows are named "1250", "1251" and so
        // on.
        for (CodePage cp : {CodePage::Cp1250, CodePage::Cp1251, CodePage::Cp1252, CodePage::Cp1253,
                            CodePage::Cp1254, CodePage::Cp1257})
            QTest::addRow("%d", int(cp)) << cp;
    }
    void everyByteRoundTrips()
    {
        QFETCH(CodePage, cp);
        QByteArray all(256, '\0');
        // Counts in an int, because a char could not hold 256 and the loop would not end.
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        const QString text = decode(all, cp);
        // Each byte becomes exactly one UTF-16 unit. This includes bytes to which Windows assigns
        // no character, such as 0x81 in 1252; they too have to survive the way back.
        QCOMPARE(text.size(), 256);
        QVERIFY(canEncode(text, cp));
        QCOMPARE(encode(text, cp), all);
        // Below 0x80 every code page is ASCII.
        QCOMPARE(text.left(128), QString::fromLatin1(all.left(128)));
    }

    // Characters a user of each language writes, at the bytes Windows gives them.
    void knownCharacters_data()
    {
        QTest::addColumn<CodePage>("cp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Mixes ASCII with accented letters: "d" stays 64 and the space 20, while "Ł" is A3. The
        // spaces in the hex text are skipped by fromHex.
        QTest::newRow("1250 Polish") << CodePage::Cp1250 << QStringLiteral("Łódź Ś")
                                     << QByteArray::fromHex("A3 F3 64 9F 20 8C");
        QTest::newRow("1250 Czech")
            << CodePage::Cp1250 << QStringLiteral("řčě€") << QByteArray::fromHex("F8 E8 EC 80");
        QTest::newRow("1251 Russian") << CodePage::Cp1251 << QStringLiteral("Жёлтый")
                                      << QByteArray::fromHex("C6 B8 EB F2 FB E9");
        QTest::newRow("1251 Ukrainian")
            << CodePage::Cp1251 << QStringLiteral("їґ№") << QByteArray::fromHex("BF B4 B9");
        QTest::newRow("1252 Western") << CodePage::Cp1252 << QStringLiteral("café €œ…ÿ")
                                      << QByteArray::fromHex("63 61 66 E9 20 80 9C 85 FF");
        QTest::newRow("1253 Greek")
            << CodePage::Cp1253 << QStringLiteral("Ωμέγα") << QByteArray::fromHex("D9 EC DD E3 E1");
        QTest::newRow("1254 Turkish")
            << CodePage::Cp1254 << QStringLiteral("ğışİ") << QByteArray::fromHex("F0 FD FE DD");
        QTest::newRow("1257 Baltic") << CodePage::Cp1257 << QStringLiteral("ąčėšž Õ")
                                     << QByteArray::fromHex("E0 E8 EB F0 FE 20 D5");
    }
    void knownCharacters()
    {
        QFETCH(CodePage, cp);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Compared as hex, so a failure shows readable byte values.
        QCOMPARE(encode(text, cp).toHex(' '), bytes.toHex(' '));
        QCOMPARE(decode(bytes, cp), text);
    }

    // What a code page lacks becomes one '?' per character the user sees; the checks name it.
    void unencodableText_data()
    {
        QTest::addColumn<CodePage>("cp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("firstBad");
        // The position counts from zero: "a", "b" and the space can be encoded, so the first bad
        // character is at 3.
        QTest::newRow("Cyrillic in 1252")
            << CodePage::Cp1252 << QStringLiteral("ab Жc") << QByteArray("ab ?c") << 3;
        QTest::newRow("Polish in 1251")
            << CodePage::Cp1251 << QStringLiteral("Łx") << QByteArray("?x") << 0;
        QTest::newRow("Greek in 1257")
            << CodePage::Cp1257 << QStringLiteral("aΩ") << QByteArray("a?") << 1;
        QTest::newRow("CJK in 1250")
            << CodePage::Cp1250 << QStringLiteral("上午") << QByteArray("??") << 0;
        // The emoji takes two UTF-16 units but is one character, so it gives one '?': four units
        // become three bytes.
        QTest::newRow("outside the basic plane")
            << CodePage::Cp1252 << QStringLiteral("a\U0001F600b") << QByteArray("a?b") << 1;
        // Half of a surrogate pair is no character by itself, but still gives one '?' and keeps
        // its neighbours. It is joined in as a QChar because a string literal cannot hold it.
        QTest::newRow("lone surrogate")
            << CodePage::Cp1252 << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"))
            << QByteArray("a?b") << 1;
        // Byte 0x80 is the euro sign in 1252. Passing the character through by its number would
        // turn it into "€" on reading, so it counts as missing.
        QTest::newRow("U+0080 where 1252 has the euro")
            << CodePage::Cp1252 << QString(QChar(0x80)) << QByteArray("?") << 0;
        QTest::newRow("all encodable")
            << CodePage::Cp1252 << QStringLiteral("plain") << QByteArray("plain") << -1;
        // Nothing to encode is not a failure: the result is empty and the position is -1.
        QTest::newRow("empty") << CodePage::Cp1253 << QString() << QByteArray() << -1;
    }
    void unencodableText()
    {
        QFETCH(CodePage, cp);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(int, firstBad);
        QCOMPARE(encode(text, cp), bytes);
        QCOMPARE(firstUnencodable(text, cp), qsizetype(firstBad));
        // The two checks have to agree: text can be encoded exactly when there is no first bad
        // character.
        QCOMPARE(canEncode(text, cp), firstBad < 0);
    }

    void codePageByLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("cp");
        QTest::newRow("pl") << QLocale(QLocale::Polish) << 1250;
        QTest::newRow("cs") << QLocale(QLocale::Czech) << 1250;
        QTest::newRow("hu") << QLocale(QLocale::Hungarian) << 1250;
        QTest::newRow("hr") << QLocale(QLocale::Croatian) << 1250;
        // The language alone does not decide here: Serbian gets 1250 in Latin script and 1251 in
        // Cyrillic. Azerbaijani below is split the same way, into 1254 and 1251.
        QTest::newRow("sr Latin") << QLocale(QLocale::Serbian, QLocale::LatinScript,
                                             QLocale::Serbia)
                                  << 1250;
        QTest::newRow("sr Cyrillic")
            << QLocale(QLocale::Serbian, QLocale::CyrillicScript, QLocale::Serbia) << 1251;
        QTest::newRow("ru") << QLocale(QLocale::Russian) << 1251;
        QTest::newRow("uk") << QLocale(QLocale::Ukrainian) << 1251;
        QTest::newRow("bg") << QLocale(QLocale::Bulgarian) << 1251;
        QTest::newRow("el") << QLocale(QLocale::Greek) << 1253;
        QTest::newRow("tr") << QLocale(QLocale::Turkish) << 1254;
        QTest::newRow("az Latin") << QLocale(QLocale::Azerbaijani, QLocale::LatinScript,
                                             QLocale::Azerbaijan)
                                  << 1254;
        QTest::newRow("az Cyrillic")
            << QLocale(QLocale::Azerbaijani, QLocale::CyrillicScript, QLocale::Azerbaijan) << 1251;
        QTest::newRow("et") << QLocale(QLocale::Estonian) << 1257;
        QTest::newRow("lv") << QLocale(QLocale::Latvian) << 1257;
        QTest::newRow("lt") << QLocale(QLocale::Lithuanian) << 1257;
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << 1252;
        QTest::newRow("de_AT") << QLocale(QLocale::German, QLocale::Austria) << 1252;
        // A language without a page of its own here gets 1252, even if that page lacks its script;
        // such text then goes through the '?' replacement.
        QTest::newRow("ja, anything else") << QLocale(QLocale::Japanese) << 1252;
        QTest::newRow("ar, anything else") << QLocale(QLocale::Arabic) << 1252;
        QTest::newRow("C") << QLocale::c() << 1252;
    }
    void codePageByLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(int, cp);
        QCOMPARE(int(codePageForLocale(locale)), cp);
    }
};

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
