// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/regfilebackend.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;
using kestrin::test::readAll;
using kestrin::test::writeAll;

// Pins down the registry file format from both sides: the exact bytes a written value becomes, and
// the value or refusal a hand-written line gives. Some tests go through RegFileBackend, others
// call parseRegFile and serializeRegFile on a RegTree directly, so a fault can be placed in the
// text form or in the file handling. Every test starts with a fresh temporary folder in which the
// registry file does not exist yet. Tree lookups take the full path with the root's name, while
// backend calls take the root and the rest of the path apart.
Q_DECLARE_METATYPE(kestrin::RegValue)

namespace kestrin {
// Lets a failed comparison show both values.
char *toString(const RegValue &value)
{
    // This overload has to stay in the namespace of RegValue, where lookup by argument type finds
    // it. QTest::toString returns a buffer the caller must release with delete[], which QTest does
    // after printing.
    return QTest::toString(QStringLiteral("type %1, text \"%2\", dword %3, data %4")
                               .arg(int(value.type))
                               .arg(value.text)
                               .arg(value.dword)
                               .arg(QString::fromLatin1(value.data.toHex())));
}
} // namespace kestrin

namespace {

// Ends in a separator, which the backend accepts and leaves out of the heading it writes; FullKey,
// used for tree lookups, has none.
const QString Key = QStringLiteral("Software\\Orvane\\Kestrin!\\");
const QString FullKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!");
// Line ends are plain LF, as the serializer writes them; regeditExport covers CRLF input.
const QByteArray Header = "Windows Registry Editor Version 5.00\n\n";
// Holds the heading line alone. A written section also ends with a blank line, which is why
// expected files end in an extra "\n".
const QByteArray Section = "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\n";

// Builds the types that RegValue::string and RegValue::dwordValue do not cover. String kinds carry
// their content in text, the others raw bytes in data; dword keeps its default.
RegValue typed(RegValue::Type type, const QString &text = {}, QByteArray data = {})
{
    RegValue v;
    v.type = type;
    v.text = text;
    v.data = std::move(data);
    return v;
}

// Encodes as UTF-16, low byte first, after the byte order mark FF FE. It works on code units, so a
// character outside the basic plane goes out as its two surrogates in order.
QByteArray utf16le(const QString &text)
{
    QByteArray out("\xFF\xFE");
    for (QChar c : text) {
        // For U+0443 this appends 43 and then 04.
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

} // namespace

// QTest runs each private slot as a test, apart from its reserved names. A slot ending in _data
// fills the table for the slot of the same name without the suffix, which then runs once per row.
class TestRegFileBackend : public QObject
{
    Q_OBJECT

private slots:
    // Fixes the default locale, so that nothing formatted through it varies with the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Runs before each test function and before each row of a table, so rows cannot see each
    // other's file. Replacing m_dir destroys the previous QTemporaryDir, which removes its folder.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_file = m_dir->filePath(QStringLiteral("registry.reg"));
    }

    // What a string becomes in the file, and that it comes back unchanged.
    void stringEscaping_data()
    {
        // The line column holds only the value's own line; stringEscaping puts the heading, the
        // section and the closing blank line around it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << "/home/me/kestrin/"
                               << QByteArray("\"Path\"=\"/home/me/kestrin/\"");
        // An empty string is still a value and keeps its quotes.
        QTest::newRow("empty") << "" << QByteArray("\"Path\"=\"\"");
        QTest::newRow("backslashes")
            << "C:\\Program Files\\Kestrin\\"
            << QByteArray("\"Path\"=\"C:\\\\Program Files\\\\Kestrin\\\\\"");
        // Only the inner quotes gain a backslash; the outer pair delimits the text.
        QTest::newRow("quotes") << "say \"hi\"" << QByteArray("\"Path\"=\"say \\\"hi\\\"\"");
        QTest::newRow("backslash before quote")
            << "a\\\"b\\" << QByteArray("\"Path\"=\"a\\\\\\\"b\\\\\"");
        // Brackets and equals signs inside quotes have no meaning of their own, so they are stored
        // as they are.
        QTest::newRow("equals and brackets")
            << "[x]=\"y\"" << QByteArray("\"Path\"=\"[x]=\\\"y\\\"\"");
        // Text is stored as UTF-8, so ü (U+00FC) must appear as the bytes C3 BC.
        QTest::newRow("not ASCII") << "/home/Jürgen/Удача/"
                                   << QByteArray("\"Path\"=\"/home/J\xC3\xBCrgen/"
                                                 "\xD0\xA3\xD0\xB4\xD0\xB0\xD1"
                                                 "\x87\xD0\xB0/\"");
        // A line break cannot be spelt inside quotes: the value goes as typed hex instead.
        QTest::newRow("line break")
            << "a\nb" << QByteArray("\"Path\"=hex(1):61,00,0a,00,62,00,00,00");
        // The length 3 is needed, since without it the conversion would stop at the embedded NUL.
        // In the expected bytes the first 00,00 after 61,00 is that NUL and the last pair is the
        // terminator.
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3)
                             << QByteArray("\"Path\"=hex(1):61,00,00,00,62,00,00,00");
    }
    void stringEscaping()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        QVERIFY(RegFileBackend(m_file).writeValue(RegRoot::LocalMachine, Key, "Path",
                                                  RegValue::string(text)));
        const QByteArray bytes = readAll(m_file);
        // Comparing the whole file also catches stray sections, a changed line end or a byte order
        // mark.
        QCOMPARE(bytes, Header + Section + line + "\n\n");
        bool ok = false;
        // A second backend object does the reading, so the value has to come from the file and not
        // from the writer's memory.
        const std::optional<RegValue> back =
            RegFileBackend(m_file).readValue(RegRoot::LocalMachine, Key, "Path", ok);
        QVERIFY(ok);
        QCOMPARE(back, std::optional(RegValue::string(text)));
    }

    // Every type survives a write and a fresh read, names with escapes and long hex included.
    void everyTypeRoundTrips()
    {
        // The line break forces the hex form. With the terminator that is 122 code units or 244
        // bytes, at three characters each far more than one line holds.
        const QString longText = QString(60, u'x') + u'\n' + QString(60, u'y');
        // The empty name stands for the key's default value. A multi-string holds its parts joined
        // by NUL, without terminators, so "a" and "bc" make four code units. The unknown type
        // number has to survive together with its bytes, and the dword has its top bit set to show
        // that it is treated as unsigned.
        const QList<std::pair<QString, RegValue>> values = {
            {"", RegValue::string("the default value")},
            {"we\"ird\\name", RegValue::string("v")},
            {"Expand", typed(RegValue::Type::ExpandString, "%HOME%\\x")},
            {"Multi", typed(RegValue::Type::MultiString, QString::fromUtf16(u"a\0bc", 4))},
            {"EmptyMulti", typed(RegValue::Type::MultiString)},
            {"Binary", typed(RegValue::Type::Binary, {}, QByteArray("\0\1\xFF", 3))},
            {"EmptyBinary", typed(RegValue::Type::Binary)},
            {"QWord", typed(RegValue::Type::QWord, {}, QByteArray("\1\2\3\4\5\6\7\x8", 8))},
            {"Unknown", typed(RegValue::Type(0x20000), {}, QByteArray("zz"))},
            {"Long", RegValue::string(longText)},
            {"DWord", RegValue::dwordValue(0x89ABCDEF)},
        };
        // Each write uses a new backend, so it must load the values stored before it and keep
        // them.
        for (const auto &[name, value] : values)
            QVERIFY2(RegFileBackend(m_file).writeValue(RegRoot::LocalMachine, Key, name, value),
                     qPrintable(name));
        // Long hex is wrapped the way regedit wraps it.
        const QList<QByteArray> lines = readAll(m_file).split('\n');
        // The limit counts the backslash that ends a wrapped line.
        for (const QByteArray &line : lines)
            QVERIFY2(line.size() <= 80, line.constData());
        // The data starts on the same line as the name; wrapping comes later.
        QVERIFY(readAll(m_file).contains("\"Long\"=hex(1):78,00,"));

        RegFileBackend reg(m_file);
        for (const auto &[name, value] : values) {
            bool ok = false;
            QCOMPARE(reg.readValue(RegRoot::LocalMachine, Key, name, ok), std::optional(value));
            QVERIFY(ok);
        }
        // Written again from what was read, the file does not change.
        const QByteArray first = readAll(m_file);
        // Going through the tree once more shows that order, escapes and wrapping depend only on
        // the content, so rewriting an unchanged tree gives identical bytes.
        RegTree tree;
        QVERIFY(parseRegFile(first, tree));
        QCOMPARE(serializeRegFile(tree), first);
    }

    void valueLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<RegValue>("value");
        // Fills the value column of rows that must not parse; valueLines returns before looking at
        // it.
        const RegValue none;
        // The digits are hexadecimal, so 0000000A is 10.
        QTest::newRow("dword") << QByteArray("\"A\"=dword:0000000A") << true
                               << RegValue::dwordValue(10);
        QTest::newRow("dword, upper case")
            << QByteArray("\"A\"=DWORD:FFFFFFFF") << true << RegValue::dwordValue(0xFFFFFFFF);
        // Typed hex lists the lowest byte first: 01,01,00,00 is 1 + 256 = 257.
        QTest::newRow("dword as typed hex")
            << QByteArray("\"A\"=hex(4):01,01,00,00") << true << RegValue::dwordValue(257);
        QTest::newRow("spaces around =")
            << QByteArray("\"A\" = \"x\"") << true << RegValue::string("x");
        // A backslash followed by anything but a quote or another backslash is no escape, so both
        // it and the T stay.
        QTest::newRow("lone backslash stands for itself")
            << QByteArray("\"A\"=\"C:\\Temp\"") << true << RegValue::string("C:\\Temp");
        // The bytes are %, A, % and a terminator. The terminator is dropped and the variable is
        // left unexpanded.
        QTest::newRow("expandable") << QByteArray("\"A\"=hex(2):25,00,41,00,25,00,00,00") << true
                                    << typed(RegValue::Type::ExpandString, "%A%");
        // Five code units come in: a, NUL, b, NUL, NUL. The last two end the final string and the
        // list, so three remain.
        QTest::newRow("multi-string")
            << QByteArray("\"A\"=hex(7):61,00,00,00,62,00,00,00,00,00") << true
            << typed(RegValue::Type::MultiString, QString::fromUtf16(u"a\0b", 3));
        // A backslash at the end of a line continues the data; the CRLF and the indentation after
        // it are skipped.
        QTest::newRow("hex over lines")
            << QByteArray("\"A\"=hex:01,02,\\\r\n  03,04") << true
            << typed(RegValue::Type::Binary, {}, QByteArray("\1\2\3\4"));
        QTest::newRow("text after the string") << QByteArray("\"A\"=\"x\" y") << false << none;
        // The last quote is escaped, so it belongs to the text and nothing closes the string.
        QTest::newRow("string not closed") << QByteArray("\"A\"=\"x\\\"") << false << none;
        QTest::newRow("bad hex byte") << QByteArray("\"A\"=hex:01,zz") << false << none;
        // A byte has at most two digits, even when the extra one is a leading zero.
        QTest::newRow("hex byte too long") << QByteArray("\"A\"=hex:001") << false << none;
        QTest::newRow("dword of two bytes") << QByteArray("\"A\"=hex(4):01,00") << false << none;
        // Three bytes are not a whole number of UTF-16 code units.
        QTest::newRow("string of odd length")
            << QByteArray("\"A\"=hex(1):41,00,42") << false << none;
        QTest::newRow("type not closed") << QByteArray("\"A\"=hex(2:00") << false << none;
        QTest::newRow("no data") << QByteArray("\"A\"=") << false << none;
        QTest::newRow("no =") << QByteArray("\"A\"") << false << none;
        QTest::newRow("unknown form") << QByteArray("\"A\"=qword:1") << false << none;
    }
    void valueLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, parses);
        QFETCH(RegValue, value);
        RegTree tree;
        QCOMPARE(parseRegFile(Header + Section + line + "\n", tree), parses);
        if (!parses)
            return;
        const RegTree::Key *key = tree.findKey(FullKey);
        QVERIFY(key);
        // Values are stored under the folded name, hence "a" for a line that says "A". The first
        // half of the pair is the spelling, the second the value.
        QCOMPARE(key->values.value("a").second, value);
    }

    // A file as regedit exports it: UTF-16 with BOM, CRLF, comments, deletions.
    void regeditExport()
    {
        // Entries apply in order. The minus heading removes the key made just above it, and the
        // value below that heading must not bring the key back. "DeleteWarn"=- removes the value
        // set one line earlier.
        const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                            "; exported by hand\r\n"
                                            "[HKEY_CURRENT_USER\\Software\\Gone]\r\n"
                                            "\"X\"=dword:00000001\r\n"
                                            "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n"
                                            "\"Dropped\"=dword:00000001\r\n"
                                            "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\r\n"
                                            "@=\"default\"\r\n"
                                            "\"ObsoleteWarn\"=dword:00000000\r\n"
                                            "\"DeleteWarn\"=dword:00000001\r\n"
                                            "\"DeleteWarn\"=-\r\n"
                                            "\"Path\"=\"C:\\\\Users\\\\Me\\\\\"\r\n");
        RegTree tree;
        QVERIFY(parseRegFile(utf16le(text), tree));
        QVERIFY(!tree.keyExists(QStringLiteral("HKEY_CURRENT_USER\\Software\\Gone")));
        const RegTree::Key *key = tree.findKey(FullKey);
        QVERIFY(key);
        // What remains is the default value, ObsoleteWarn and Path.
        QCOMPARE(key->values.size(), 3);
        QCOMPARE(key->values.value("").second, RegValue::string("default"));
        QCOMPARE(key->values.value("obsoletewarn").second, RegValue::dwordValue(0));
        QCOMPARE(key->values.value("path").second, RegValue::string("C:\\Users\\Me\\"));

        // UTF-8 with a BOM reads the same; an empty file is an empty tree.
        QVERIFY(parseRegFile("\xEF\xBB\xBF" + text.toUtf8(), tree));
        QCOMPARE(tree.findKey(FullKey)->values.size(), 3);
        // The tree still holds the three values of the previous parse, so this also shows that
        // parsing starts from an empty tree.
        QVERIFY(parseRegFile(QByteArray(), tree));
        QVERIFY(tree.isEmpty());
    }

    // Every cut of a valid file parses or fails cleanly, never reads past its end.
    void truncatedFilesNeverCrash()
    {
        RegTree tree;
        // Inserting directly into the tree requires the folded name as map key and the written
        // spelling inside the pair. The text mixes a backslash and a quote, so some cuts fall
        // inside an escape.
        tree.ensureKey(FullKey).values.insert("path", {"Path", RegValue::string("a\\\"b")});
        tree.ensureKey(FullKey).values.insert(
            "bin", {"Bin", typed(RegValue::Type::Binary, {}, QByteArray(60, '\x5A'))});
        // Together with the 60 bytes above, which need wrapped lines, the three values cover
        // quoted, continued and dword lines.
        tree.ensureKey(FullKey).values.insert("dw", {"DW", RegValue::dwordValue(1)});
        const QByteArray whole = serializeRegFile(tree);
        // Runs from the empty file up to and including the whole one. The parse result is ignored,
        // because a cut between two lines may well be valid.
        for (qsizetype n = 0; n <= whole.size(); ++n) {
            RegTree cut;
            parseRegFile(QByteArrayView(whole).first(n), cut);
        }
        const QByteArray wide = utf16le(QString::fromUtf8(whole));
        // Odd lengths split a code unit, and a length of 1 splits the byte order mark.
        for (qsizetype n = 0; n <= wide.size(); ++n) {
            RegTree cut;
            parseRegFile(QByteArrayView(wide).first(n), cut);
        }
    }

    void keysAndCase()
    {
        RegFileBackend reg(m_file);
        // Opening without creating writes nothing.
        QVERIFY(!reg.openKey(RegRoot::CurrentUser, "Software\\Missing", false));
        QVERIFY(!QFileInfo::exists(m_file));

        QVERIFY(reg.openKey(RegRoot::LocalMachine, Key, true));
        // Opening without create finds the key although every letter differs in case.
        QVERIFY(reg.openKey(RegRoot::LocalMachine, "SOFTWARE\\ORVANE\\KESTRIN!", false));
        // A parent exists through its subkey, and is not written as a section of its own.
        QVERIFY(reg.openKey(RegRoot::LocalMachine, "Software\\Orvane", false));
        // Asking to create a parent that already exists through its subkey succeeds and changes
        // nothing, as the comparison below shows.
        QVERIFY(reg.openKey(RegRoot::LocalMachine, "Software\\Orvane", true));
        QCOMPARE(readAll(m_file), Header + Section + "\n");
        // The same key under the other root is another key.
        QVERIFY(!reg.openKey(RegRoot::CurrentUser, Key, false));
        // An empty component names no key.
        QVERIFY(!reg.openKey(RegRoot::LocalMachine, "Software\\\\Orvane", true));
        QVERIFY(!reg.writeValue(RegRoot::LocalMachine, "Software\\\\Orvane", "A",
                                RegValue::dwordValue(1)));
        // A name with a line break cannot be spelt in the file.
        QVERIFY(!reg.writeValue(RegRoot::LocalMachine, Key, "A\nB", RegValue::dwordValue(1)));
        // Half of a surrogate pair has no UTF-8 form, so such a name could not be read back as
        // given.
        const QString loneSurrogate(QChar(0xD800));
        QVERIFY(
            !reg.writeValue(RegRoot::LocalMachine, Key, loneSurrogate, RegValue::dwordValue(1)));
        // Key ends in a separator, so the surrogate becomes a subkey of its own here.
        QVERIFY(!reg.openKey(RegRoot::LocalMachine, Key + loneSurrogate, true));

        QVERIFY(reg.writeValue(RegRoot::LocalMachine, Key, "Path", RegValue::string("/a/")));
        // Key and value name both differ in case from the first write, yet the value is replaced
        // and not added.
        QVERIFY(reg.writeValue(RegRoot::LocalMachine, "software\\orvane\\kestrin!", "PATH",
                               RegValue::string("/b/")));
        // The spelling first given is kept.
        QCOMPARE(readAll(m_file), Header + Section + "\"Path\"=\"/b/\"\n\n");
    }

    void deleteValue()
    {
        RegFileBackend reg(m_file);
        // Deleting what is not there counts as done, and it must not create the file on the way.
        QVERIFY(reg.deleteValue(RegRoot::CurrentUser, "Software\\Nowhere", "Kestrin"));
        QVERIFY(!QFileInfo::exists(m_file));
        QVERIFY(reg.writeValue(RegRoot::CurrentUser, "Software\\Run", "Kestrin",
                               RegValue::string("/usr/bin/kestrin")));
        QVERIFY(reg.deleteValue(RegRoot::CurrentUser, "Software\\Run", "Other"));
        QVERIFY(reg.deleteValue(RegRoot::CurrentUser, "Software\\Run", "kestrin"));
        bool ok = false;
        // No value together with ok set to true means "not there"; ok set to false would mean that
        // reading failed.
        QCOMPARE(reg.readValue(RegRoot::CurrentUser, "Software\\Run", "Kestrin", ok), std::nullopt);
        QVERIFY(ok);

        // On a file that does not parse whole, deleting fails (the value may be on the line that
        // did not parse) and leaves it as it was; its key, whose heading parsed, is there.
        const QByteArray broken = Header + Section + "\"Kestrin\"=\"/usr/bin/kes";
        writeAll(m_file, broken);
        QVERIFY(!reg.deleteValue(RegRoot::LocalMachine, Key, "Kestrin"));
        // Creating a key that is already there needs no write, so it succeeds even on a broken
        // file. The new key in the next check would need one and is refused.
        QVERIFY(reg.openKey(RegRoot::LocalMachine, Key, true));
        QVERIFY(!reg.openKey(RegRoot::LocalMachine, "Software\\Other", true));
        QCOMPARE(readAll(m_file), broken);
    }

    // The file is replaced whole, so a reader never sees half of it and no temporary is left.
    void writesReplaceTheFileWhole()
    {
        RegFileBackend reg(m_file);
        for (int i = 0; i < 5; ++i)
            QVERIFY(reg.writeValue(RegRoot::LocalMachine, Key, QStringLiteral("V%1").arg(i),
                                   RegValue::dwordValue(quint32(i))));
        // Hidden files are listed too, so a leftover temporary with a leading dot would show up.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"registry.reg"});
        // A folder in the file's place cannot be read, so nothing is written over it.
        const QString folder = m_dir->filePath(QStringLiteral("folder.reg"));
        QVERIFY(QDir().mkpath(folder));
        RegFileBackend blocked(folder);
        QVERIFY(!blocked.openKey(RegRoot::LocalMachine, Key, true));
        QVERIFY(!blocked.writeValue(RegRoot::LocalMachine, Key, "A", RegValue::dwordValue(1)));
        QVERIFY(QFileInfo(folder).isDir());
    }

private:
    // Owns the folder; destroying it deletes everything the test wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

// Provides a main with a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRegFileBackend)
#include "tst_regfilebackend.moc"
