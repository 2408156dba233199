// SPDX-License-Identifier: GPL-3.0-or-later
// The sync folder: the journal in order across restarts, the state read back as written, damaged
// files kept aside and taken as empty, and files that stay whole when the process is killed
// while it writes them (the test runs itself as a child that writes, and kills it).
#include "machine.h"
#include "sync/syncstore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace kestrin::sync;
using namespace kestrin::sync::test;

namespace {

// main looks for this word before QTest sees the command line, so it never has to be an option
// QTest understands.
const char *const WriteLoopArgument = "--write-loop";
const QDateTime T0(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Leaves seq alone: the tests expect record() to number the entry. The time is T0 plus whole
// minutes, so minute 2 gives T0 + 120 s, which the restart test checks.
JournalEntry edit(const QString &uid, int minute, const QStringList &fields = {})
{
    JournalEntry e;
    e.op = JournalEntry::Op::Edit;
    e.uid = uid;
    e.description = QStringLiteral("Reminder ") + uid;
    e.fields = fields;
    e.at = T0.addSecs(minute * 60);
    return e;
}

// Every text is derived from i, so two calls with the same i give the same texts, and a test can
// build an expected item again instead of keeping the first. The quote marks are part of the
// etag's value.
StoredItem item(int i)
{
    StoredItem s;
    s.uid = QStringLiteral("uid-%1").arg(i);
    s.href = QStringLiteral("/cal/uid-%1.ics").arg(i);
    s.etag = QStringLiteral("\"etag-%1\"").arg(i);
    s.fields = reminderFields(QStringLiteral("Item %1").arg(i));
    s.description = QStringLiteral("Item %1").arg(i);
    s.data = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + s.uid.toUtf8() +
             "\r\nSUMMARY:" + s.description.toUtf8() + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    return s;
}

// The child: writes the state and the journal in turn until it is killed.
int writeLoop(const QString &folder)
{
    // The folder may hold what an earlier killed child left, so it is loaded before the first
    // write. The function returns only when a write fails.
    SyncStore store(folder);
    store.load();
    for (int round = 0;; ++round) {
        QString why;
        store.state().items.clear();
        // Between 200 and 206 items: round 13 gives 206 and round 14 is back at 200. The parent
        // checks this same range, so change both together.
        for (int i = 0; i < 200 + round % 7; ++i)
            store.state().items.insert(QStringLiteral("/cal/%1.ics").arg(i), item(i));
        store.state().syncToken = QStringLiteral("token-%1").arg(round);
        if (!store.saveState(why))
            return 1;
        for (int i = 0; i < 20; ++i)
            if (!store.record(edit(QStringLiteral("u%1").arg(i), i), why))
                return 1;
        // Leaves the last five entries. In a fresh folder the first round records 1 to 20 and
        // drops through 15, keeping 16 to 20, so the journal both grows and shrinks on disk in
        // each round.
        if (!store.dropJournalThrough(store.lastSeq() - 5, why))
            return 1;
    }
}

} // namespace

// Each test makes its own temporary directory where it needs files, so no test depends on what
// another wrote. Restarts are played by building a second SyncStore on the same folder.
class TestSyncStore : public QObject
{
    Q_OBJECT

private slots:
    void journalKeepsOrderAcrossRestarts()
    {
        QTemporaryDir dir;
        // The sync folder lies inside the directory passed in, so it goes away with the
        // QTemporaryDir.
        const QString folder = SyncStore::folderBeside(dir.path());
        QCOMPARE(folder, dir.filePath(QStringLiteral("kestrin.sync")));
        {
            // The block ends this store's life before the next one loads, so whatever the second
            // store knows came from disk.
            SyncStore store(folder);
            QVERIFY(store.load().isEmpty()); // nothing there yet is no damage
            QString why;
            QVERIFY(store.record(edit(QStringLiteral("a"), 1, {QStringLiteral("PopupText")}), why));
            JournalEntry removal = edit(QStringLiteral("b"), 2);
            removal.op = JournalEntry::Op::Remove;
            QVERIFY(store.record(removal, why));
            QVERIFY(store.record(edit(QStringLiteral("c"), 3), why));
            // The three entries are numbered 1 to 3, so dropping through 1 leaves b and c.
            QVERIFY(store.dropJournalThrough(1, why)); // the first was sent
        }
        SyncStore again(folder);
        QVERIFY(again.load().isEmpty());
        QCOMPARE(again.journal().size(), 2);
        QCOMPARE(again.journal().at(0).op, JournalEntry::Op::Remove);
        QCOMPARE(again.journal().at(0).uid, QStringLiteral("b"));
        QCOMPARE(again.journal().at(0).at, T0.addSecs(120));
        QCOMPARE(again.journal().at(1).uid, QStringLiteral("c"));
        // Numbers go on rising: a sync that consumed up to 3 never drops a later entry.
        QString why;
        QVERIFY(again.record(edit(QStringLiteral("d"), 4), why));
        // Two entries were held before this one, so a number taken from the journal's size would
        // be 3 and would collide with c.
        QCOMPARE(again.journal().last().seq, 4);
        QVERIFY(again.dropJournalThrough(3, why));
        QCOMPARE(again.journal().size(), 1);
        QCOMPARE(again.journal().first().uid, QStringLiteral("d"));
    }

    void stateReadsBackAsWritten()
    {
        SyncState s;
        s.collection = QStringLiteral("https://dav.example.org/cal/");
        s.syncToken = QStringLiteral("http://radicale.org/ns/sync/abc");
        s.supportsSync = true;
        s.described = true;
        StoredItem i = item(1);
        i.foreign = true;
        i.arrived = T0;
        i.acknowledged = T0.addSecs(30);
        // Holds what JSON has to escape or encode: line ends, a backslash, quotes and a two-byte
        // UTF-8 letter. The space after \xa9 also ends the hex escape; a hex digit there would be
        // read into it.
        i.data = "BEGIN:VCALENDAR\r\nSUMMARY:Caf\xc3\xa9 \\, \"quoted\"\r\nEND:VCALENDAR\r\n";
        s.items.insert(QStringLiteral("/cal/uid-1.ics"), i);
        // An item with only an href and a problem, without uid or data, must survive the round
        // trip too.
        StoredItem unheld;
        unheld.href = QStringLiteral("/cal/odd.ics");
        unheld.problem = QStringLiteral("it repeats by the hour");
        s.items.insert(QStringLiteral("/cal/odd.ics"), unheld);
        s.conflicts << SyncConflict{QStringLiteral("uid-1"),
                                    QStringLiteral("Item 1"),
                                    QStringLiteral("PopupText"),
                                    QStringLiteral("kept"),
                                    QStringLiteral("other"),
                                    SyncConflict::Side::Here,
                                    T0};
        SyncState back;
        QString why;
        QVERIFY2(stateFromJson(stateToJson(s), back, why), qPrintable(why));
        QCOMPARE(back.collection, s.collection);
        QCOMPARE(back.syncToken, s.syncToken);
        QVERIFY(back.supportsSync && back.described);
        // Counted before the lookups below, because operator[] on a non-const map adds a default
        // item for a missing key and would change the size.
        QCOMPARE(back.items.size(), 2);
        const StoredItem &b = back.items[QStringLiteral("/cal/uid-1.ics")];
        QCOMPARE(b.data, i.data);
        QCOMPARE(b.fields, i.fields);
        QCOMPARE(b.etag, i.etag);
        QVERIFY(b.foreign);
        QCOMPARE(b.arrived, T0);
        QCOMPARE(b.acknowledged, T0.addSecs(30));
        QCOMPARE(back.items[QStringLiteral("/cal/odd.ics")].problem, unheld.problem);
        QCOMPARE(back.conflicts, s.conflicts);
        QCOMPARE(back.keyOfUid(QStringLiteral("uid-1")), QStringLiteral("/cal/uid-1.ics"));
    }

    void damagedFilesAreKeptAside_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("state cut") << "state.json" << QByteArray("{\"version\":1,\"items\":[{");
        // This one parses as JSON, so the version itself has to be checked.
        QTest::newRow("state of a later version") << "state.json" << QByteArray("{\"version\":9}");
        QTest::newRow("journal of zeros") << "journal.json" << QByteArray(64, '\0');
        // Well formed and of a known version; a single unknown op is enough for the whole journal
        // to be set aside.
        QTest::newRow("journal with an unknown change")
            << "journal.json"
            << QByteArray("{\"version\":1,\"entries\":[{\"op\":\"explode\",\"uid\":\"a\"}]}");
        QTest::newRow("status not JSON") << "status.json" << QByteArray("last sync: never");
    }
    void damagedFilesAreKeptAside()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString folder = SyncStore::folderBeside(dir.path());
        {
            // Writes all three files whole, so that after one is damaged the other two can be
            // shown to have kept their contents.
            SyncStore store(folder);
            store.load();
            store.state().items.insert(QStringLiteral("/cal/1.ics"), item(1));
            QString why;
            QVERIFY(store.saveState(why));
            QVERIFY(store.record(edit(QStringLiteral("a"), 1), why));
            QVERIFY(store.saveStatus(SyncStatus{T0, {}, {}}, why));
        }
        QFile f(folder + QLatin1Char('/') + file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // Closing flushes the bytes to disk before the store below reads them.
        f.close();
        SyncStore store(folder);
        const QString said = store.load();
        QVERIFY(said.contains(file));
        const QStringList kept =
            QDir(folder).entryList({file + QStringLiteral(".damaged-*")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QFile keptFile(folder + QLatin1Char('/') + kept.first());
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), bytes);
        // The damaged one is empty; the others are as they were.
        QCOMPARE(store.state().items.isEmpty(), file == QLatin1String("state.json"));
        QCOMPARE(store.journal().isEmpty(), file == QLatin1String("journal.json"));
        // The sense is turned round here: a valid time means the status was read. For the
        // state.json row the three checks expect no items, a journal that is not empty, and a
        // valid time.
        QCOMPARE(store.status().lastSuccess.isValid(), file != QLatin1String("status.json"));
        // Said once: the next start finds nothing damaged.
        QVERIFY(SyncStore(folder).load().isEmpty());
    }

    void aJournalEntryNotWrittenIsNotKept()
    {
        QTemporaryDir dir;
        const QString folder = SyncStore::folderBeside(dir.path());
        SyncStore store(folder);
        store.load();
        QString why;
        QVERIFY(store.record(edit(QStringLiteral("a"), 1), why));
        // Where the journal should be, a folder: it cannot be replaced.
        QVERIFY(QFile::remove(folder + QStringLiteral("/journal.json")));
        // The file has to be removed first, since mkdir fails where the name is taken.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("journal.json")));
        QVERIFY(!store.record(edit(QStringLiteral("b"), 2), why));
        QVERIFY(!why.isEmpty());
        // Only a is left: the refused b must not stay in memory, or the caller would be told of a
        // failure and still have the entry.
        QCOMPARE(store.journal().size(), 1);
        QVERIFY(!store.dropJournalThrough(1, why));
        QCOMPARE(store.journal().size(), 1); // still there to be sent again
    }

    void killedWhileWritingLeavesWholeFiles()
    {
        QTemporaryDir dir;
        const QString folder = SyncStore::folderBeside(dir.path());
        // All runs share one folder, so each child starts from what the last kill left behind.
        for (int run = 0; run < 12; ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(WriteLoopArgument), folder});
            QVERIFY(child.waitForStarted());
            // 60 to 399 ms, as the upper bound is excluded. The random wait lets the kill land at
            // different points of the write loop.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(QRandomGenerator::global()->bounded(60, 400)));
            child.kill();
            // Wait until the child is gone, or it could still be writing while the store below
            // loads.
            child.waitForFinished();
            SyncStore store(folder);
            const QString said = store.load();
            QVERIFY2(said.isEmpty(), qPrintable(said));
            // Without a token the child was killed before its first state was saved, and there is
            // no count to check.
            if (!store.state().syncToken.isEmpty()) {
                const int n = int(store.state().items.size());
                QVERIFY2(n >= 200 && n < 207, qPrintable(QString::number(n)));
            }
            qint64 seq = 0;
            for (const JournalEntry &e : store.journal()) {
                // Strictly rising from above 0: duplicates and reordering fail, while gaps are
                // allowed.
                QVERIFY(e.seq > seq);
                seq = e.seq;
            }
        }
    }
};

int main(int argc, char **argv)
{
    // Made before the branch, as the test run needs it for applicationFilePath and QProcess.
    QCoreApplication app(argc, argv);
    // Three arguments are the program, the word and the folder, just as the kill test passes them.
    if (argc == 3 && qstrcmp(argv[1], WriteLoopArgument) == 0)
        return writeLoop(QString::fromLocal8Bit(argv[2]));
    TestSyncStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_syncstore.moc"
