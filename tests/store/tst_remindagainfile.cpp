// SPDX-License-Identifier: GPL-3.0-or-later
// The remind-again queue as it outlasts the program, beside the data file: every field of the
// copy and the instant it comes due survive the trip, a file that is no such list is refused with
// a reason, and the file is written only when the queue changed and goes when it is empty.

#include "store/remindagainfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace kestrin;

namespace {

KeptRemindAgain dentist()
{
    KeptRemindAgain e;
    TAlarmInfo &r = e.reminder;
    r.Description = QStringLiteral("Dentist – Dr. Müller");
    r.AlarmTime = 0.4375000000001; // not a whole second: the value itself is kept
    r.StartDate = 46012;
    r.Frequency = FreqWeekly;
    r.Forever = false;
    r.UntilDate = 46100.5;
    r.PopupText = QStringLiteral("Bring the card\r\nand \"the\" letter\t✓");
    r.SoundFile = QStringLiteral("/sounds/bell.wav");
    r.ExecFile = QStringLiteral("C:\\maps\\route.pdf");
    r.DeleteAfterLast = true;
    r.LoopSound = true;
    r.Enabled = true;
    e.due = QDateTime(QDate(2026, 12, 22), QTime(9, 45, 12, 345), Qt::UTC);
    return e;
}

} // namespace

class TestRemindAgainFile : public QObject
{
    Q_OBJECT

private slots:
    void everyFieldSurvives();
    void notSuchAList_data();
    void notSuchAList();
    void writtenWhenChangedGoneWhenEmpty();
    void aPipeInItsPlaceIsNotRead();
};

void TestRemindAgainFile::everyFieldSurvives()
{
    KeptRemindAgain other = dentist();
    other.reminder.Description = QStringLiteral("Tea");
    other.reminder.PopupText.clear();
    other.due = other.due.addSecs(600);
    const std::vector<KeptRemindAgain> entries{dentist(), other};

    QString why;
    const auto back = parseRemindAgain(remindAgainBytes(entries), why);
    QVERIFY2(back, qPrintable(why));
    QCOMPARE(back->size(), entries.size());
    QVERIFY(*back == entries);
}

void TestRemindAgainFile::notSuchAList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entries"); // -1: refused
    QTest::addColumn<int>("skipped");

    QTest::newRow("empty") << QByteArray() << -1 << 0;
    QTest::newRow("cut off") << remindAgainBytes({dentist()}).chopped(5) << -1 << 0;
    QTest::newRow("another JSON file") << QByteArray(R"({"entries": []})") << -1 << 0;
    QTest::newRow("entries not a list")
        << QByteArray(R"({"format": "Kestrin remind-again queue", "entries": {}})") << -1 << 0;
    QTest::newRow("no entries") << QByteArray(
                                       R"({"format": "Kestrin remind-again queue", "entries": []})")
                                << 0 << 0;
    QByteArray bad = remindAgainBytes({dentist(), dentist()});
    bad.replace(bad.lastIndexOf("2026-12-22T09:45:12.345Z"), 24, "tomorrow, say");
    QTest::newRow("an entry without a time") << bad << 1 << 1;
    QByteArray local = remindAgainBytes({dentist()});
    local.replace("09:45:12.345Z", "09:45:12.345");
    QTest::newRow("a time without its zone") << local << 0 << 1;
    QByteArray nameless = remindAgainBytes({dentist()});
    nameless.replace(dentist().reminder.Description.text().toUtf8(), "");
    QTest::newRow("an entry without a description") << nameless << 0 << 1;
}

void TestRemindAgainFile::notSuchAList()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, entries);
    QFETCH(int, skipped);
    QString why;
    int left = -1;
    const auto got = parseRemindAgain(bytes, why, &left);
    QCOMPARE(got.has_value(), entries >= 0);
    if (got) {
        QCOMPARE(static_cast<int>(got->size()), entries);
        QCOMPARE(left, skipped);
    } else {
        QVERIFY(!why.isEmpty());
    }
}

void TestRemindAgainFile::writtenWhenChangedGoneWhenEmpty()
{
    QTemporaryDir dir;
    RemindAgainFile file;
    file.setDataDirectory(dir.path() + QLatin1Char('/'));
    const QString path = file.filePath();
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("kestrin.again"));

    QString why;
    QVERIFY(!file.read(why));
    QVERIFY(why.isEmpty()); // no file is no failure
    QVERIFY(file.write({}, why));
    QVERIFY(!QFileInfo::exists(path));

    QVERIFY(file.write({dentist()}, why));
    QVERIFY(QFileInfo::exists(path));
    // Read-only, the file cannot be replaced: the same queue again is no write at all.
    QFile::setPermissions(path, QFile::ReadOwner);
    QVERIFY(file.write({dentist()}, why));
    KeptRemindAgain later = dentist();
    later.due = later.due.addSecs(60);
    QVERIFY(!file.write({later}, why)); // a read-only file is never replaced
    QVERIFY(!why.isEmpty());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(file.write({later}, why));

    RemindAgainFile again;
    again.setDataDirectory(dir.path() + QLatin1Char('/'));
    const auto read = again.read(why);
    QVERIFY(read);
    QVERIFY(*read == std::vector<KeptRemindAgain>{later});

    QVERIFY(again.write({}, why));
    QVERIFY(!QFileInfo::exists(path));
}

void TestRemindAgainFile::aPipeInItsPlaceIsNotRead()
{
    QTemporaryDir dir;
    RemindAgainFile file;
    file.setDataDirectory(dir.path() + QLatin1Char('/'));
    QCOMPARE(::mkfifo(QFile::encodeName(file.filePath()).constData(), 0600), 0);
    QString why;
    QVERIFY(!file.read(why)); // returns at once instead of waiting for a writer
    QVERIFY(!why.isEmpty());
}

QTEST_GUILESS_MAIN(TestRemindAgainFile)
#include "tst_remindagainfile.moc"
