// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "store/settings.h"
#include "testsupport.h"

#include <QTest>
#include <QTimeZone>
#include <memory>

using namespace kestrin;
using kestrin::test::readAll;
using kestrin::test::TempHome;
using kestrin::test::writeAll;

namespace {

// Whole-file comparisons build on this text, so it must match the backend's output byte for byte.
// It ends right after the key line; each test appends its value lines and the blank line that
// closes the key.
const QByteArray Header = "Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\n";

// Passes every call on to the file and notes the values read and written, in order.
class Recording final : public RegistryBackend
{
public:
    explicit Recording(RegistryBackend &inner) : m_inner(inner) {}
    bool openKey(RegRoot root, const QString &keyPath, bool create) override
    {
        return m_inner.openKey(root, keyPath, create);
    }
    std::optional<RegValue> readValue(RegRoot root, const QString &keyPath, const QString &name,
                                      bool &ok) override
    {
        // Noted before the call goes on, so a read that finds no value or a write that fails is
        // listed too.
        calls << QStringLiteral("read ") + name;
        return m_inner.readValue(root, keyPath, name, ok);
    }
    bool writeValue(RegRoot root, const QString &keyPath, const QString &name,
                    const RegValue &value) override
    {
        calls << QStringLiteral("write ") + name;
        return m_inner.writeValue(root, keyPath, name, value);
    }
    bool deleteValue(RegRoot root, const QString &keyPath, const QString &name) override
    {
        return m_inner.deleteValue(root, keyPath, name);
    }
    // Opening a key and deleting a value leave no entry here, so the expected lists hold reads and
    // writes alone.
    QStringList calls;

private:
    // Not owned: the wrapped backend must outlive this object.
    RegistryBackend &m_inner;
};

} // namespace

// Each test starts with a new home and a new backend on the registry file inside it. The tests
// check both what Settings returns and the bytes on disk, so they rely on a write reaching the
// file before the call returns.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The home comes first, so that the file path is worked out while it is in place;
        // cleanup() lets go in the reverse order.
        m_home = std::make_unique<TempHome>();
        m_file = registryFilePath();
        m_reg = std::make_unique<RegFileBackend>(m_file);
    }
    void cleanup()
    {
        m_reg.reset();
        m_home.reset();
    }

    // A first start: the warnings are on and written as such; Path, LastCheck and TrayNotice
    // are unset, and only the warnings and TrayNotice get a default.
    void emptyFileReadsAsDefaults()
    {
        Recording reg(*m_reg);
        Settings settings(reg);
        const Settings::Warnings warnings = settings.readWarnings();
        QVERIFY(warnings.obsolete);
        QVERIFY(warnings.deletion);
        QCOMPARE(settings.readPath(), QString());
        QVERIFY(!settings.readLastCheck());
        // The file lists the values by name, DeleteWarn first, although ObsoleteWarn was written
        // first.
        QCOMPARE(readAll(m_file),
                 Header + "\"DeleteWarn\"=dword:00000001\n\"ObsoleteWarn\"=dword:00000001\n\n");
        // Each flag's default is written before the next flag is read, while the unset Path and
        // LastCheck are read without a write. The TrayNotice calls have to stay below this check,
        // as they would add entries.
        QCOMPARE(reg.calls,
                 QStringList({"read ObsoleteWarn", "write ObsoleteWarn", "read DeleteWarn",
                              "write DeleteWarn", "read Path", "read LastCheck"}));

        QVERIFY(!settings.trayNoticeGiven());
        settings.setTrayNoticeGiven();
        QVERIFY(settings.trayNoticeGiven());
        QVERIFY(readAll(m_file).contains("\"TrayNotice\"=dword:00000001\n"));
    }

    void flagsTakeTheLowestByte_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("0") << QByteArray("00000000") << false;
        QTest::newRow("1") << QByteArray("00000001") << true;
        // 256 is 0x100, whose lowest byte is 00, so it reads as off although the number is not
        // zero; 257 is 0x101 and reads as on.
        QTest::newRow("256") << QByteArray("00000100") << false;
        QTest::newRow("257") << QByteArray("00000101") << true;
        QTest::newRow("0x80000000") << QByteArray("80000000") << false;
        QTest::newRow("all ones") << QByteArray("ffffffff") << true;
    }
    void flagsTakeTheLowestByte()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, on);
        // Each flag on its own: the other one holds the opposite.
        const QByteArray other = on ? "00000000" : "00000001";
        for (const bool obsoleteUnderTest : {true, false}) {
            // For the row "256" the first pass stores 00000100 as ObsoleteWarn and 00000001 as
            // DeleteWarn, and expects off and on. The second pass swaps them, so a reader that
            // mixed up the names would fail.
            const QByteArray bytes =
                Header + "\"DeleteWarn\"=dword:" + (obsoleteUnderTest ? other : stored) +
                "\n\"ObsoleteWarn\"=dword:" + (obsoleteUnderTest ? stored : other) + "\n\n";
            // The file changes underneath a backend that already exists, so each pass needs the
            // backend to see the new bytes.
            writeAll(m_file, bytes);
            const Settings::Warnings warnings = Settings(*m_reg).readWarnings();
            QCOMPARE(warnings.obsolete, obsoleteUnderTest ? on : !on);
            QCOMPARE(warnings.deletion, obsoleteUnderTest ? !on : on);
            // Reading does not tidy a stored number: 00000100 stays as it is and is not rewritten
            // as 0.
            QCOMPARE(readAll(m_file), bytes);
        }
    }

    // A value of the wrong type is left as it is: the flags read as on, TrayNotice as given,
    // and Path as unset, which the caller then writes over.
    void stringWhereADwordIsExpected()
    {
        // The strings hold "0", so a reader that converted the text to a number would turn the
        // flags off.
        const QByteArray bytes = Header + "\"DeleteWarn\"=\"0\"\n\"ObsoleteWarn\"=\"0\"\n"
                                          "\"Path\"=dword:00000007\n\"TrayNotice\"=\"0\"\n\n";
        writeAll(m_file, bytes);
        Settings settings(*m_reg);
        const Settings::Warnings warnings = settings.readWarnings();
        QVERIFY(warnings.obsolete);
        QVERIFY(warnings.deletion);
        QVERIFY(settings.trayNoticeGiven());
        // QCOMPARE treats a null and an empty QString as equal, so either one passes.
        QCOMPARE(settings.readPath(), QString());
        QCOMPARE(readAll(m_file), bytes);
    }

    void warningsAreWrittenInOrder()
    {
        Recording reg(*m_reg);
        // The two arguments differ, so swapping them would show in the values read back below.
        Settings(reg).writeWarnings(false, true);
        QCOMPARE(reg.calls, QStringList({"write ObsoleteWarn", "write DeleteWarn"}));
        const Settings::Warnings warnings = Settings(*m_reg).readWarnings();
        QVERIFY(!warnings.obsolete);
        QVERIFY(warnings.deletion);
    }

    void pathNamesTheDataDirectory()
    {
        Settings settings(*m_reg);
        settings.writePath(QStringLiteral("/data/kestrin"));
        QVERIFY(readAll(m_file).contains("\"Path\"=\"/data/kestrin\"\n"));
        // Read with its separator added, which is not written back.
        QCOMPARE(settings.readPath(), QStringLiteral("/data/kestrin/"));
        QVERIFY(readAll(m_file).contains("\"Path\"=\"/data/kestrin\"\n"));
        // A relative path is resolved against the home directory when read, and gets its separator
        // as well.
        settings.writePath(QStringLiteral("notes"));
        QCOMPARE(settings.readPath(), m_home->path() + QStringLiteral("/notes/"));
    }

    // Written from any time zone as the UTC minute, and read back as the same instant.
    void lastCheckRoundTrip()
    {
        // Berlin is one hour ahead of UTC in December, so 10:29:41 becomes 09:29Z. The seconds are
        // cut off, not rounded: rounding would give 09:30.
        const QDateTime local(QDate(2026, 12, 22), QTime(10, 29, 41),
                              QTimeZone(QByteArrayLiteral("Europe/Berlin")));
        Settings settings(*m_reg);
        settings.writeLastCheck(local);
        QVERIFY(readAll(m_file).contains("\"LastCheck\"=\"2026-12-22T09:29Z\"\n"));
        const std::optional<QDateTime> back = settings.readLastCheck();
        QVERIFY(back);
        QCOMPARE(*back, QDateTime(QDate(2026, 12, 22), QTime(9, 29), Qt::UTC));
        // QDateTime compares instants, so a UTC value can equal a Berlin one once the 41 lost
        // seconds are taken off.
        QCOMPARE(*back, local.addSecs(-41));
    }

private:
    std::unique_ptr<TempHome> m_home;
    QString m_file;
    std::unique_ptr<RegFileBackend> m_reg;
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
