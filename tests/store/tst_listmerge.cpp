// SPDX-License-Identifier: GPL-3.0-or-later
// Another program's change to the data file: the merge of the two sides' changes, reminder by
// reminder, and the store that notices the change and merges it before it saves.
#include "failingfolder.h"
#include "platform/safefile.h"
#include "store/listmerge.h"
#include "store/reminderstore.h"
#include "storefixtures.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <utime.h>

using namespace kestrin;
using kestrin::test::englishList;
using kestrin::test::FakeClock;
using kestrin::test::plainFormat;

namespace {

// A side of the merge as text: "Description=text", with "!" after the text for a reminder whose
// check box is clear. The text stands for every field a change could touch.
std::unique_ptr<TAlarmInfo> parse(const QString &entry)
{
    auto a = std::make_unique<TAlarmInfo>();
    const qsizetype eq = entry.indexOf(u'=');
    a->Description = entry.left(eq);
    QString text = entry.mid(eq + 1);
    a->Enabled = !text.endsWith(u'!');
    if (!a->Enabled)
        text.chop(1);
    a->PopupText = text;
    a->AlarmTime = timeToValue(QTime(10, 30));
    a->StartDate = dateToValue(QDate(2001, 3, 15));
    a->UntilDate = a->StartDate;
    a->Frequency = FreqDaily;
    a->Forever = true;
    return a;
}

void fill(TAlarmList &list, const QStringList &entries)
{
    for (const QString &entry : entries)
        addAlarm(list, parse(entry));
}

QString specOf(const TAlarmInfo &a)
{
    return a.Description.text() + u'=' + a.PopupText +
           (a.Enabled ? QString() : QStringLiteral("!"));
}

QStringList entries(const TAlarmList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << specOf(*list.at(i));
    return out;
}

QString kindName(MergeConflict::Kind kind)
{
    switch (kind) {
    case MergeConflict::Kind::ChangedOnBoth:
        return QStringLiteral("both");
    case MergeConflict::Kind::AddedOnBoth:
        return QStringLiteral("added");
    case MergeConflict::Kind::RemovedHereChangedThere:
        return QStringLiteral("removed here");
    case MergeConflict::Kind::ChangedHereRemovedThere:
        return QStringLiteral("removed there");
    }
    return {};
}

// "kind:Description" and, where the other version is kept aside, "->" and its entry.
QStringList conflictsOf(const std::vector<MergeConflict> &conflicts)
{
    QStringList out;
    for (const MergeConflict &c : conflicts)
        out << kindName(c.kind) + u':' + c.description +
                   (c.other ? QStringLiteral("->") + specOf(*c.other) : QString());
    return out;
}

QStringList loadSpecs(const QString &directory)
{
    ReminderStore store(directory, plainFormat());
    TAlarmList list = englishList();
    store.LoadAlarms(list);
    return entries(list);
}

void setTimes(const QString &path, qint64 secs)
{
    utimbuf times{static_cast<time_t>(secs), static_cast<time_t>(secs)};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// The data folder as Kestrin and another program share it: Kestrin's store has read the file,
// the other program (a store of its own) writes it afterwards.
struct SharedFile
{
    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2001, 3, 15), QTime(10, 31, 5))};
    ReminderStore store{dir.path(), plainFormat()};
    TAlarmList list = englishList();

    explicit SharedFile(const QStringList &start)
    {
        store.setClock(&clock);
        writeByOther(start);
        store.LoadAlarms(list);
    }
    QString path() const { return store.filePath(); }
    // Another program replaces the file, by a rename as most do.
    void writeByOther(const QStringList &content) const
    {
        TAlarmList other = englishList();
        fill(other, content);
        ReminderStore writer(dir.path(), plainFormat());
        QVERIFY(writer.SaveAlarms(other).ok);
    }
    TAlarmInfo &at(const QString &key) { return *list.edit(list.Find(key)); }
    QStringList besides() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("kestrin.dat.*")}, QDir::Files);
    }
};

} // namespace

class TestListMerge : public QObject
{
    Q_OBJECT
private slots:
    void merge_data();
    void merge();
    void renamedHereMeetsAddedThere();
    void printIsWhatTheFileHolds();

    void identityTellsEveryKindOfChange();
    void saveMergesWhatAnotherProgramWrote();
    void conflictKeepsTheOtherVersionBesideTheFile();
    void damagedOrMissingFileIsNotMerged();
    void unkeptConflictLeavesTheFileAsItIs();
};

void TestListMerge::merge_data()
{
    QTest::addColumn<QStringList>("base");
    QTest::addColumn<QStringList>("ours");
    QTest::addColumn<QStringList>("theirs");
    QTest::addColumn<QStringList>("merged");
    QTest::addColumn<QStringList>("conflicts");
    QTest::addColumn<bool>("keptOwn");

    const QStringList a1{"A=1"};
    const QStringList none;
    QTest::newRow("unchanged") << a1 << a1 << a1 << a1 << none << false;
    QTest::newRow("changed there")
        << a1 << a1 << QStringList{"A=2"} << QStringList{"A=2"} << none << false;
    QTest::newRow("changed here") << a1 << QStringList{"A=2"} << a1 << QStringList{"A=2"} << none
                                  << true;
    QTest::newRow("check box cleared here")
        << a1 << QStringList{"A=1!"} << a1 << QStringList{"A=1!"} << none << true;
    QTest::newRow("changed alike on both")
        << a1 << QStringList{"A=2"} << QStringList{"A=2"} << QStringList{"A=2"} << none << false;
    QTest::newRow("changed on both") << a1 << QStringList{"A=2"} << QStringList{"A=3"}
                                     << QStringList{"A=2"} << QStringList{"both:A->A=3"} << true;
    QTest::newRow("check box here, text there")
        << a1 << QStringList{"A=1!"} << QStringList{"A=3"} << QStringList{"A=1!"}
        << QStringList{"both:A->A=3"} << true;
    QTest::newRow("added there") << a1 << a1 << QStringList{"A=1", "B=1"}
                                 << QStringList{"A=1", "B=1"} << none << false;
    QTest::newRow("added here") << a1 << QStringList{"A=1", "B=1"} << a1
                                << QStringList{"A=1", "B=1"} << none << true;
    QTest::newRow("added alike on both")
        << none << QStringList{"B=1"} << QStringList{"B=1"} << QStringList{"B=1"} << none << false;
    QTest::newRow("added on both") << none << QStringList{"B=1"} << QStringList{"b=2"}
                                   << QStringList{"B=1"} << QStringList{"added:B->b=2"} << true;
    QTest::newRow("removed there") << a1 << a1 << none << none << none << false;
    QTest::newRow("removed here") << a1 << none << a1 << none << none << true;
    QTest::newRow("removed on both") << a1 << none << none << none << none << false;
    QTest::newRow("removed here, changed there")
        << a1 << none << QStringList{"A=2"} << none << QStringList{"removed here:A->A=2"} << true;
    QTest::newRow("changed here, removed there")
        << a1 << QStringList{"A=2"} << none << QStringList{"A=2"} << QStringList{"removed there:A"}
        << true;
    QTest::newRow("renamed in case there")
        << QStringList{"Dentist=1"} << QStringList{"Dentist=1"} << QStringList{"dentist=1"}
        << QStringList{"dentist=1"} << none << false;
    // Every kind at once, on keys interleaved so that the walk meets each side's ends.
    QTest::newRow("each side its own")
        << QStringList{"B=1", "C=1", "D=1", "E=1"} << QStringList{"A=1", "B=2", "C=1", "E=1!"}
        << QStringList{"C=2", "D=1", "E=1", "F=1"}
        << QStringList{"A=1", "B=2", "C=2", "E=1!", "F=1"} << QStringList{"removed there:B"}
        << true;
}

void TestListMerge::merge()
{
    QFETCH(QStringList, base);
    QFETCH(QStringList, ours);
    QFETCH(QStringList, theirs);
    TAlarmList baseList = englishList(), oursList = englishList(), theirsList = englishList();
    fill(baseList, base);
    fill(oursList, ours);
    fill(theirsList, theirs);

    MergeResult result = mergeAlarms(ListPrints(baseList), oursList, theirsList);
    TAlarmList merged = englishList();
    addAlarms(merged, std::move(result.alarms));

    QTEST(entries(merged), "merged");
    QTEST(conflictsOf(result.conflicts), "conflicts");
    QTEST(result.keptOwn, "keptOwn");
}

// An edit renames a reminder in the list but not its key until the list is read back; the name
// it takes may meanwhile have come from the other side.
void TestListMerge::renamedHereMeetsAddedThere()
{
    TAlarmList base = englishList(), ours = englishList(), theirs = englishList();
    fill(base, {"Zebra=1"});
    fill(ours, {"Zebra=1"});
    ours.edit(0)->Description = QStringLiteral("Apple");
    fill(theirs, {"Apple=9", "Zebra=1"});

    MergeResult result = mergeAlarms(ListPrints(base), ours, theirs);
    TAlarmList merged = englishList();
    addAlarms(merged, std::move(result.alarms));
    QCOMPARE(entries(merged), QStringList{"Apple=1"});
    QCOMPARE(conflictsOf(result.conflicts), QStringList{"added:Apple->Apple=9"});
    QVERIFY(result.keptOwn);
}

void TestListMerge::printIsWhatTheFileHolds()
{
    const TAlarmInfo a = *parse(QStringLiteral("Dentist=1"));
    TAlarmInfo b = a;
    b.AlarmTime += 0.4 / 86400; // a fraction of a second
    b.StartDate += 0.25;        // a time of day in a date
    QCOMPARE(alarmPrint(b), alarmPrint(a));

    const auto differs = [&](auto change) {
        TAlarmInfo c = a;
        change(c);
        return alarmPrint(c) != alarmPrint(a);
    };
    QVERIFY(differs([](TAlarmInfo &c) { c.Description = QStringLiteral("dentist"); }));
    QVERIFY(differs([](TAlarmInfo &c) { c.AlarmTime += 1.0 / 86400; }));
    QVERIFY(differs([](TAlarmInfo &c) { c.UntilDate += 1; }));
    QVERIFY(differs([](TAlarmInfo &c) { c.Frequency = FreqWeekly; }));
    QVERIFY(differs([](TAlarmInfo &c) { c.SoundFile = QStringLiteral("a.wav"); }));
    QVERIFY(differs([](TAlarmInfo &c) { c.ExecFile = QStringLiteral("a.txt"); }));
    QVERIFY(differs([](TAlarmInfo &c) { c.LoopSound = true; }));
    QVERIFY(differs([](TAlarmInfo &c) { c.DeleteAfterLast = true; }));
    QVERIFY(differs([](TAlarmInfo &c) { c.Enabled = false; }));
}

void TestListMerge::identityTellsEveryKindOfChange()
{
    SharedFile f({"A=1"});
    const QString path = f.path();
    setTimes(path, 1000000000);
    f.store.LoadAlarms(f.list);
    QVERIFY(!f.store.changedOnDisk());

    // The same bytes and times in a new file put in its place.
    const QByteArray bytes = test::readAll(path);
    test::writeAll(path + QStringLiteral(".new"), bytes);
    setTimes(path + QStringLiteral(".new"), 1000000000);
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(path + QStringLiteral(".new"), path));
    QVERIFY2(f.store.changedOnDisk(), "a file replaced by a rename");
    f.store.LoadAlarms(f.list);
    QVERIFY(!f.store.changedOnDisk());

    // Rewritten in place, same size, its modification time put back as it was.
    QByteArray changed = bytes;
    changed[changed.size() - 2] = 0x08; // the check box of the last reminder, cleared
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(changed), changed.size());
    }
    setTimes(path, 1000000000);
    QVERIFY2(f.store.changedOnDisk(), "rewritten in place with its times restored");

    // Kestrin's own save is no change.
    QVERIFY(f.store.SaveAlarms(f.list).ok);
    QVERIFY(!f.store.changedOnDisk());
    QVERIFY(QFile::remove(path));
    QVERIFY2(f.store.changedOnDisk(), "removed");

    // A store that has neither read nor written the file has nothing to compare.
    ReminderStore fresh(f.dir.path(), plainFormat());
    QVERIFY(!fresh.changedOnDisk());
}

void TestListMerge::saveMergesWhatAnotherProgramWrote()
{
    SharedFile f({"Dentist=1", "Gym=1"});
    f.at(QStringLiteral("Gym")).Enabled = false; // a check box, in memory only
    f.writeByOther({"Dentist=2", "Gym=1", "Taxes=1"});

    const SaveOutcome saved = f.store.SaveAlarms(f.list);
    QVERIFY(saved.ok);
    QVERIFY(saved.merge.merged);
    QVERIFY(saved.merge.conflicts.empty());
    const QStringList expected{"Dentist=2", "Gym=1!", "Taxes=1"};
    QCOMPARE(entries(f.list), expected);
    QCOMPARE(loadSpecs(f.dir.path()), expected);
    QVERIFY2(f.besides().isEmpty(), qPrintable(f.besides().join(u' ')));

    // Merged once: the next save finds the file as it wrote it.
    QVERIFY(!f.store.SaveAlarms(f.list).merge.merged);

    // Asked before any save (the watch heard it): the same merge, nothing of Kestrin's own left
    // to save.
    f.writeByOther({"Dentist=2", "Gym=1!", "Taxes=3"});
    const MergeOutcome heard = f.store.mergeChanges(f.list);
    QVERIFY(heard.merged);
    QVERIFY(!heard.keptOwn);
    QCOMPARE(entries(f.list), (QStringList{"Dentist=2", "Gym=1!", "Taxes=3"}));
    QVERIFY(!f.store.changedOnDisk());
}

void TestListMerge::conflictKeepsTheOtherVersionBesideTheFile()
{
    SharedFile f({"Dentist=1", "Gym=1"});
    f.at(QStringLiteral("Dentist")).Enabled = false;
    f.list.Remove(f.list.Find(QStringLiteral("Gym")));
    f.writeByOther({"Dentist=at nine", "Gym=on Fridays"});

    const SaveOutcome saved = f.store.SaveAlarms(f.list);
    QVERIFY(saved.ok);
    QCOMPARE(conflictsOf(saved.merge.conflicts),
             (QStringList{"both:Dentist->Dentist=at nine", "removed here:Gym->Gym=on Fridays"}));
    QCOMPARE(loadSpecs(f.dir.path()), QStringList{"Dentist=1!"});

    // Beside the data file, in its format, named by the time it was kept.
    QCOMPARE(f.besides(), QStringList{"kestrin.dat.conflict-20010315-103105"});
    QCOMPARE(saved.merge.keptAs, f.path() + QStringLiteral(".conflict-20010315-103105"));
    // As private as the data file: no one else reads another's reminders.
    QCOMPARE(QFile::permissions(saved.merge.keptAs) &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QTemporaryDir other;
    QVERIFY(QFile::copy(saved.merge.keptAs, other.path() + QStringLiteral("/kestrin.dat")));
    QCOMPARE(loadSpecs(other.path()), (QStringList{"Dentist=at nine", "Gym=on Fridays"}));

    // A second conflict in the same second gets a name of its own.
    f.at(QStringLiteral("Dentist")).Enabled = true;
    f.writeByOther({"Dentist=at ten"});
    const SaveOutcome again = f.store.SaveAlarms(f.list);
    QVERIFY(again.ok);
    QCOMPARE(again.merge.keptAs, f.path() + QStringLiteral(".conflict-20010315-103105-2"));
    QCOMPARE(f.besides().size(), 2);
}

void TestListMerge::damagedOrMissingFileIsNotMerged()
{
    SharedFile f({"Dentist=1", "Gym=1"});
    // Cut short, as a writer caught half-way leaves it: nothing of it is merged, and the save
    // keeps it aside before it replaces it.
    f.writeByOther({"Dentist=1", "Gym=1", "Taxes=1"});
    const QByteArray bytes = test::readAll(f.path());
    test::writeAll(f.path(), bytes.left(bytes.size() - 10));
    QVERIFY(!f.store.mergeChanges(f.list).merged);
    QCOMPARE(entries(f.list), (QStringList{"Dentist=1", "Gym=1"}));
    const SaveOutcome saved = f.store.SaveAlarms(f.list);
    QVERIFY(saved.ok);
    QVERIFY(!saved.merge.merged);
    QCOMPARE(f.besides(), QStringList{"kestrin.dat.damaged-20010315-103105"});
    QCOMPARE(test::readAll(f.path() + QStringLiteral(".damaged-20010315-103105")),
             bytes.left(bytes.size() - 10));
    QCOMPARE(loadSpecs(f.dir.path()), (QStringList{"Dentist=1", "Gym=1"}));

    // Gone: the list is all there is, and is written again.
    QVERIFY(QFile::remove(f.path()));
    QVERIFY(!f.store.mergeChanges(f.list).merged);
    QCOMPARE(entries(f.list), (QStringList{"Dentist=1", "Gym=1"}));
    QVERIFY(f.store.SaveAlarms(f.list).ok);
    QCOMPARE(loadSpecs(f.dir.path()), (QStringList{"Dentist=1", "Gym=1"}));
}

// When the other program's version cannot be kept, its file is not replaced.
void TestListMerge::unkeptConflictLeavesTheFileAsItIs()
{
    SharedFile f({"Dentist=1"});
    f.at(QStringLiteral("Dentist")).Enabled = false;
    const QString theirs = QString(200000, QLatin1Char('t'));
    f.writeByOther({QStringLiteral("Dentist=") + theirs});
    const QByteArray before = test::readAll(f.path());

    // Room for the merged list, not for the other version beside it.
    test::FailingFolder folder(f.dir.path(), test::Failure::SizeLimit);
    QVERIFY(folder.fail(100000));
    const SaveOutcome saved = f.store.SaveAlarms(f.list);
    folder.restore();
    QVERIFY(!saved.ok);
    QVERIFY2(saved.error.contains(QStringLiteral("could not be kept")), qPrintable(saved.error));
    QVERIFY(!saved.merge.error.isEmpty());
    QCOMPARE(test::readAll(f.path()), before);
    QVERIFY2(f.besides().isEmpty(), qPrintable(f.besides().join(u' ')));
    QCOMPARE(entries(f.list), QStringList{"Dentist=1!"});

    // Once it fits, the merge goes through.
    const SaveOutcome later = f.store.SaveAlarms(f.list);
    QVERIFY(later.ok);
    QCOMPARE(later.merge.conflicts.size(), size_t(1));
    QCOMPARE(loadSpecs(f.dir.path()), QStringList{"Dentist=1!"});
}

QTEST_GUILESS_MAIN(TestListMerge)
#include "tst_listmerge.moc"
