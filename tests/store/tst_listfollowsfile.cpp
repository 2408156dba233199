// SPDX-License-Identifier: GPL-3.0-or-later
// After every save the list in memory is what a load of the data file gives, though the file is
// no longer read back: random lists, random changes (Add, Edit, Remove, a deletion by the due
// rules, check boxes, another program's rewrite), in random regional formats, each followed by a
// save and compared field by field, in order, with a fresh load by a store of its own. And a save
// that has nothing new to write writes nothing, while another program's change is still seen.

#include "platform/safefile.h"
#include "store/reminderstore.h"
#include "storefixtures.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace kestrin;
using namespace kestrin::test;

namespace {

QString describe(const TAlarmInfo &a)
{
    return QStringLiteral("[%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12]")
        .arg(a.Description.text())
        .arg(a.AlarmTime, 0, 'g', 17)
        .arg(a.StartDate, 0, 'g', 17)
        .arg(a.Frequency)
        .arg(a.Forever)
        .arg(a.UntilDate, 0, 'g', 17)
        .arg(a.PopupText.left(20), a.SoundFile, a.ExecFile)
        .arg(a.DeleteAfterLast)
        .arg(a.LoopSound)
        .arg(a.Enabled);
}

// Empty when both lists hold the same keys and reminders in the same order.
QString difference(const TAlarmList &memory, const TAlarmList &file)
{
    for (int i = 0; i < std::max(memory.Count(), file.Count()); ++i) {
        if (i >= memory.Count())
            return QStringLiteral("the file has more: %1").arg(describe(*file.at(i)));
        if (i >= file.Count())
            return QStringLiteral("memory has more: %1").arg(describe(*memory.at(i)));
        if (memory.keyAt(i) != file.keyAt(i))
            return QStringLiteral("key %1: \"%2\" in memory, \"%3\" in the file")
                .arg(i)
                .arg(memory.keyAt(i), file.keyAt(i));
        if (!(*memory.at(i) == *file.at(i)))
            return QStringLiteral("reminder %1: %2 in memory, %3 in the file")
                .arg(i)
                .arg(describe(*memory.at(i)), describe(*file.at(i)));
    }
    return {};
}

class Scenario
{
public:
    Scenario(quint32 seed, const QString &directory) : m_rng(seed), m_directory(directory)
    {
        m_format = plainFormat();
        RegionalSettings &r = m_format.regional;
        r.dateSeparator = pick({u'/', u'.', u'-'});
        r.timeSeparator = pick({u':', u'.'});
        r.twelveHour = chance(2);
        r.hourLeadingZero = chance(2);
        r.designatorBeforeTime = r.twelveHour && chance(3);
        if (chance(3)) {
            r.amDesignator = QStringLiteral("vorm.");
            r.pmDesignator = QStringLiteral("nachm.");
        }
        m_format.codePage = chance(4) ? CodePage::Cp1251 : CodePage::Cp1252;
    }

    const DataFileFormat &format() const { return m_format; }
    QString directory() const { return m_directory; }

    // Descriptions from a small pool, so that adds and renames meet taken ones, in other letter
    // cases, beside a few of every kind a file cannot keep as they are.
    QString description()
    {
        static const QStringList pool = {
            QStringLiteral("Dentist"),    QStringLiteral("dentist"),
            QStringLiteral("Apple"),      QStringLiteral("banana"),
            QStringLiteral("Zebra"),      QStringLiteral("Meeting 4"),
            QStringLiteral("meeting 10"), QStringLiteral("\u00e9p\u00e9e"),
            QStringLiteral("Epee"),       QStringLiteral("Tea")};
        switch (m_rng.bounded(8)) {
        case 0:
            return QString(70 + int(m_rng.bounded(10)), QLatin1Char('L')) +
                   QString::number(m_rng.bounded(3)); // cut to 64: the cut ones meet
        case 1:
            return QStringLiteral("\u65e5\u672c %1").arg(m_rng.bounded(5)); // no code page has it
        case 2:
            return QStringLiteral("Clef \U0001D11E %1").arg(m_rng.bounded(3)); // beyond the plane
        default:
            return pool.at(int(m_rng.bounded(pool.size()))) +
                   (chance(4) ? QStringLiteral(" %1").arg(m_rng.bounded(20)) : QString());
        }
    }

    std::unique_ptr<TAlarmInfo> reminder()
    {
        auto a = std::make_unique<TAlarmInfo>();
        a->Description = description();
        fill(*a);
        return a;
    }

    // Every field but the description, as an editor or a hand-made list may leave them: times
    // with milliseconds, dates with a time of day, texts the code page lacks.
    void fill(TAlarmInfo &a)
    {
        a.AlarmTime = (m_rng.bounded(86400000) + (chance(3) ? 0.4 : 0.0)) / 86400000.0;
        a.StartDate = double(36000 + m_rng.bounded(20000)) + (chance(4) ? 0.75 : 0.0);
        a.Frequency = qint32(m_rng.bounded(5));
        a.Forever = chance(2);
        a.UntilDate = a.StartDate + double(m_rng.bounded(400)) + (chance(4) ? 0.25 : 0.0);
        static const QStringList texts = {
            QString(), QStringLiteral("Take the medicine"), QStringLiteral("\u20ac 12, caf\u00e9"),
            QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442"), QString(300, QLatin1Char('x'))};
        a.PopupText = texts.at(int(m_rng.bounded(texts.size())));
        a.SoundFile = chance(3) ? QStringLiteral("/usr/share/sounds/bell.oga") : QString();
        a.ExecFile =
            chance(4) ? QStringLiteral("/home/u/notes %1.txt").arg(m_rng.bounded(9)) : QString();
        a.DeleteAfterLast = chance(3);
        a.LoopSound = chance(4);
        a.Enabled = !chance(5);
    }

    // One change of the kinds the program makes, to list; false when it had none to make.
    QString change(TAlarmList &list)
    {
        const int n = list.Count();
        const int at = n > 0 ? int(m_rng.bounded(n)) : -1;
        switch (m_rng.bounded(9)) {
        case 0:
        case 1:
            addAlarm(list, reminder());
            return QStringLiteral("add");
        case 2:
            if (at < 0)
                return {};
            list.edit(at)->Description = description();
            return QStringLiteral("rename %1").arg(at);
        case 3:
            if (at < 0)
                return {};
            fill(*list.edit(at));
            return QStringLiteral("edit %1").arg(at);
        case 4:
        case 5:
            if (at < 0)
                return {};
            list.Remove(at);
            return QStringLiteral("remove %1").arg(at);
        case 6: {
            // The check boxes: a few flipped, some back again.
            for (int k = 0; k < 3 && n > 0; ++k) {
                const int i = int(m_rng.bounded(n));
                list.edit(i)->Enabled = !list.at(i)->Enabled;
            }
            return QStringLiteral("check boxes");
        }
        case 7:
            return QStringLiteral("nothing");
        default: {
            // Another program rewrites the file: a reminder of its own, one of ours changed.
            ReminderStore other(m_directory, m_format);
            TAlarmList theirs = englishList();
            other.LoadAlarms(theirs);
            addAlarm(theirs, reminder());
            if (theirs.Count() > 1)
                fill(*theirs.edit(int(m_rng.bounded(theirs.Count()))));
            QTest::qSleep(10); // a new modification time, as any later write has
            other.SaveAlarms(theirs);
            return QStringLiteral("another program");
        }
        }
    }

private:
    bool chance(int oneIn) { return m_rng.bounded(oneIn) == 0; }
    QChar pick(std::initializer_list<char16_t> options)
    {
        return QChar(*(options.begin() + m_rng.bounded(int(options.size()))));
    }

    QRandomGenerator m_rng;
    QString m_directory;
    DataFileFormat m_format;
};

} // namespace

class TestListFollowsFile : public QObject
{
    Q_OBJECT

private slots:
    void randomChangesKeepTheListWhatTheFileHolds()
    {
        constexpr int Scenarios = 30;
        constexpr int Steps = 30;
        for (quint32 seed = 1; seed <= Scenarios; ++seed) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            Scenario scenario(seed, dir.path());
            ReminderStore store(dir.path(), scenario.format());
            TAlarmList list = englishList();
            // Half start from a file another program wrote, half from a list made here.
            if (seed % 2 == 0) {
                TAlarmList written = englishList();
                for (int i = 0; i < 24; ++i)
                    addAlarm(written, scenario.reminder());
                ReminderStore(dir.path(), scenario.format()).SaveAlarms(written);
                store.LoadAlarms(list);
            } else {
                for (int i = 0; i < 24; ++i)
                    addAlarm(list, scenario.reminder());
            }
            QStringList steps;
            for (int step = 0; step < Steps; ++step) {
                const QString what = scenario.change(list);
                if (what.isEmpty())
                    continue;
                steps << what;
                const SaveOutcome saved = store.SaveAlarms(list);
                QVERIFY2(saved.ok, qPrintable(saved.error));
                TAlarmList fresh = englishList();
                const LoadOutcome read =
                    ReminderStore(dir.path(), scenario.format()).LoadAlarms(fresh);
                QVERIFY2(read.status == LoadStatus::Loaded, qPrintable(read.detail));
                const QString diff = difference(list, fresh);
                QVERIFY2(diff.isEmpty(),
                         qPrintable(QStringLiteral("seed %1, after %2: %3")
                                        .arg(seed)
                                        .arg(steps.join(QStringLiteral(", ")), diff)));
            }
        }
    }

    // The changes that make reminders meet, one after another in one list: a rename onto
    // another's description in other letters, a rename that moves a reminder to the other end,
    // an Add under a taken description, descriptions that meet once cut to 64 characters. After
    // each save, and after the save that follows each, the list is what the file holds.
    void changesThatMakeRemindersMeet()
    {
        QTemporaryDir dir;
        ReminderStore store(dir.path(), plainFormat());
        TAlarmList list = englishList();
        Scenario scenario(3, dir.path());
        // Long enough that a change or two is settled on its own, not by going through all.
        for (int i = 0; i < 30; ++i) {
            auto a = scenario.reminder();
            a->Description = QStringLiteral("Filler %1").arg(i, 2, 10, QLatin1Char('0'));
            addAlarm(list, std::move(a));
        }
        for (const char *d : {"Apple", "Dentist", "Tea", "Zebra"}) {
            auto a = scenario.reminder();
            a->Description = QString::fromLatin1(d);
            addAlarm(list, std::move(a));
        }
        const QString longText(64, QLatin1Char('L'));
        const std::vector<std::pair<const char *, std::function<void()>>> changes = {
            {"rename Tea onto dentist",
             [&] {
                 list.edit(list.Find("Tea"))->Description = QStringLiteral("dentist");
             }},
            {"rename Apple to the end",
             [&] {
                 list.edit(list.Find("Apple"))->Description = QStringLiteral("Zz");
             }},
            {"add under a taken one",
             [&] {
                 auto a = scenario.reminder();
                 a->Description = QStringLiteral("ZEBRA");
                 addAlarm(list, std::move(a));
             }},
            {"add two that meet at 64",
             [&] {
                 for (const char *tail : {"one", "two"}) {
                     auto a = scenario.reminder();
                     a->Description = longText + QLatin1String(tail);
                     addAlarm(list, std::move(a));
                 }
             }},
            {"edit the one that was met",
             [&] {
                 scenario.fill(*list.edit(list.Find("dentist")));
             }},
        };
        for (const auto &[what, change] : changes) {
            change();
            for (int round = 0; round < 2; ++round) {
                QVERIFY(store.SaveAlarms(list).ok);
                TAlarmList fresh = englishList();
                ReminderStore(dir.path(), plainFormat()).LoadAlarms(fresh);
                const QString diff = difference(list, fresh);
                QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1, save %2: %3")
                                                        .arg(QLatin1String(what))
                                                        .arg(round + 1)
                                                        .arg(diff)));
                // A change the file does not know yet: the next save writes it.
                list.edit(0)->LoopSound = !list.at(0)->LoopSound;
            }
        }
    }

    // Unchanged, or changed and changed back: the bytes would be the file's, so nothing is
    // written (the file keeps its identity). Another program's rewrite is still taken in.
    void aSaveWithNothingNewWritesNothing()
    {
        QTemporaryDir dir;
        ReminderStore store(dir.path(), plainFormat());
        TAlarmList list = englishList();
        Scenario scenario(7, dir.path());
        for (int i = 0; i < 5; ++i)
            addAlarm(list, scenario.reminder());
        QVERIFY(store.SaveAlarms(list).ok);
        const FileIdentity written = fileIdentity(store.filePath());
        QVERIFY(written.exists);
        QTest::qSleep(2);

        QVERIFY(store.SaveAlarms(list).ok);
        QCOMPARE(fileIdentity(store.filePath()), written);
        list.edit(2)->Enabled = !list.at(2)->Enabled;
        list.edit(2)->Enabled = !list.at(2)->Enabled;
        QVERIFY(store.SaveAlarms(list).ok);
        QCOMPARE(fileIdentity(store.filePath()), written);

        // Loaded afresh by a second store: its first save writes nothing either.
        ReminderStore second(dir.path(), plainFormat());
        TAlarmList again = englishList();
        QCOMPARE(second.LoadAlarms(again).status, LoadStatus::Loaded);
        QVERIFY(second.SaveAlarms(again).ok);
        QCOMPARE(fileIdentity(store.filePath()), written);

        // Another program adds a reminder: the next save of the first store merges it in.
        addAlarm(again, scenario.reminder());
        QVERIFY(second.SaveAlarms(again).ok);
        QVERIFY(fileIdentity(store.filePath()) != written);
        const SaveOutcome merged = store.SaveAlarms(list);
        QVERIFY(merged.ok);
        QVERIFY(merged.merge.merged);
        QCOMPARE(list.Count(), again.Count());

        // A file deleted under an unchanged list is written again.
        QVERIFY(QFile::remove(store.filePath()));
        QVERIFY(store.SaveAlarms(list).ok);
        QVERIFY(QFileInfo::exists(store.filePath()));
    }
};

QTEST_GUILESS_MAIN(TestListFollowsFile)
#include "tst_listfollowsfile.moc"
