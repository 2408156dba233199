// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>
#include <memory>

#ifndef Q_OS_WIN
#include <QScopeGuard>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace kestrin;
using kestrin::test::readAll;
using kestrin::test::TempHome;
using kestrin::test::writeAll;

// Tests the routines that read and write settings with a default, and the functions that choose
// the program's folders from the environment. Each test runs in its own temporary home, which
// decides where the registry file lies; the backend under test is then made by
// createRegistryBackend. Outcomes are checked twice where it matters: by what a routine returns,
// and by what the file holds, parsed apart from those routines. A failed integer read or a failed
// write gives -1, and a failed string read gives an empty string.
Q_DECLARE_METATYPE(std::optional<kestrin::RegValue>)

namespace kestrin {
// Lets a failed comparison show both values.
char *toString(const std::optional<RegValue> &value)
{
    // The caller releases the result with delete[], so a literal cannot be returned directly;
    // qstrdup makes a copy allocated with new[].
    if (!value)
        return qstrdup("(no value)");
    return QTest::toString(QStringLiteral("type %1, text \"%2\", dword %3, data %4")
                               .arg(int(value->type))
                               .arg(value->text)
                               .arg(value->dword)
                               .arg(QString::fromLatin1(value->data.toHex())));
}
} // namespace kestrin

namespace {

// Has the root's name in front and no separator at the end, the form that RegTree::findKey takes.
const QString FullSettingsKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!");

// The value as the file holds it, read past the routines under test.
std::optional<RegValue> storedValue(const QString &path, const QString &name)
{
    // An unparsable file, a missing key and a missing value all come back as no value. Tests that
    // need to tell them apart compare the raw bytes instead.
    RegTree tree;
    if (!parseRegFile(readAll(path), tree))
        return std::nullopt;
    const RegTree::Key *key = tree.findKey(FullSettingsKey);
    if (!key)
        return std::nullopt;
    // The map is keyed by folded name, so "ObsoleteWarn" has to be folded before it can be found.
    const auto it = key->values.constFind(RegTree::fold(name));
    return it == key->values.constEnd() ? std::nullopt : std::optional(it->second);
}

// Sets the fields as given, without checking that the type fits them, so any mix of type and
// content can be stored for a test.
RegValue typed(RegValue::Type type, const QString &text = {}, QByteArray data = {})
{
    RegValue v;
    v.type = type;
    v.text = text;
    v.data = std::move(data);
    return v;
}

} // namespace

class TestRegTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init()
    {
        // The home has to come first, because registryFilePath follows the environment.
        m_home = std::make_unique<TempHome>();
        m_file = registryFilePath();
        m_reg = createRegistryBackend();
    }
    // Also runs after a failed test. The backend goes before the home, whose folder contains the
    // backend's file.
    void cleanup()
    {
        m_reg.reset();
        m_home.reset();
    }

    void settingsLiveInTheConfigDirectory()
    {
        QCOMPARE(m_file, m_home->configHome() + QStringLiteral("/kestrin/registry.reg"));
        // Unset or relative, the variable gives way to ~/.config.
        for (const QByteArray &value : {QByteArray(), QByteArray("relative/config")}) {
            // The null array stands for "unset" and is told apart here from a variable that is set
            // to something unusable.
            if (value.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", value);
            // Both cases must give the same path below the home folder; a relative value is not
            // resolved against the working directory.
            QCOMPARE(registryFilePath(),
                     m_home->path() + QStringLiteral("/.config/kestrin/registry.reg"));
        }
    }

    void defaultDataDirectoryIsCreated()
    {
        const QString expected = m_home->dataHome() + QStringLiteral("/kestrin/");
        // Checked beforehand, so that the folder found afterwards can only come from the call. The
        // expected path ends in a separator, which is part of the result.
        QVERIFY(!QFileInfo::exists(expected));
        QCOMPARE(defaultDataDirectory(), expected);
        QVERIFY(QFileInfo(expected).isDir());

        // Without the variable the folder falls back to .local/share below the home.
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(defaultDataDirectory(), m_home->path() + QStringLiteral("/.local/share/kestrin/"));
    }

    // Sockets go only to a runtime folder nobody else may enter; anything else gives none.
    void runtimeFolderOnlyWhenPrivate_data()
    {
        // The kind names the set-up that the test body builds; used tells whether runtimeDirectory
        // must return that folder or an empty string.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("used");
        QTest::newRow("unset") << "unset" << false;
        QTest::newRow("relative") << "relative" << false;
        QTest::newRow("the user's, mode 700") << "private" << true;
        QTest::newRow("missing: made, mode 700") << "missing" << true;
        QTest::newRow("open to the group and others, 755") << "open" << false;
        QTest::newRow("a link to a private folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("another user's, mode 700") << "foreign" << false;
    }
    void runtimeFolderOnlyWhenPrivate()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps sockets (pipes) apart by name");
#else
        QFETCH(QString, kind);
        QFETCH(bool, used);
        // Remembered apart from the content, so that a variable that was set but empty is put back
        // as empty and not removed.
        const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // A failed check and QSKIP both return from the function early. The guard restores the
        // variable then too, so later rows and tests do not inherit a folder that is gone.
        const auto restore = qScopeGuard([&] {
            if (hadRuntime)
                qputenv("XDG_RUNTIME_DIR", oldRuntime);
            else
                qunsetenv("XDG_RUNTIME_DIR");
        });
        const QString dir = m_home->path() + QStringLiteral("/run");
        // Read, write and enter for the owner alone, which is mode 700.
        const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        if (kind == QLatin1String("private") || kind == QLatin1String("open") ||
            kind == QLatin1String("foreign")) {
            QVERIFY(QDir().mkpath(dir));
            // The mode is set explicitly, because the one mkpath gives depends on the process's
            // umask.
            QVERIFY(QFile::setPermissions(dir, kind == QLatin1String("open")
                                                   ? owner | QFile::ReadGroup | QFile::ExeGroup |
                                                         QFile::ReadOther | QFile::ExeOther
                                                   : owner));
            if (kind == QLatin1String("foreign")) {
                // Changing the owner takes root, so this row is skipped for everyone else.
                if (::getuid() != 0)
                    QSKIP("only root can give a folder to another user");
                // The mode stays 700, so the owner is the only thing wrong with the folder.
                QVERIFY(::chown(QFile::encodeName(dir).constData(), 65534, 65534) == 0);
            }
        } else if (kind == QLatin1String("link")) {
            // The target would be accepted if it were named directly, so a refusal can only be due
            // to the link.
            const QString target = m_home->path() + QStringLiteral("/target");
            QVERIFY(QDir().mkpath(target));
            QVERIFY(QFile::setPermissions(target, owner));
            QVERIFY(QFile::link(target, dir));
        } else if (kind == QLatin1String("file")) {
            writeAll(dir, "x");
        }
        // For "missing" nothing has been created at this point, yet the variable names the folder,
        // and runtimeDirectory has to make it.
        if (kind == QLatin1String("unset"))
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR",
                    kind == QLatin1String("relative") ? QByteArray("run") : QFile::encodeName(dir));
        // A refused folder gives an empty string, with no other folder in its place.
        QCOMPARE(runtimeDirectory(), used ? dir : QString());
        if (kind == QLatin1String("missing")) {
            struct stat st
            {
            };
            QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
            // The mask drops the file type bits and keeps the permissions, which must be exactly
            // 700.
            QCOMPARE(st.st_mode & 0777, 0700u);
        }
#endif
    }

    void trailingSeparator_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Adding a separator to an empty path would turn "unset" into the root folder.
        QTest::newRow("empty stays empty") << ""
                                           << "";
        QTest::newRow("added") << "/data/kestrin"
                               << "/data/kestrin/";
        QTest::newRow("kept") << "/data/kestrin/"
                              << "/data/kestrin/";
        // The root already ends in its separator and must not become "//".
        QTest::newRow("root") << "/"
                              << "/";
    }
    void trailingSeparator()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(withTrailingSeparator(in), out);
    }

    // The calls of a first start, and the file they leave.
    void firstStartWritesDefaults()
    {
        // Nothing is stored yet, so the default is returned and also written; the file compared
        // below contains it.
        QCOMPARE(RegReadInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "ObsoleteWarn", 1), 1);
        QCOMPARE(RegReadInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "DeleteWarn", 1), 1);
        // The preset text shows that the routine clears its output when there is no value, and
        // does not leave it alone.
        QString path = QStringLiteral("stale");
        RegReadString(*m_reg, RegRoot::LocalMachine, SettingsKey, "Path", path);
        QCOMPARE(path, QString());
        // Unlike the integer read, the string read stored nothing, so the path has to be written
        // by a call of its own.
        QCOMPARE(RegWriteString(*m_reg, RegRoot::LocalMachine, SettingsKey, "Path",
                                "/home/me/.local/share/kestrin/"),
                 0);

        // ObsoleteWarn was stored first but stands second: values are written in order of name,
        // not in order of arrival.
        QCOMPARE(readAll(m_file), QByteArray("Windows Registry Editor Version 5.00\n"
                                             "\n"
                                             "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\n"
                                             "\"DeleteWarn\"=dword:00000001\n"
                                             "\"ObsoleteWarn\"=dword:00000001\n"
                                             "\"Path\"=\"/home/me/.local/share/kestrin/\"\n"
                                             "\n"));
        // A second start reads what the first one wrote and writes no default over it.
        QCOMPARE(RegWriteInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "DeleteWarn", 0), 0);
        // The stored 0 differs from the default 1, so the result tells which of the two was used.
        QCOMPARE(RegReadInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "DeleteWarn", 1), 0);
        RegReadString(*m_reg, RegRoot::LocalMachine, SettingsKey, "Path", path);
        QCOMPARE(path, QStringLiteral("/home/me/.local/share/kestrin/"));
    }

    void readStringOnMissingKeyCreatesIt()
    {
        const QString key = QStringLiteral("Software\\Orvane\\Other\\Deeper\\");
        QString value = QStringLiteral("stale");
        // The read opens the key with creation allowed, so a mere read leaves a new section in the
        // file.
        RegReadString(*m_reg, RegRoot::CurrentUser, key, "Anything", value);
        QCOMPARE(value, QString());
        RegTree tree;
        QVERIFY(parseRegFile(readAll(m_file), tree));
        const RegTree::Key *created =
            tree.findKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvane\\Other\\Deeper"));
        QVERIFY(created);
        // The key is made without the value that was asked for.
        QVERIFY(created->values.isEmpty());
        // The parent has no heading of its own and exists only through the deeper key.
        QVERIFY(tree.keyExists(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvane")));
    }

    // Each row gives the value stored beforehand, the default passed, the result expected and the
    // value the file must hold afterwards.
    void readInteger_data()
    {
        QTest::addColumn<std::optional<RegValue>>("stored");
        QTest::addColumn<qint32>("defaultValue");
        QTest::addColumn<qint32>("result");
        QTest::addColumn<std::optional<RegValue>>("after");

        const auto none = std::optional<RegValue>();
        const auto dw = [](quint32 v) {
            return std::optional(RegValue::dwordValue(v));
        };
        QTest::newRow("missing: default 1 written") << none << 1 << 1 << dw(1);
        QTest::newRow("missing: default 0 written") << none << 0 << 0 << dw(0);
        // Negative numbers are stored as two's complement in 32 bits: -5 is 2^32 - 5, or FFFFFFFB.
        QTest::newRow("missing: negative default") << none << -5 << -5 << dw(0xFFFFFFFB);
        QTest::newRow("dword 0") << dw(0) << 1 << 0 << dw(0);
        // Needs more than the lowest byte, so a read that took one byte would give 0.
        QTest::newRow("dword 256") << dw(256) << 1 << 256 << dw(256);
        // A stored FFFFFFFF reads as -1, the same number that reports a failure; the result alone
        // cannot tell the two apart.
        QTest::newRow("dword all ones") << dw(0xFFFFFFFF) << 1 << -1 << dw(0xFFFFFFFF);
        // All but the empty string hold a 1 in some form, so a routine that converted types would
        // return 1 and not the expected -1. The default is 1 as well, so falling back to it would
        // also be noticed.
        const std::pair<const char *, RegValue> wrongTypes[] = {
            {"string \"1\"", RegValue::string("1")},
            {"empty string", RegValue::string("")},
            {"expandable string", typed(RegValue::Type::ExpandString, "1")},
            {"multi-string", typed(RegValue::Type::MultiString, "1")},
            {"binary of four bytes", typed(RegValue::Type::Binary, {}, QByteArray("\1\0\0\0", 4))},
            {"qword", typed(RegValue::Type::QWord, {}, QByteArray("\1\0\0\0\0\0\0\0", 8))},
        };
        // Any other type fails, and the value exists, so no default goes over it.
        for (const auto &[name, value] : wrongTypes)
            QTest::newRow(name) << std::optional(value) << 1 << -1 << std::optional(value);
    }
    void readInteger()
    {
        QFETCH(std::optional<RegValue>, stored);
        QFETCH(qint32, defaultValue);
        QFETCH(qint32, result);
        QFETCH(std::optional<RegValue>, after);
        // Rows without a stored value skip the write, so the read meets a registry file that does
        // not exist yet.
        if (stored)
            QVERIFY(m_reg->writeValue(RegRoot::LocalMachine, SettingsKey, "ObsoleteWarn", *stored));
        QCOMPARE(RegReadInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "ObsoleteWarn",
                                defaultValue),
                 result);
        // Looks at type and content, so a default written over a value of another type would show.
        QCOMPARE(storedValue(m_file, "ObsoleteWarn"), after);
    }

    void readString_data()
    {
        QTest::addColumn<std::optional<RegValue>>("stored");
        QTest::addColumn<QString>("result");
        QTest::newRow("missing") << std::optional<RegValue>() << "";
        QTest::newRow("string") << std::optional(RegValue::string("/data/")) << "/data/";
        QTest::newRow("empty string") << std::optional(RegValue::string("")) << "";
        // The string has seven code units with a NUL in the middle; the read returns the three
        // before it, while the file keeps all seven.
        QTest::newRow("up to the first NUL")
            << std::optional(RegValue::string(QString::fromUtf16(u"/a/\0/b/", 7))) << "/a/";
        // Variables in either notation come back as plain text.
        QTest::newRow("expandable, not expanded")
            << std::optional(typed(RegValue::Type::ExpandString, "$HOME/%USERPROFILE%"))
            << "$HOME/%USERPROFILE%";
        QTest::newRow("dword") << std::optional(RegValue::dwordValue(1)) << "";
        QTest::newRow("multi-string")
            << std::optional(typed(RegValue::Type::MultiString, QString::fromUtf16(u"a\0b", 3)))
            << "";
        // The four bytes would spell "/d" in UTF-16, but the type decides, so the result is empty.
        QTest::newRow("binary") << std::optional(
                                       typed(RegValue::Type::Binary, {}, QByteArray("/\0d\0", 4)))
                                << "";
    }
    void readString()
    {
        QFETCH(std::optional<RegValue>, stored);
        QFETCH(QString, result);
        if (stored)
            QVERIFY(m_reg->writeValue(RegRoot::LocalMachine, SettingsKey, "Path", *stored));
        // Preset so that rows expecting an empty result fail if the routine leaves its output
        // untouched.
        QString value = QStringLiteral("stale");
        RegReadString(*m_reg, RegRoot::LocalMachine, SettingsKey, "Path", value);
        QCOMPARE(value, result);
        // Reading never writes a value.
        QCOMPARE(storedValue(m_file, "Path"), stored);
    }

    // A value of the wrong type is replaced, type and all, by the write routines.
    void writesReplaceTheType()
    {
        // Both values start out with the type that belongs to the other: a dword under Path and a
        // string under DeleteWarn.
        QVERIFY(
            m_reg->writeValue(RegRoot::LocalMachine, SettingsKey, "Path", RegValue::dwordValue(7)));
        QVERIFY(m_reg->writeValue(RegRoot::LocalMachine, SettingsKey, "DeleteWarn",
                                  RegValue::string("1")));
        QCOMPARE(RegWriteString(*m_reg, RegRoot::LocalMachine, SettingsKey, "Path", "/d/"), 0);
        QCOMPARE(RegWriteInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "DeleteWarn", -1), 0);
        QCOMPARE(storedValue(m_file, "Path"), std::optional(RegValue::string("/d/")));
        // The file is checked before the value is read back, because the -1 expected from that
        // read would look the same if it had failed.
        QCOMPARE(storedValue(m_file, "DeleteWarn"),
                 std::optional(RegValue::dwordValue(0xFFFFFFFF)));
        QCOMPARE(RegReadInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "DeleteWarn", 1), -1);
    }

    void valueNamesIgnoreCase()
    {
        // Heading and value name are spelt differently from what the routines pass, and the write
        // below uses yet another spelling.
        writeAll(m_file, "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\orvane\\KESTRIN!]\n"
                         "\"obsoletewarn\"=dword:00000000\n");
        QCOMPARE(RegReadInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "ObsoleteWarn", 1), 0);
        QCOMPARE(RegWriteInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "OBSOLETEWARN", 1), 0);
        const QByteArray after = readAll(m_file);
        QCOMPARE(after.count("obsoletewarn"), 1);
        // The new number stands under the name as the file spelt it, not as the write did.
        QVERIFY(after.contains("\"obsoletewarn\"=dword:00000001"));
    }

    // A file that does not parse is the user's to mend: every routine fails as on a key that
    // cannot be opened, and not one byte of it changes.
    void unparsableFileIsNeverOverwritten_data()
    {
        // Each row breaks one rule of the format, from the first line down to a single digit.
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray header = "Windows Registry Editor Version 5.00\r\n\r\n";
        const QByteArray section = "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\r\n";
        QTest::newRow("not an export") << QByteArray("ObsoleteWarn=1\n");
        // The section is well formed; the first line alone makes the file unacceptable.
        QTest::newRow("older format") << QByteArray("REGEDIT4\n\n") + section;
        QTest::newRow("section cut off") << header + "[HKEY_LOCAL_MACHINE\\Software\\Orv";
        QTest::newRow("string cut off") << header + section + "\"Path\"=\"/home/me/.loc";
        QTest::newRow("dword not hex") << header + section + "\"ObsoleteWarn\"=dword:0000000x\n";
        // Nine digits, where eight are the most a 32-bit number can need.
        QTest::newRow("dword too long") << header + section + "\"ObsoleteWarn\"=dword:000000001\n";
        QTest::newRow("unquoted name") << header + section + "ObsoleteWarn=dword:00000001\n";
        QTest::newRow("name lacks its opening quote") << header + section + "Path\"=\"/x/\"\n";
        // The value comes before any heading, so there is no key it could belong to.
        QTest::newRow("value before a section") << header + "\"Path\"=\"/x/\"\n" + section;
        QTest::newRow("unknown root") << header + "[HKEY_NOWHERE\\Software]\n";
        // The byte FC is ü in Latin-1, but it cannot occur in UTF-8.
        QTest::newRow("not UTF-8") << header + section + "\"Path\"=\"/home/J\xFCrgen/\"\n";
    }
    void unparsableFileIsNeverOverwritten()
    {
        QFETCH(QByteArray, bytes);
        writeAll(m_file, bytes);
        // The default 1 must not be returned, since it could not be stored either; -1 reports
        // that.
        QCOMPARE(RegReadInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "ObsoleteWarn", 1), -1);
        QString value = QStringLiteral("stale");
        RegReadString(*m_reg, RegRoot::LocalMachine, SettingsKey, "Path", value);
        QCOMPARE(value, QString());
        QCOMPARE(RegWriteString(*m_reg, RegRoot::LocalMachine, SettingsKey, "Path", "/d/"), -1);
        QCOMPARE(RegWriteInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "DeleteWarn", 0), -1);
        // Compares the raw bytes after two reads and two writes, so even a changed line end would
        // be noticed.
        QCOMPARE(readAll(m_file), bytes);
    }

    // Without a place for the file (here a plain file where its folder should be) nothing can
    // be stored: the warnings read as failed and the data directory as unset.
    void settingsFolderCannotBeCreated()
    {
        // A plain file takes the name of the folder that would hold registry.reg, so that folder
        // cannot be made.
        writeAll(m_home->configHome() + QStringLiteral("/kestrin"), "not a folder");
        QCOMPARE(RegReadInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "ObsoleteWarn", 1), -1);
        QString value = QStringLiteral("stale");
        RegReadString(*m_reg, RegRoot::LocalMachine, SettingsKey, "Path", value);
        QCOMPARE(value, QString());
        QCOMPARE(RegWriteString(*m_reg, RegRoot::LocalMachine, SettingsKey, "Path", "/d/"), -1);
        QCOMPARE(RegWriteInteger(*m_reg, RegRoot::LocalMachine, SettingsKey, "DeleteWarn", 0), -1);
    }

    // As under HKEY_LOCAL_MACHINE for a user without administrative rights: the key cannot be
    // opened with full access, though its values could still be read.
    void keyWithoutFullAccessReadsAsFailed()
    {
        // Refuses to open a key in any mode and refuses all changes, but passes value reads on. A
        // routine that skipped opening the key, or ignored its failure, would get the real values
        // and be caught.
        class ReadOnlyKey final : public RegistryBackend
        {
        public:
            explicit ReadOnlyKey(RegistryBackend &inner) : m_inner(inner) {}
            bool openKey(RegRoot, const QString &, bool) override { return false; }
            std::optional<RegValue> readValue(RegRoot root, const QString &keyPath,
                                              const QString &name, bool &ok) override
            {
                return m_inner.readValue(root, keyPath, name, ok);
            }
            bool writeValue(RegRoot, const QString &, const QString &, const RegValue &) override
            {
                return false;
            }
            bool deleteValue(RegRoot, const QString &, const QString &) override { return false; }

        private:
            // Only borrowed: the backend passed in has to outlive this object, as m_reg does here.
            RegistryBackend &m_inner;
        };
        // Stored through the real backend, so the values are there and readable behind the locked
        // one.
        QVERIFY(m_reg->writeValue(RegRoot::LocalMachine, SettingsKey, "DeleteWarn",
                                  RegValue::dwordValue(0)));
        QVERIFY(
            m_reg->writeValue(RegRoot::LocalMachine, SettingsKey, "Path", RegValue::string("/d/")));
        ReadOnlyKey locked(*m_reg);
        // Three outcomes can be told apart: 0 is the stored value, 1 the default, and -1 the
        // failure expected here.
        QCOMPARE(RegReadInteger(locked, RegRoot::LocalMachine, SettingsKey, "DeleteWarn", 1), -1);
        QString value;
        RegReadString(locked, RegRoot::LocalMachine, SettingsKey, "Path", value);
        QCOMPARE(value, QString());
    }

private:
    // Declared before m_reg, so even without cleanup the backend would be destroyed first and the
    // home last.
    std::unique_ptr<TempHome> m_home;
    QString m_file;
    std::unique_ptr<RegistryBackend> m_reg;
};

// No window system is needed, since the generated main creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestRegTools)
#include "tst_regtools.moc"
