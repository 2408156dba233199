// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/safefile.h"
#include "store/reminderstore.h"
#include "storefixtures.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_UNIX
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace kestrin;
using kestrin::test::FakeClock;
using kestrin::test::readAll;
using kestrin::test::writeAll;

using kestrin::test::englishList;
using kestrin::test::plainFormat;

namespace {

std::unique_ptr<TAlarmInfo> reminder(const QString &description, int popupLength = 8)
{
    auto a = std::make_unique<TAlarmInfo>();
    a->Description = description;
    a->AlarmTime = timeToValue(QTime(10, 30));
    a->StartDate = dateToValue(QDate(2001, 3, 15));
    a->Frequency = FreqDaily;
    a->Forever = true;
    a->UntilDate = a->StartDate;
    a->PopupText = QString(popupLength, QLatin1Char('p'));
    a->Enabled = true;
    return a;
}

void fill(TAlarmList &list, const QStringList &descriptions, int popupLength = 8)
{
    for (const QString &d : descriptions)
        addAlarm(list, reminder(d, popupLength));
}

QStringList keys(const TAlarmList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.keyAt(i);
    return out;
}

QByteArray bytesOf(const QStringList &descriptions)
{
    TAlarmList list = englishList();
    fill(list, descriptions);
    return SerializeAlarms(list, plainFormat());
}

#ifdef Q_OS_UNIX
// Every write of this process beyond the given size fails with EFBIG, as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};
#else
// No portable way to make writes fail half-way; the tests that need it are skipped.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long) {}
    bool active() const { return false; }
};
#endif

// A store on a fresh data directory whose damaged copies are named by a fake clock.
struct Fixture
{
    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2001, 3, 15), QTime(10, 30, 0))};
    ReminderStore store{dir.path(), plainFormat()};

    Fixture() { store.setClock(&clock); }
    QString path(const QString &name = QString::fromLatin1(ReminderStore::FileName)) const
    {
        return dir.path() + QLatin1Char('/') + name;
    }
    QStringList files() const
    {
        return QDir(dir.path())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
};

const QString kCopy = QStringLiteral("kestrin.dat.damaged-20010315-103000");

} // namespace

Q_DECLARE_METATYPE(kestrin::LoadStatus)

class TestReminderStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void firstStartCreatesAnEmptyFile()
    {
        Fixture f;
        TAlarmList list = englishList();
        fill(list, {QStringLiteral("Kept")});
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::Missing);
        QCOMPARE(keys(list), QStringList{QStringLiteral("Kept")});

        TAlarmList empty = englishList();
        const SaveOutcome saved = f.store.SaveAlarms(empty);
        QVERIFY(saved.ok);
        QVERIFY(!saved.reportNow);
        QCOMPARE(readAll(f.path()), QByteArray::fromHex("06 06 4B 53 54 4E 31 30 01 00"));
        QCOMPARE(f.files(), QStringList{QStringLiteral("kestrin.dat")});
    }

    void saveAndLoadAgain()
    {
        Fixture f;
        QCOMPARE(f.store.filePath(), f.path());
        ReminderStore other(f.dir.path() + QLatin1Char('/'), plainFormat());
        QCOMPARE(other.filePath(), f.path());

        TAlarmList list = englishList();
        fill(list, {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("c")}, 300);
        QVERIFY(f.store.SaveAlarms(list).ok);
        TAlarmList back = englishList();
        QCOMPARE(other.LoadAlarms(back).status, LoadStatus::Loaded);
        QCOMPARE(keys(back), keys(list));
        for (int i = 0; i < list.Count(); ++i)
            QCOMPARE(*back.at(i), *list.at(i));
        QVERIFY(other.lastBackup().isEmpty());
    }

    // A data directory that does not exist: saves fail with a reason, told once until one
    // succeeds; loads leave the list as it is.
    void failedSavesGiveTheirReasonOnce()
    {
        Fixture f;
        const QString missing = f.path(QStringLiteral("not/there"));
        f.store.setDataDirectory(missing);
        TAlarmList list = englishList();
        fill(list, {QStringLiteral("Only in memory")});

        SaveOutcome first = f.store.SaveAlarms(list);
        QVERIFY(!first.ok);
        QVERIFY(!first.error.isEmpty());
        QVERIFY(first.reportNow);
        SaveOutcome second = f.store.SaveAlarms(list);
        QVERIFY(!second.ok);
        QVERIFY(!second.reportNow);
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::Missing);
        QCOMPARE(keys(list), QStringList{QStringLiteral("Only in memory")});

        QVERIFY(QDir().mkpath(missing));
        QVERIFY(f.store.SaveAlarms(list).ok);
        QVERIFY(QDir(missing).removeRecursively());
        QVERIFY(f.store.SaveAlarms(list).reportNow);
    }

    // A read-only data file is not replaced, even where the folder would allow it.
    void readOnlyFileIsNotReplaced()
    {
        Fixture f;
        const QByteArray old = bytesOf({QStringLiteral("Old")});
        writeAll(f.path(), old);
        QVERIFY(QFile::setPermissions(f.path(), QFileDevice::ReadOwner | QFileDevice::ReadUser));
        TAlarmList list = englishList();
        fill(list, {QStringLiteral("New")});

        const SaveOutcome outcome = f.store.SaveAlarms(list);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.contains(QLatin1String("read-only")), qPrintable(outcome.error));
        QVERIFY(outcome.reportNow);
        QCOMPARE(readAll(f.path()), old);
        QCOMPARE(f.files(), QStringList{QStringLiteral("kestrin.dat")});

        QVERIFY(QFile::setPermissions(f.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(f.store.SaveAlarms(list).ok);
        QCOMPARE(readAll(f.path()), bytesOf({QStringLiteral("New")}));
    }

    // A write that fails half-way (a full disk) leaves the previous file whole and no stray
    // temporary file beside it.
    void failedWriteKeepsTheOldFile()
    {
        Fixture f;
        const QByteArray old = bytesOf({QStringLiteral("Old")});
        writeAll(f.path(), old);

        TAlarmList list = englishList();
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::Loaded);
        QStringList many;
        for (int i = 0; i < 300; ++i)
            many << QStringLiteral("New %1").arg(i, 3, 10, QLatin1Char('0'));
        fill(list, many, 1000);
        {
            FileSizeLimit limit(64 * 1024);
            if (!limit.active())
                QSKIP("writes cannot be made to fail on this system");
            const SaveOutcome outcome = f.store.SaveAlarms(list);
            QVERIFY(!outcome.ok);
            QVERIFY2(!outcome.error.isEmpty(), "the caller must learn why");
            QVERIFY(outcome.reportNow);
        }
        QCOMPARE(readAll(f.path()), old);
        QCOMPARE(f.files(), QStringList{QStringLiteral("kestrin.dat")});

        // The refresh after the failure reads the old file back.
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::Loaded);
        QCOMPARE(keys(list), QStringList{QStringLiteral("Old")});
        QVERIFY(f.store.SaveAlarms(list).ok);
    }

    // A file that does not load whole is kept, byte for byte, before a save replaces it.
    void damagedFileIsCopiedAside_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<LoadStatus>("status");
        QTest::addColumn<QStringList>("loaded");
        const QByteArray two = bytesOf({QStringLiteral("a"), QStringLiteral("b")});
        QTest::newRow("cut in the second reminder")
            << two.left(two.size() - 20) << LoadStatus::EndedEarly
            << QStringList{QStringLiteral("a")};
        QTest::newRow("no end tag") << two.chopped(1) << LoadStatus::EndedEarly
                                    << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QByteArray badDate = two;
        badDate.replace("03/15/2001", "03/35/2001");
        QTest::newRow("invalid date") << badDate << LoadStatus::EndedEarly << QStringList();
        QByteArray wrongMagic = two;
        wrongMagic.replace("KSTN10", "KSTN11");
        QTest::newRow("wrong magic")
            << wrongMagic << LoadStatus::BadMagic << QStringList{QStringLiteral("before")};
        QTest::newRow("no magic") << QByteArray("\x01\x00", 2) << LoadStatus::NoMagic
                                  << QStringList{QStringLiteral("before")};
    }
    void damagedFileIsCopiedAside()
    {
        QFETCH(QByteArray, contents);
        QFETCH(LoadStatus, status);
        QFETCH(QStringList, loaded);
        Fixture f;
        writeAll(f.path(), contents);

        TAlarmList list = englishList();
        fill(list, {QStringLiteral("before")});
        QCOMPARE(f.store.LoadAlarms(list).status, status);
        QCOMPARE(keys(list), loaded);
        QCOMPARE(f.store.lastBackup(), f.path(kCopy));
        QCOMPARE(readAll(f.path(kCopy)), contents);

        QVERIFY(f.store.SaveAlarms(list).ok);
        QCOMPARE(readAll(f.path(kCopy)), contents);
        TAlarmList back = englishList();
        QCOMPARE(f.store.LoadAlarms(back).status, LoadStatus::Loaded);
        QCOMPARE(keys(back), keys(list));
        QCOMPARE(f.files(), QStringList({QStringLiteral("kestrin.dat"), kCopy}));
    }

    void emptyFileIsNotCopied()
    {
        Fixture f;
        writeAll(f.path(), QByteArray());
        TAlarmList list = englishList();
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::NoMagic);
        QVERIFY(f.store.SaveAlarms(list).ok);
        QCOMPARE(f.files(), QStringList{QStringLiteral("kestrin.dat")});
    }

    // Later damage in the same second gets a name of its own; the same damage seen again (the
    // reload after a failed save) is not copied twice.
    void laterDamageNeverOverwritesAnEarlierCopy()
    {
        Fixture f;
        const QByteArray first = bytesOf({QStringLiteral("first")}).chopped(1);
        const QByteArray second = bytesOf({QStringLiteral("second")}).chopped(1);
        TAlarmList list = englishList();

        writeAll(f.path(), first);
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::EndedEarly);
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::EndedEarly);
        QCOMPARE(f.files(), QStringList({QStringLiteral("kestrin.dat"), kCopy}));
        QVERIFY(f.store.SaveAlarms(list).ok);

        writeAll(f.path(), second);
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::EndedEarly);
        QVERIFY(f.store.SaveAlarms(list).ok);
        f.clock.advanceSecs(61);
        writeAll(f.path(), first + "x");
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::EndedEarly);

        QCOMPARE(readAll(f.path(kCopy)), first);
        QCOMPARE(readAll(f.path(kCopy + QStringLiteral("-2"))), second);
        QCOMPARE(readAll(f.path(QStringLiteral("kestrin.dat.damaged-20010315-103101"))),
                 first + "x");
        QCOMPARE(f.files().size(), 4);
    }

    // A copy this process may not write (beyond its file size limit) is not tried: the file is
    // renamed aside whole, and what could be read takes its place at once.
    void sizeLimitKeepsTheFileAsideByRename()
    {
        Fixture f;
        const QByteArray damaged =
            QByteArray(bytesOf({QStringLiteral("a")})).chopped(1) + QByteArray(8192, '\xFF');
        writeAll(f.path(), damaged);
        TAlarmList list = englishList();
        {
            FileSizeLimit limit(4096);
            if (!limit.active())
                QSKIP("writes cannot be made to fail on this system");
            const LoadOutcome outcome = f.store.LoadAlarms(list);
            QCOMPARE(outcome.status, LoadStatus::EndedEarly);
            QCOMPARE(outcome.keptAs, f.path(kCopy));
            QVERIFY(outcome.reportNow);
            QCOMPARE(keys(list), QStringList{QStringLiteral("a")});
        }
        QCOMPARE(readAll(f.path(kCopy)), damaged);
        QCOMPARE(readAll(f.path()), bytesOf({QStringLiteral("a")}));
        QCOMPARE(f.files(), QStringList({QStringLiteral("kestrin.dat"), kCopy}));
        QVERIFY(f.store.SaveAlarms(list).ok);
        QCOMPARE(readAll(f.path(kCopy)), damaged);
    }

#ifdef Q_OS_UNIX
    // A pipe, a device or a socket where kestrin.dat should be (or a link to one) is never
    // opened, so it cannot block or flood the load; it is said once, and neither a save nor
    // the keeping of damaged files replaces or moves it.
    void specialFilesAreNeitherReadNorReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << QStringLiteral("fifo");
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
        QTest::newRow("link to a named pipe") << QStringLiteral("linkfifo");
        QTest::newRow("socket") << QStringLiteral("socket");
    }
    void specialFilesAreNeitherReadNorReplaced()
    {
        QFETCH(QString, kind);
        Fixture f;
        const QByteArray path = QFile::encodeName(f.path());
        const QByteArray fifo = QFile::encodeName(f.path(QStringLiteral("pipe")));
        int socketFd = -1;
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
        } else if (kind == QLatin1String("linkfifo")) {
            QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
            QCOMPARE(::symlink(fifo.constData(), path.constData()), 0);
        } else {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(path.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        }
        const auto unchanged = [&] {
            struct stat st;
            if (kind == QLatin1String("fifo"))
                return ::lstat(path.constData(), &st) == 0 && S_ISFIFO(st.st_mode);
            if (kind == QLatin1String("socket"))
                return ::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode);
            const QByteArray target = kind == QLatin1String("zero") ? "/dev/zero" : fifo;
            return QFileInfo(f.path()).symLinkTarget() == QFile::decodeName(target) &&
                   ::stat(path.constData(), &st) == 0 &&
                   (kind == QLatin1String("zero") ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode));
        };
        const QStringList before = f.files();

        TAlarmList list = englishList();
        fill(list, {QStringLiteral("kept")});
        const LoadOutcome first = f.store.LoadAlarms(list);
        QCOMPARE(first.status, LoadStatus::Unreadable);
        QVERIFY2(first.detail.contains(QLatin1String(", not a file")), qPrintable(first.detail));
        QVERIFY(first.reportNow);
        QVERIFY(first.keptAs.isEmpty());
        QVERIFY(first.keepError.isEmpty());
        QCOMPARE(keys(list), QStringList{QStringLiteral("kept")});

        const SaveOutcome saved = f.store.SaveAlarms(list);
        QVERIFY(!saved.ok);
        QVERIFY2(saved.error.contains(QLatin1String(", not a file")), qPrintable(saved.error));
        QVERIFY2(!f.store.LoadAlarms(list).reportNow, "said once, not at every reload");
        QVERIFY(unchanged());
        QCOMPARE(f.files(), before);
        if (socketFd >= 0)
            ::close(socketFd);
    }

    // A file the program may not read (no permission) is moved aside whole, the list starts
    // from nothing in its place, and the outcome says where the file went. Root reads any
    // file, so for root the load runs as another user.
    void unreadableFileIsMovedAsideAndSaid()
    {
        Fixture f;
        const QByteArray old = bytesOf({QStringLiteral("Secret")});
        writeAll(f.path(), old);
        QVERIFY(QFile::setPermissions(f.path(), QFileDevice::Permissions()));
        const bool root = ::geteuid() == 0;
        if (root)
            QVERIFY(QFile::setPermissions(f.dir.path(), QFileDevice::Permissions(0x7777)));
        if (root && ::seteuid(65534) != 0)
            QSKIP("no other user to run the load as");
        TAlarmList list = englishList();
        const LoadOutcome outcome = f.store.LoadAlarms(list);
        const LoadOutcome again = f.store.LoadAlarms(list);
        if (root)
            QCOMPARE(::seteuid(0), 0);

        QCOMPARE(outcome.status, LoadStatus::Unreadable);
        QVERIFY2(outcome.detail.contains(QLatin1String("ermission")), qPrintable(outcome.detail));
        QCOMPARE(outcome.keptAs, f.path(kCopy));
        QVERIFY(outcome.reportNow);
        QCOMPARE(again.status, LoadStatus::Loaded);
        QVERIFY(!again.reportNow);
        QCOMPARE(list.Count(), 0);
        QVERIFY(QFile::setPermissions(f.path(kCopy), QFileDevice::ReadOwner));
        QCOMPARE(readAll(f.path(kCopy)), old);
        QCOMPARE(readAll(f.path()), bytesOf({}));
    }

    // A file larger than memory, its reminders first: they load, the file is kept aside by a
    // rename (not copied, which would fill in its holes), and a file holding them takes its
    // place. Memory grows by what was read, not by the size of the file.
    void hugeSparseFileIsRenamedAside()
    {
        Fixture f;
        const QByteArray good = bytesOf({QStringLiteral("a"), QStringLiteral("b")});
        writeAll(f.path(), good);
        constexpr qint64 huge = 5'000'000'000;
        if (!QFile::resize(f.path(), huge) || allocatedSize(f.path()) > 1024 * 1024)
            QSKIP("the file system here has no sparse files");
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);

        TAlarmList list = englishList();
        const LoadOutcome outcome = f.store.LoadAlarms(list);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        QVERIFY2(
            after.ru_maxrss - before.ru_maxrss < 64 * 1024,
            qPrintable(
                QStringLiteral("the load took %1 KiB").arg(after.ru_maxrss - before.ru_maxrss)));
        QCOMPARE(outcome.status, LoadStatus::Loaded);
        QCOMPARE(outcome.bytesAfterList, huge - good.size());
        QCOMPARE(keys(list), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(outcome.keptAs, f.path(kCopy));
        QVERIFY(outcome.reportNow);
        QCOMPARE(QFileInfo(f.path(kCopy)).size(), huge);
        QVERIFY(allocatedSize(f.path(kCopy)) < 1024 * 1024);
        QCOMPARE(readAll(f.path()), good);
        QCOMPARE(f.files(), QStringList({QStringLiteral("kestrin.dat"), kCopy}));
        QVERIFY(f.store.SaveAlarms(list).ok);
        QCOMPARE(QFileInfo(f.path(kCopy)).size(), huge);
    }
#endif

    // A folder where kestrin.dat should be is left as it is: no save replaces or moves it.
    void folderInPlaceOfTheFileIsNotReplaced()
    {
        Fixture f;
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("kestrin.dat/inside")));
        TAlarmList list = englishList();
        fill(list, {QStringLiteral("kept")});
        QCOMPARE(f.store.LoadAlarms(list).status, LoadStatus::Unreadable);
        QCOMPARE(keys(list), QStringList{QStringLiteral("kept")});

        const SaveOutcome outcome = f.store.SaveAlarms(list);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.error.contains(QLatin1String("folder")), qPrintable(outcome.error));
        QVERIFY(QFileInfo(f.path(QStringLiteral("kestrin.dat/inside"))).isDir());
        QCOMPARE(f.files(), QStringList{QStringLiteral("kestrin.dat")});
    }

    // 100 MB of random bytes, with and without the magic in front: the load ends at the damage
    // without reading the damage as anything, and the file is kept.
    void hundredMegabytesOfRandomBytes()
    {
        QByteArray noise(100 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(20010315);
        random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);

        for (const char first : {'\x06', '\x0C', '\x02'}) {
            noise[0] = first;
            TAlarmList list = englishList();
            fill(list, {QStringLiteral("before")});
            const LoadOutcome outcome = ParseAlarms(noise, list, plainFormat());
            QVERIFY2(outcome.status == LoadStatus::NoMagic ||
                         outcome.status == LoadStatus::BadMagic,
                     qPrintable(outcome.detail));
            QCOMPARE(keys(list), QStringList{QStringLiteral("before")});
        }

        Fixture f;
        const QByteArray header = QByteArray::fromHex("06 06 4B 53 54 4E 31 30 01");
        noise.replace(0, header.size(), header);
        noise[header.size()] = '\x06'; // a first reminder begins, so the list does not just end
        writeAll(f.path(), noise);
        TAlarmList list = englishList();
        const LoadOutcome outcome = f.store.LoadAlarms(list);
        QCOMPARE(outcome.status, LoadStatus::EndedEarly);
        QVERIFY(list.Count() <= 1);
        QCOMPARE(QFileInfo(f.path(kCopy)).size(), noise.size());
        QCOMPARE(QCryptographicHash::hash(readAll(f.path(kCopy)), QCryptographicHash::Sha1),
                 QCryptographicHash::hash(noise, QCryptographicHash::Sha1));
    }

    // 100,000 good reminders and then garbage: after the end tag it is never read; in place of
    // it every good reminder is kept and the file is kept too.
    void hundredThousandRemindersThenGarbage()
    {
        TAlarmList list = englishList();
        for (int i = 0; i < 100000; ++i)
            addAlarm(list, reminder(QStringLiteral("Reminder %1").arg(i, 6, 10, QLatin1Char('0'))));
        const QByteArray good = SerializeAlarms(list, plainFormat());
        QByteArray garbage(1 << 20, Qt::Uninitialized);
        QRandomGenerator random(42);
        random.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
        garbage[0] = '\xFF'; // neither the end tag nor any value's tag

        TAlarmList after = englishList();
        QCOMPARE(ParseAlarms(good + garbage, after, plainFormat()).status, LoadStatus::Loaded);
        QCOMPARE(after.Count(), 100000);

        Fixture f;
        writeAll(f.path(), good.chopped(1) + garbage);
        TAlarmList instead = englishList();
        QCOMPARE(f.store.LoadAlarms(instead).status, LoadStatus::EndedEarly);
        QCOMPARE(instead.Count(), 100000);
        QCOMPARE(instead.keyAt(99999), QStringLiteral("Reminder 099999"));
        QCOMPARE(*instead.at(12345), *list.at(12345));
        QCOMPARE(QFileInfo(f.path(kCopy)).size(), good.size() - 1 + garbage.size());
    }
};

QTEST_GUILESS_MAIN(TestReminderStore)
#include "tst_reminderstore.moc"
