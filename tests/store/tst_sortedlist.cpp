// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/alarmlist.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using namespace kestrin;

namespace {

// An item that tells when it is released.
struct Tracked
{
    // Without a counter the item reports nothing; tests that check ownership pass the address of a
    // local int.
    explicit Tracked(int id, int *released = nullptr) : id(id), released(released) {}
    ~Tracked()
    {
        // The counter is written at destruction, so it must outlive the item. Tests therefore
        // declare the int before the list: locals are destroyed in reverse order, and the list's
        // last items still find it.
        if (released)
            ++*released;
    }
    int id;
    int *released;
};

using List = TSortedList<Tracked>;

// Reads by position and does no sorting of its own, so a comparison with an expected list checks
// the stored order as well as the key texts.
QStringList keys(const List &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.keyAt(i);
    return out;
}

// A fixed locale keeps the expected orders independent of the machine that runs the tests.
KeyCollator english()
{
    return KeyCollator(QLocale(QLocale::English, QLocale::UnitedStates));
}

} // namespace

// Qt Test runs each private slot as a test of its own. Each slot builds its own lists, so none
// depends on what another left behind.
class TestSortedList : public QObject
{
    Q_OBJECT

private slots:
    void emptyListAndBadPositions()
    {
        List list(english());
        QCOMPARE(list.Count(), 0);
        for (int i = 0; i < list.Count(); ++i)
            QFAIL("an empty list has nothing to walk");
        list.Add(QStringLiteral("one"), std::make_unique<Tracked>(1));
        // With one entry only position 0 is valid: -1 lies just before it, 1 equals Count() and is
        // the first past the end, and 7 is well beyond.
        for (int bad : {-1, 1, 7}) {
            try {
                list.at(bad);
                QFAIL("reading outside the list must fail");
            } catch (const ListIndexError &e) {
                // The message must carry the position asked for, so -1 gives "List index out of
                // bounds (-1)".
                QCOMPARE(QString::fromStdString(e.what()),
                         QStringLiteral("List index out of bounds (%1)").arg(bad));
                QCOMPARE(e.index(), bad);
            }
            QVERIFY_THROWS_EXCEPTION(ListIndexError, list.Remove(bad));
        }
        // The refused removals must leave the single entry in place.
        QCOMPARE(list.Count(), 1);
    }

    // Case ignored and the locale's collation, not character codes.
    void orderFollowsTheLocale()
    {
        List list(english());
        // By character codes Banana would come before apple, and the word starting with U+00E9
        // after ezra. The collation ignores case and files the accented letter with e, so the
        // second letters p and z decide.
        const QStringList in = {QStringLiteral("cherry"), QStringLiteral("Banana"),
                                QStringLiteral("ezra"), QStringLiteral("\u00e9p\u00e9e"),
                                QStringLiteral("apple")};
        for (int i = 0; i < in.size(); ++i)
            list.Add(in[i], std::make_unique<Tracked>(i));
        QCOMPARE(keys(list),
                 QStringList({QStringLiteral("apple"), QStringLiteral("Banana"),
                              QStringLiteral("cherry"), QStringLiteral("\u00e9p\u00e9e"),
                              QStringLiteral("ezra")}));
    }

    // Traced: m goes to 0 and z to 1; p falls between them, takes 1 and pushes z to 2; a takes 0
    // and moves the other three up by one.
    void addReturnsPositionAndMovesTheRest()
    {
        List list(english());
        QCOMPARE(list.Add(QStringLiteral("m"), std::make_unique<Tracked>(1)), 0);
        QCOMPARE(list.Add(QStringLiteral("z"), std::make_unique<Tracked>(2)), 1);
        QCOMPARE(list.Add(QStringLiteral("p"), std::make_unique<Tracked>(3)), 1);
        QCOMPARE(list.Add(QStringLiteral("a"), std::make_unique<Tracked>(4)), 0);
        QCOMPARE(keys(list), QStringList({"a", "m", "p", "z"}));
        // Items must move together with their keys: m, added with id 1, is now at 1, and z, added
        // with id 2, at 3.
        QCOMPARE(list.at(1)->id, 1);
        QCOMPARE(list.at(3)->id, 2);
    }

    // Meeting, then meeting: one entry, the first key text, the new reminder, the old released.
    void equalKeyReplacesTheItem()
    {
        int released = 0;
        List list(english());
        list.Add(QStringLiteral("Alpha"), std::make_unique<Tracked>(0));
        list.Add(QStringLiteral("Meeting"), std::make_unique<Tracked>(1, &released));
        list.Add(QStringLiteral("Zulu"), std::make_unique<Tracked>(2));
        auto r = std::make_unique<Tracked>(3);
        // The move below empties r, so the address is noted first; comparing it later proves that
        // the list holds this very object.
        const Tracked *raw = r.get();
        QCOMPARE(list.Add(QStringLiteral("meeting"), std::move(r)), 1);
        QCOMPARE(list.Count(), 3);
        QCOMPARE(list.keyAt(1), QStringLiteral("Meeting"));
        QCOMPARE(list.at(1), raw);
        // Checked while the list is alive, so the count can come only from the replaced item.
        QCOMPARE(released, 1);
        QCOMPARE(list.Find(QStringLiteral("MEETING")), 1);
        // In order, the fast path for the last entry must see the equal key too.
        QCOMPARE(list.Add(QStringLiteral("zULU"), std::make_unique<Tracked>(4)), 2);
        QCOMPARE(list.Count(), 3);
        QCOMPARE(list.at(2)->id, 4);
    }

    void removeAndEmptyRelease()
    {
        int released = 0;
        List list(english());
        // The id is the character code of the key, which lets the checks below tell which item
        // sits where.
        for (const char *k : {"a", "b", "c", "d"})
            list.Add(QString::fromLatin1(k), std::make_unique<Tracked>(k[0], &released));
        list.Remove(1);
        QCOMPARE(released, 1);
        QCOMPARE(keys(list), QStringList({"a", "c", "d"}));
        QCOMPARE(list.at(1)->id, int('c'));
        // Take hands the item to the caller instead of releasing it, so the count stays at 1, from
        // b alone.
        auto taken = list.Take(0);
        QCOMPARE(released, 1);
        QCOMPARE(taken->id, int('a'));
        list.Empty();
        // b was removed, c and d go with Empty; a is still owned by taken and is not counted.
        QCOMPARE(released, 3);
        QCOMPARE(list.Count(), 0);
    }

    // Whatever order the keys come in, the list ends sorted and Add reports where each went.
    void insertionOrdersAgree()
    {
        QStringList base;
        // 26 and 37 share no factor, so these 300 keys are all different texts. The duplicate
        // comes from the next statement: i = 260 gives "a Item 1", equal to "A item 1" when case
        // is ignored.
        for (int i = 0; i < 300; ++i)
            base << QStringLiteral("%1 Item %2").arg(QChar(u'a' + i % 26)).arg(i % 37);
        base << QStringLiteral("A item 1") << QStringLiteral("\u00c9clair") << QString();
        QStringList shuffled = base;
        // The order differs from run to run, so a failure here may not show again with the next
        // shuffle.
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        QStringList sorted = base;
        const KeyCollator c = english();
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QString &a, const QString &b) { return c.compare(a, b) < 0; });
        QStringList reversed(sorted.rbegin(), sorted.rend());

        // Equal keys are neighbours once sorted, so comparing with the last kept key is enough to
        // drop repeats.
        QStringList expected;
        for (const QString &k : sorted)
            if (expected.isEmpty() || !c.equal(expected.last(), k))
                expected << k;
        for (const QStringList &order : {shuffled, sorted, reversed}) {
            List list(c);
            for (const QString &k : order) {
                const int pos = list.Add(k, std::make_unique<Tracked>(0));
                // Compared with the collator, not with ==, because an equal key added earlier
                // keeps its own text.
                QVERIFY(c.equal(list.keyAt(pos), k));
            }
            QCOMPARE(list.Count(), expected.size());
            // Strictly less, so an equal pair left in the list fails as surely as a misplaced one.
            for (int i = 0; i + 1 < list.Count(); ++i)
                QVERIFY2(c.compare(list.keyAt(i), list.keyAt(i + 1)) < 0,
                         qPrintable(list.keyAt(i) + QStringLiteral(" / ") + list.keyAt(i + 1)));
        }
    }

    // Adding a whole sequence at once gives exactly what Add one by one gives: same keys (the
    // first text of each), same items (the last of each), same order; released items too.
    void addAllAgreesWithAdd()
    {
        QStringList base;
        // The pairs repeat after 7 * 13 = 91 steps, so i = 0, 91 and 182 give the same key. The
        // run is full of replacements, and "A ITEM 0" adds one with a different text.
        for (int i = 0; i < 200; ++i)
            base << QStringLiteral("%1 Item %2").arg(QChar(u'a' + i % 7)).arg(i % 13);
        base << QStringLiteral("A ITEM 0") << QStringLiteral("\u00e9clair")
             << QStringLiteral("Eclair") << QString();
        QStringList shuffled = base;
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        QStringList sorted = shuffled;
        const KeyCollator c = english();
        // A stable sort keeps equal keys in their shuffled order, so which text comes first and
        // which item last stays well defined.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QString &a, const QString &b) { return c.compare(a, b) < 0; });
        QStringList ascending;
        for (const QString &k : sorted)
            if (ascending.isEmpty() || !c.equal(ascending.last(), k))
                ascending << k;
        const QStringList reversed(sorted.rbegin(), sorted.rend());

        // ascending is sorted without equal keys, and the empty list checks that adding nothing
        // works.
        for (const QStringList &order : {shuffled, sorted, ascending, reversed, QStringList()}) {
            int releasedOne = 0, releasedAll = 0;
            List one(c), all(c);
            std::vector<std::pair<QString, std::unique_ptr<Tracked>>> items;
            // Both lists get the same id for the same place in the order, so equal ids mean that
            // the same duplicate survived.
            for (int i = 0; i < order.size(); ++i) {
                one.Add(order[i], std::make_unique<Tracked>(i, &releasedOne));
                items.emplace_back(order[i], std::make_unique<Tracked>(i, &releasedAll));
            }
            all.AddAll(std::move(items));
            QCOMPARE(keys(all), keys(one));
            for (int i = 0; i < one.Count(); ++i)
                QCOMPARE(all.at(i)->id, one.at(i)->id);
            // Both lists still hold their items, so the counts cover just those displaced by equal
            // keys.
            QCOMPARE(releasedAll, releasedOne);
        }

        // Into a list that already holds entries, the same rules.
        List list(c);
        list.Add(QStringLiteral("m"), std::make_unique<Tracked>(1));
        std::vector<std::pair<QString, std::unique_ptr<Tracked>>> more;
        // M equals the m already there: its item replaces id 1 but the text m stays. a then goes
        // in front, which puts id 2 at position 1.
        more.emplace_back(QStringLiteral("M"), std::make_unique<Tracked>(2));
        more.emplace_back(QStringLiteral("a"), std::make_unique<Tracked>(3));
        list.AddAll(std::move(more));
        QCOMPARE(keys(list), QStringList({"a", "m"}));
        QCOMPARE(list.at(1)->id, 2);
    }

    void reminderRecord()
    {
        TAlarmInfo a;
        QVERIFY(a.Description.isEmpty() && a.PopupText.isEmpty());
        QCOMPARE(a.AlarmTime, 0.0);
        QCOMPARE(a.Frequency, qint32(FreqOnce));
        QVERIFY(!a.Forever && !a.DeleteAfterLast && !a.LoopSound && !a.Enabled);
        // Of 70 characters 64 remain: a longer description is cut, not refused.
        a.Description = QString(70, QLatin1Char('x'));
        QCOMPARE(a.Description.length(), 64);
        QCOMPARE(FrequencyNames()[4], QStringLiteral("Annually"));
        QCOMPARE(FrequencyName(2), QStringLiteral("Weekly"));
        // Numbers outside the named frequencies must still give some text to show.
        QVERIFY(!FrequencyName(-1).isEmpty());
        QVERIFY(!FrequencyName(5).isEmpty());
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSortedList)
#include "tst_sortedlist.moc"
