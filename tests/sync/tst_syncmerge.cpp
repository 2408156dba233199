// SPDX-License-Identifier: GPL-3.0-or-later
// The field-by-field merge of a reminder changed here and on the server, against the copy
// last synced; the journal's times; free descriptions.
#include "machine.h"
#include "sync/syncmerge.h"

#include <QTest>

using namespace kestrin::sync;
using namespace kestrin::sync::test;

Q_DECLARE_METATYPE(kestrin::sync::Fields)

namespace {

const QDateTime T0(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

bool isFlag(const QString &field)
{
    return field == QLatin1String("Forever") || field == QLatin1String("Enabled") ||
           field == QLatin1String("DeleteAfterLast") || field == QLatin1String("LoopSound");
}

// A value of the field other than the one the base (reminderFields) has; a flag has but one.
QString changed(const QString &field, int which)
{
    if (isFlag(field))
        return field == QLatin1String("Forever") || field == QLatin1String("Enabled")
                   ? QStringLiteral("0")
                   : QStringLiteral("1");
    if (field == QLatin1String("AlarmTime"))
        return which == 1 ? QStringLiteral("07:15:00") : QStringLiteral("18:45:00");
    if (field.endsWith(QLatin1String("Date")))
        return which == 1 ? QStringLiteral("2026-04-01") : QStringLiteral("2026-05-01");
    if (field == QLatin1String("Frequency"))
        return QString::number(which + 1);
    return QStringLiteral("%1 changed on side %2").arg(field).arg(which);
}

} // namespace

class TestSyncMerge : public QObject
{
    Q_OBJECT

private slots:
    // Every field, changed on one side, on the other, on both to the same value and on both to
    // different values with either change the later.
    void eachField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("sides"); // 1 here, 2 on the server, 3 both
        QTest::addColumn<bool>("same"); // both sides to the same value
        QTest::addColumn<int>("laterSide");
        QTest::addColumn<int>("winner"); // whose value the merge keeps: 0 base, 1, 2
        QTest::addColumn<bool>("conflict");
        for (const QString &f : fieldNames()) {
            if (f == QLatin1String("Rule"))
                continue; // merged with its projection, below
            const QByteArray n = f.toLatin1();
            QTest::newRow(n + " here") << f << 1 << false << 1 << 1 << false;
            QTest::newRow(n + " there") << f << 2 << false << 1 << 2 << false;
            QTest::newRow(n + " both alike") << f << 3 << true << 1 << 1 << false;
            if (isFlag(f))
                continue; // changed on both, a flag has the same value
            QTest::newRow(n + " both, here later") << f << 3 << false << 1 << 1 << true;
            QTest::newRow(n + " both, there later") << f << 3 << false << 2 << 2 << true;
        }
    }
    void eachField()
    {
        QFETCH(QString, name);
        QFETCH(int, sides);
        QFETCH(bool, same);
        QFETCH(int, laterSide);
        QFETCH(int, winner);
        QFETCH(bool, conflict);
        // A plain reminder, with one field of each side changed beside, which always survives.
        Fields base = reminderFields(QStringLiteral("Plain"));
        base.insert(QStringLiteral("Rule"), QString());
        if (name == QLatin1String("Frequency"))
            base.insert(name, QStringLiteral("0"));
        Fields local = base, remote = base;
        const QString other = name == QLatin1String("SoundFile") ? QStringLiteral("ExecFile")
                                                                 : QStringLiteral("SoundFile");
        local.insert(other, QStringLiteral("/here"));
        const QString other2 = name == QLatin1String("Warnings") ? QStringLiteral("Exceptions")
                                                                 : QStringLiteral("Warnings");
        remote.insert(other2, QStringLiteral("15"));
        if (sides & 1)
            local.insert(name, changed(name, 1));
        if (sides & 2)
            remote.insert(name, same ? changed(name, 1) : changed(name, 2));
        LocalTimes times;
        times.fields.insert(name, laterSide == 1 ? T0.addSecs(60) : T0.addSecs(-60));
        const MergeResult m = mergeFields(&base, local, times, remote, T0, T0);
        const QString expected = winner == 0   ? base.value(name)
                                 : winner == 1 ? local.value(name)
                                               : remote.value(name);
        QCOMPARE(m.merged.value(name), expected);
        QCOMPARE(m.merged.value(other), QStringLiteral("/here"));
        QCOMPARE(m.merged.value(other2), QStringLiteral("15"));
        QCOMPARE(m.conflicts.size(), conflict ? 1 : 0);
        if (conflict) {
            const SyncConflict &c = m.conflicts.first();
            QCOMPARE(c.field, name);
            QCOMPARE(c.keptValue, expected);
            QCOMPARE(c.otherValue, winner == 1 ? remote.value(name) : local.value(name));
            QCOMPARE(c.kept, winner == 1 ? SyncConflict::Side::Here : SyncConflict::Side::Server);
        }
    }

    void timesDecideOnlyWhenKnown_data()
    {
        QTest::addColumn<QDateTime>("here");
        QTest::addColumn<QDateTime>("there");
        QTest::addColumn<bool>("hereWins");
        QTest::newRow("both known, here later") << T0.addSecs(1) << T0 << true;
        QTest::newRow("a tie goes to the server") << T0 << T0 << false;
        QTest::newRow("unknown here") << QDateTime() << T0 << false;
        QTest::newRow("unknown on the server") << T0 << QDateTime() << true;
        QTest::newRow("both unknown") << QDateTime() << QDateTime() << false;
    }
    void timesDecideOnlyWhenKnown()
    {
        QFETCH(QDateTime, here);
        QFETCH(QDateTime, there);
        QFETCH(bool, hereWins);
        const Fields base = reminderFields(QStringLiteral("Tea"));
        Fields local = base, remote = base;
        local.insert(QStringLiteral("PopupText"), QStringLiteral("green"));
        remote.insert(QStringLiteral("PopupText"), QStringLiteral("black"));
        LocalTimes times;
        times.whole = here;
        const MergeResult m = mergeFields(&base, local, times, remote, there, T0);
        QCOMPARE(m.merged.value(QStringLiteral("PopupText")),
                 hereWins ? QStringLiteral("green") : QStringLiteral("black"));
        QCOMPARE(m.conflicts.size(), 1);
    }

    // A rule and the fields it sets on the data file's reminder go together: a rule from one
    // side with an end date from the other would describe neither.
    void ruleMergesWithItsProjection()
    {
        Fields base = reminderFields(QStringLiteral("Gym"));
        base.insert(QStringLiteral("Rule"), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE"));
        Fields local = base, remote = base;
        local.insert(QStringLiteral("Rule"), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE,FR"));
        remote.insert(QStringLiteral("Forever"), QStringLiteral("0"));
        remote.insert(QStringLiteral("UntilDate"), QStringLiteral("2026-06-30"));
        LocalTimes times;
        times.whole = T0.addSecs(60);
        const MergeResult m = mergeFields(&base, local, times, remote, T0, T0);
        QCOMPARE(m.merged.value(QStringLiteral("Rule")), local.value(QStringLiteral("Rule")));
        QCOMPARE(m.merged.value(QStringLiteral("Forever")), base.value(QStringLiteral("Forever")));
        QCOMPARE(m.merged.value(QStringLiteral("UntilDate")),
                 base.value(QStringLiteral("UntilDate")));
        QCOMPARE(m.conflicts.size(), 3); // Rule, Forever, UntilDate
        // Without a rule on either side, the same fields merge one by one.
        Fields plain = reminderFields(QStringLiteral("Walk"));
        Fields l2 = plain, r2 = plain;
        l2.insert(QStringLiteral("Frequency"), QStringLiteral("2"));
        r2.insert(QStringLiteral("UntilDate"), QStringLiteral("2026-06-30"));
        const MergeResult m2 = mergeFields(&plain, l2, times, r2, T0, T0);
        QCOMPARE(m2.merged.value(QStringLiteral("Frequency")), QStringLiteral("2"));
        QCOMPARE(m2.merged.value(QStringLiteral("UntilDate")), QStringLiteral("2026-06-30"));
        QVERIFY(m2.conflicts.isEmpty());
    }

    // New on both sides under one UID (a list copied to another machine before the first sync):
    // without a base, only the differing fields are conflicts.
    void withoutBase()
    {
        const Fields local = reminderFields(QStringLiteral("Copied"));
        Fields remote = local;
        QVERIFY(mergeFields(nullptr, local, {}, remote, T0, T0).conflicts.isEmpty());
        remote.insert(QStringLiteral("AlarmTime"), QStringLiteral("10:00:00"));
        LocalTimes times;
        times.whole = T0.addSecs(5);
        const MergeResult m = mergeFields(nullptr, local, times, remote, T0, T0);
        QCOMPARE(m.conflicts.size(), 1);
        QCOMPARE(m.merged, local);
    }

    void journalTimes()
    {
        QList<JournalEntry> journal;
        const auto entry = [&](JournalEntry::Op op, const QString &uid, int minute,
                               const QStringList &fields = {}) {
            JournalEntry e;
            e.op = op;
            e.uid = uid;
            e.at = T0.addSecs(minute * 60);
            e.fields = fields;
            journal << e;
        };
        entry(JournalEntry::Op::Add, QStringLiteral("a"), 0);
        entry(JournalEntry::Op::Edit, QStringLiteral("a"), 5, {QStringLiteral("PopupText")});
        entry(JournalEntry::Op::Edit, QStringLiteral("b"), 7, {QStringLiteral("Enabled")});
        entry(JournalEntry::Op::Acknowledge, QStringLiteral("a"), 9);
        entry(JournalEntry::Op::Edit, QStringLiteral("a"), 3, {QStringLiteral("SoundFile")});
        const LocalTimes a = localTimesOf(journal, QStringLiteral("a"));
        QCOMPARE(a.of(QStringLiteral("PopupText")), T0.addSecs(300));
        QCOMPARE(a.of(QStringLiteral("SoundFile")), T0.addSecs(180));
        QCOMPARE(a.of(QStringLiteral("Description")), T0); // from the addition
        QCOMPARE(a.latest(), T0.addSecs(300));             // a dismissal is no change
        // An edit that does not say what it changed touches every field.
        entry(JournalEntry::Op::Edit, QStringLiteral("a"), 8);
        QCOMPARE(localTimesOf(journal, QStringLiteral("a")).of(QStringLiteral("PopupText")),
                 T0.addSecs(480));
        QVERIFY(!localTimesOf(journal, QStringLiteral("c")).latest().isValid());
    }

    void freeDescriptions_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first free") << "Dentist" << QStringList{"dentist"} << "Dentist (2)";
        QTest::newRow("(2) taken too")
            << "Dentist" << QStringList{"dentist", "DENTIST (2)"} << "Dentist (3)";
        const QString full(64, QLatin1Char('x'));
        QTest::newRow("full length") << full << QStringList{full} << full.left(60) + " (2)";
    }
    void freeDescriptions()
    {
        QFETCH(QString, description);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QSet<QString> keys;
        for (const QString &t : taken)
            keys << descriptionKey(t);
        const QString free = freeDescription(description, keys);
        QCOMPARE(free, expected);
        QVERIFY(free.size() <= 64);
    }
};

QTEST_GUILESS_MAIN(TestSyncMerge)
#include "tst_syncmerge.moc"
