// SPDX-License-Identifier: GPL-3.0-or-later
// The side file kestrin.ics beside the data file: what a load gives each reminder, when another
// program has changed the data file, and what becomes of a side file that is missing, damaged
// or no file at all.
#include "calendar/schedule.h"
#include "calendar/sidefile.h"
#include "calendartest.h"
#include "platform/safefile.h"
#include "store/reminderstore.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace kestrin;

namespace {

TAlarmInfo plain(const QString &description, QTime at = QTime(9, 0))
{
    TAlarmInfo a;
    a.Description = description;
    a.Frequency = FreqDaily;
    a.Forever = true;
    a.StartDate = dateToValue(QDate(2026, 6, 1));
    a.UntilDate = a.StartDate;
    a.AlarmTime = timeToValue(at);
    a.Enabled = true;
    return a;
}

// A weekday reminder with a warning, as the editor would make it.
TAlarmInfo weekdays(const QString &description)
{
    TAlarmInfo a = plain(description);
    Schedule::Parts parts;
    parts.uid = description + QStringLiteral("-uid");
    parts.rule = RecurrenceRule::parse(u"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", nullptr)->rule;
    parts.warnings = {15};
    parts.stamp = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
    a.schedule = Schedule::make(parts);
    return a;
}

// A data folder with its store and side file, as the main window has them.
struct Folder
{
    QTemporaryDir dir;
    test::FakeClock clock{QDateTime(QDate(2026, 5, 20), QTime(12, 0))};
    ReminderStore store{dir.path(), DataFileFormat{}};
    CalendarSideFile side;
    TAlarmList list;

    Folder()
    {
        side.setClock(&clock);
        store.setClock(&clock);
        store.setCompanion(&side);
    }
    QString path(const char *name) const { return QDir(dir.path()).filePath(QLatin1String(name)); }
    void add(const TAlarmInfo &a) { addAlarm(list, std::make_unique<TAlarmInfo>(a)); }
    void save() { QVERIFY(store.SaveAlarms(list).ok); }
    void load() { store.LoadAlarms(list); }
    const TAlarmInfo &at(const QString &key) const { return *list.at(list.Find(key)); }
    // The data file as a program that knows only it writes it: the twelve fields, nothing else.
    void writeDataFileElsewhere(const QList<TAlarmInfo> &reminders)
    {
        TAlarmList other;
        for (const TAlarmInfo &a : reminders) {
            TAlarmInfo copy = a;
            copy.schedule.reset();
            addAlarm(other, std::make_unique<TAlarmInfo>(copy));
        }
        QString why;
        QVERIFY(writeFileAtomically(path("kestrin.dat"), SerializeAlarms(other, DataFileFormat{}),
                                    why));
    }
    QByteArray bytesOf(const char *name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray side_() const { return bytesOf("kestrin.ics"); }
};

} // namespace

class TestSideFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { test::useBerlinTime(); }
    void agreeingEntriesGiveTheSchedule();
    void savesWriteOnlyWhatChanged();
    void nothingWrittenOnceAbandoned();
    void changedElsewhere();
    void addedAndRemovedElsewhere();
    void madeAfreshFromItsFields();
    void missingSideFile();
    void damagedSideFile();
    void oneBadEntry();
    void noExceptionThatIsNoTime();
    void notAFile();
    void failedWriteKeepsTheSchedules();
    void damagedDataFileTakesTheSideFileAlong();
};

void TestSideFile::agreeingEntriesGiveTheSchedule()
{
    Folder f;
    f.add(weekdays(QStringLiteral("Standup")));
    f.add(plain(QStringLiteral("Water the plants")));
    f.save();
    QVERIFY(f.side_().contains("RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"));
    f.load();
    const CalendarSideFile::LoadReport &r = f.side.lastLoad();
    QCOMPARE(r.status, CalendarSideFile::Status::Loaded);
    QCOMPARE(r.matched, 2);
    QCOMPARE(r.fresh + r.dropped + int(r.rebuilt.size()), 0);
    QVERIFY(!r.reportNow);
    const TAlarmInfo &standup = f.at(QStringLiteral("standup"));
    QVERIFY(standup.schedule);
    QCOMPARE(standup.schedule->uid(), QStringLiteral("Standup-uid"));
    QCOMPARE(standup.schedule->rule()->toString(),
             QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"));
    QCOMPARE(standup.schedule->warnings(), QList<int>{15});
    // A plain reminder gets a UID that stays.
    const QString uid = f.at(QStringLiteral("Water the plants")).schedule->uid();
    QVERIFY(!uid.isEmpty());
    const auto before = standup.schedule;
    f.save();
    f.load();
    QCOMPARE(f.at(QStringLiteral("Water the plants")).schedule->uid(), uid);
    // A refresh that finds the file as it was written takes the schedules it knows.
    QCOMPARE(f.at(QStringLiteral("Standup")).schedule.get(), before.get());

    // A side file changed by someone else is read again.
    QByteArray text = f.side_();
    text.replace("BYDAY=MO,TU,WE,TH,FR", "BYDAY=MO,TU,WE,TH,FR,SA");
    QString why;
    QVERIFY(writeFileAtomically(f.path("kestrin.ics"), text, why));
    f.load();
    QCOMPARE(f.at(QStringLiteral("Standup")).schedule->rule()->toString(),
             QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA"));
}

// The side file holds no texts, sounds, files or flags: a save that changes none of what it
// holds (the start-up save, a new popup text) leaves it alone; a new rule rewrites it.
void TestSideFile::savesWriteOnlyWhatChanged()
{
    Folder f;
    f.add(weekdays(QStringLiteral("Standup")));
    f.save();
    f.load();
    const QByteArray before = f.side_();
    const auto written = QFileInfo(f.path("kestrin.ics")).lastModified();
    QTest::qWait(20);
    f.list.edit(0)->PopupText = QStringLiteral("Bring the numbers");
    f.list.edit(0)->Enabled = false;
    f.save();
    QCOMPARE(QFileInfo(f.path("kestrin.ics")).lastModified(), written);
    f.load();
    QCOMPARE(f.at(QStringLiteral("Standup")).PopupText, QStringLiteral("Bring the numbers"));
    QVERIFY(f.at(QStringLiteral("Standup")).schedule->rule());

    Schedule::Parts parts = f.list.at(0)->schedule->parts();
    parts.warnings = {5};
    f.list.editAside(0)->schedule = Schedule::make(parts);
    f.save();
    QVERIFY(QFileInfo(f.path("kestrin.ics")).lastModified() != written);
    QVERIFY(f.side_() != before);
    QVERIFY(f.side_().contains("TRIGGER:-PT5M"));
}

// At the end the store and the side file let go of what they keep unreleased: a save after that
// (the list is empty by then) must touch neither file.
void TestSideFile::nothingWrittenOnceAbandoned()
{
    Folder f;
    f.add(weekdays(QStringLiteral("Standup")));
    f.add(weekdays(QStringLiteral("Review")));
    f.save();
    const QByteArray data = f.bytesOf("kestrin.dat");
    const QByteArray side = f.side_();
    QVERIFY(side.contains("Standup"));
    f.store.abandon();
    f.list.Empty();
    QVERIFY(!f.store.SaveAlarms(f.list).ok);
    f.side.afterSave(f.dir.path(), f.list);
    QCOMPARE(f.bytesOf("kestrin.dat"), data);
    QCOMPARE(f.side_(), side);
}

// A program that knows only the data file changed a reminder: its fields win; where the time,
// start, frequency or end changed, the rule and warnings cannot hold any more and go, and that
// is said; a change of its texts keeps them. The UID stays either way.
void TestSideFile::changedElsewhere()
{
    Folder f;
    f.add(weekdays(QStringLiteral("Standup")));
    f.add(weekdays(QStringLiteral("Review")));
    f.save();
    TAlarmInfo standup = weekdays(QStringLiteral("Standup"));
    standup.AlarmTime = timeToValue(QTime(9, 30));
    TAlarmInfo review = weekdays(QStringLiteral("Review"));
    review.PopupText = QStringLiteral("Changed elsewhere");
    review.Enabled = false;
    f.writeDataFileElsewhere({standup, review});
    f.load();
    const CalendarSideFile::LoadReport &r = f.side.lastLoad();
    QCOMPARE(r.rebuilt, QStringList{QStringLiteral("Standup")});
    QCOMPARE(r.matched, 1);
    QVERIFY(r.reportNow);
    QVERIFY(f.side.loadMessage().contains(QLatin1String("Standup")));
    const TAlarmInfo &s = f.at(QStringLiteral("Standup"));
    QCOMPARE(valueToTime(s.AlarmTime), QTime(9, 30));
    QCOMPARE(s.schedule->uid(), QStringLiteral("Standup-uid"));
    QVERIFY(!s.schedule->rule());
    QVERIFY(s.schedule->warnings().isEmpty());
    const TAlarmInfo &v = f.at(QStringLiteral("Review"));
    QCOMPARE(v.PopupText, QStringLiteral("Changed elsewhere"));
    QVERIFY(!v.Enabled);
    QVERIFY(v.schedule->rule());
    // The side entry is rebuilt from the data file at the next save.
    f.save();
    const QByteArray text = f.side_();
    QVERIFY(text.contains("DTSTART:20260601T093000\r\nRRULE:FREQ=DAILY\r\n"));
    f.load();
    QVERIFY(f.side.lastLoad().rebuilt.isEmpty());
    QVERIFY(f.side.loadMessage().isEmpty());
}

void TestSideFile::addedAndRemovedElsewhere()
{
    Folder f;
    f.add(weekdays(QStringLiteral("Standup")));
    f.add(plain(QStringLiteral("Gone")));
    f.save();
    f.writeDataFileElsewhere({weekdays(QStringLiteral("Standup")), plain(QStringLiteral("New"))});
    f.load();
    const CalendarSideFile::LoadReport &r = f.side.lastLoad();
    QCOMPARE(r.matched, 1);
    QCOMPARE(r.fresh, 1);
    QCOMPARE(r.dropped, 1);
    QVERIFY(!r.reportNow);
    QVERIFY(!f.at(QStringLiteral("New")).schedule->uid().isEmpty());
    f.save();
    QVERIFY(!f.side_().contains("SUMMARY:Gone"));
    QVERIFY(f.side_().contains("SUMMARY:New"));
}

// A reminder that reaches a save without its schedule (an editor that knows only the twelve
// fields, the merge of another program's change) keeps it as a load would give it back.
void TestSideFile::madeAfreshFromItsFields()
{
    Folder f;
    f.add(weekdays(QStringLiteral("Standup")));
    f.add(weekdays(QStringLiteral("Review")));
    f.save();
    f.load();
    const auto afresh = [&](const QString &key, const std::function<void(TAlarmInfo &)> &edit) {
        TAlarmInfo a = *f.list.at(f.list.Find(key));
        a.schedule.reset();
        edit(a);
        *f.list.edit(f.list.Find(key)) = a;
    };
    afresh(QStringLiteral("Standup"), [](TAlarmInfo &a) { a.PopupText = QStringLiteral("new"); });
    afresh(QStringLiteral("Review"),
           [](TAlarmInfo &a) { a.AlarmTime = timeToValue(QTime(11, 0)); });
    f.add(plain(QStringLiteral("Brand new")));
    f.save();
    // From the save on each holds what the side file says of it, without a load: a new one keeps
    // the UID written for it, through later saves too.
    QVERIFY(f.at(QStringLiteral("Standup")).schedule->rule());
    const QString uid = f.at(QStringLiteral("Brand new")).schedule->uid();
    QVERIFY(f.side_().contains("UID:" + uid.toUtf8() + "\r\n"));
    f.list.edit(f.list.Find(QStringLiteral("Brand new")))->PopupText = QStringLiteral("changed");
    f.save();
    QCOMPARE(f.at(QStringLiteral("Brand new")).schedule->uid(), uid);
    f.load();
    QCOMPARE(f.at(QStringLiteral("Brand new")).schedule->uid(), uid);
    QVERIFY(f.at(QStringLiteral("Standup")).schedule->rule());
    QCOMPARE(f.at(QStringLiteral("Review")).schedule->uid(), QStringLiteral("Review-uid"));
    QVERIFY(!f.at(QStringLiteral("Review")).schedule->rule());
    QVERIFY(!f.at(QStringLiteral("Brand new")).schedule->uid().isEmpty());
    QCOMPARE(f.side.lastLoad().matched, 3);
}

void TestSideFile::missingSideFile()
{
    Folder f;
    f.add(plain(QStringLiteral("One")));
    f.add(plain(QStringLiteral("Two")));
    QVERIFY(f.store.SaveAlarms(f.list).ok);
    QVERIFY(QFile::remove(f.path("kestrin.ics")));
    f.load();
    QCOMPARE(f.list.Count(), 2);
    QCOMPARE(f.side.lastLoad().status, CalendarSideFile::Status::Missing);
    QCOMPARE(f.side.lastLoad().fresh, 2);
    QVERIFY(f.side.loadMessage().isEmpty());
    // The first start: neither file is there.
    Folder empty;
    empty.load();
    QCOMPARE(empty.side.lastLoad().status, CalendarSideFile::Status::Missing);
    empty.save();
    QVERIFY(empty.side_().startsWith("BEGIN:VCALENDAR"));
}

// A damaged side file costs no reminder, is copied aside once and said once, and the next save
// writes a whole one.
void TestSideFile::damagedSideFile()
{
    Folder f;
    f.add(weekdays(QStringLiteral("Standup")));
    f.add(plain(QStringLiteral("Lunch")));
    f.save();
    const QByteArray whole = f.side_();
    const QByteArray cut = whole.left(whole.size() / 2);
    QString why;
    QVERIFY(writeFileAtomically(f.path("kestrin.ics"), cut, why));
    f.load();
    QCOMPARE(f.list.Count(), 2);
    const CalendarSideFile::LoadReport &r = f.side.lastLoad();
    QCOMPARE(r.status, CalendarSideFile::Status::Damaged);
    QVERIFY(r.reportNow);
    QCOMPARE(r.keptAs, f.path("kestrin.ics.damaged-20260520-120000"));
    QFile kept(r.keptAs);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), cut);
    QVERIFY(f.side.loadMessage().contains(r.keptAs));
    QVERIFY(!f.at(QStringLiteral("Standup")).schedule->rule());

    // The same damage seen again (a refresh before any save) is neither copied nor said again.
    f.clock.advanceSecs(5);
    f.load();
    QVERIFY(!f.side.lastLoad().reportNow);
    QVERIFY(!QFileInfo::exists(f.path("kestrin.ics.damaged-20260520-120005")));
    f.save();
    QVERIFY(f.side_().endsWith("END:VCALENDAR\r\n"));
    f.load();
    QCOMPARE(f.side.lastLoad().status, CalendarSideFile::Status::Loaded);
}

// An entry the reader cannot take marks the file damaged; the other entries still count.
void TestSideFile::oneBadEntry()
{
    Folder f;
    f.add(weekdays(QStringLiteral("Standup")));
    f.add(weekdays(QStringLiteral("Review")));
    f.save();
    QByteArray text = f.side_();
    const qsizetype review = text.indexOf("SUMMARY:Review");
    text.replace(text.indexOf("RRULE:FREQ=WEEKLY", review), 17, "RRULE:FREQ=SOMETIMES");
    QString why;
    QVERIFY(writeFileAtomically(f.path("kestrin.ics"), text, why));
    f.load();
    QCOMPARE(f.side.lastLoad().status, CalendarSideFile::Status::Damaged);
    QVERIFY(f.side.lastLoad().detail.contains(QLatin1String("Review")));
    QVERIFY(!f.side.lastLoad().keptAs.isEmpty());
    QVERIFY(f.at(QStringLiteral("Standup")).schedule->rule());
    QVERIFY(!f.at(QStringLiteral("Review")).schedule->rule());
}

// An exception that is no reading of the clock (a rule's next occurrence where there was none)
// is not kept: written, it made the whole file unreadable at the next start.
void TestSideFile::noExceptionThatIsNoTime()
{
    Folder f;
    TAlarmInfo standup = weekdays(QStringLiteral("Standup"));
    Schedule::Parts parts = standup.schedule->parts();
    parts.exceptions = {WallTime(), WallTime(QDate(2026, 6, 3), QTime(9, 0))};
    standup.schedule = Schedule::make(parts);
    QCOMPARE(standup.schedule->exceptions().size(), 1);
    f.add(standup);
    f.save();
    f.load();
    QCOMPARE(f.side.lastLoad().status, CalendarSideFile::Status::Loaded);
    QCOMPARE(f.at(QStringLiteral("Standup")).schedule->exceptions(),
             QList<WallTime>{WallTime(QDate(2026, 6, 3), QTime(9, 0))});
}

// Something other than a regular file where the side file should be is neither read nor
// replaced, and the data file is saved all the same.
void TestSideFile::notAFile()
{
    Folder f;
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("kestrin.ics")));
    f.add(plain(QStringLiteral("One")));
    QVERIFY(f.store.SaveAlarms(f.list).ok);
    QVERIFY(!f.side.lastSave().ok);
    QVERIFY(f.side.lastSave().reportNow);
    QVERIFY(!f.side.saveMessage().isEmpty());
    QVERIFY(QFileInfo(f.path("kestrin.ics")).isDir());
    QVERIFY(f.store.SaveAlarms(f.list).ok);
    QVERIFY(!f.side.lastSave().reportNow); // said once
    f.load();
    QCOMPARE(f.list.Count(), 1);
    QCOMPARE(f.side.lastLoad().status, CalendarSideFile::Status::Unreadable);
    QVERIFY(f.side.lastLoad().reportNow);
    const QString uid = f.at(QStringLiteral("One")).schedule->uid();
    f.save();
    f.load();
    QVERIFY(!f.side.lastLoad().reportNow);
    // What was saved last is what the reload gives, until the program ends.
    QCOMPARE(f.at(QStringLiteral("One")).schedule->uid(), uid);
}

// The side file cannot be written (it was made read-only): the data file is saved, the failure
// is said once, and the reload that follows still gives every reminder its schedule.
void TestSideFile::failedWriteKeepsTheSchedules()
{
    Folder f;
    f.add(plain(QStringLiteral("One")));
    f.save();
    QVERIFY(QFile::setPermissions(f.path("kestrin.ics"), QFileDevice::ReadOwner));
    f.add(weekdays(QStringLiteral("Standup")));
    QVERIFY(f.store.SaveAlarms(f.list).ok);
    QVERIFY(!f.side.lastSave().ok);
    QVERIFY(f.side.saveMessage().contains(QLatin1String("kestrin.ics")));
    f.load();
    QCOMPARE(f.list.Count(), 2);
    QVERIFY(f.at(QStringLiteral("Standup")).schedule->rule());
    QVERIFY(f.store.SaveAlarms(f.list).ok);
    QVERIFY(f.side.saveMessage().isEmpty()); // said once
    QVERIFY(QFile::setPermissions(f.path("kestrin.ics"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    f.save();
    QVERIFY(f.side.lastSave().ok);
    QVERIFY(f.side_().contains("SUMMARY:Standup"));
}

void TestSideFile::damagedDataFileTakesTheSideFileAlong()
{
    Folder f;
    f.add(weekdays(QStringLiteral("Alpha")));
    f.add(weekdays(QStringLiteral("Beta")));
    f.save();
    const QByteArray side = f.side_();
    QFile data(f.path("kestrin.dat"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QByteArray bytes = data.readAll();
    data.close();
    QString why;
    QVERIFY(writeFileAtomically(f.path("kestrin.dat"), bytes.left(bytes.size() - 20), why));
    const LoadOutcome outcome = f.store.LoadAlarms(f.list);
    QCOMPARE(outcome.status, LoadStatus::EndedEarly);
    QCOMPARE(f.list.Count(), 1);
    QVERIFY(f.at(QStringLiteral("Alpha")).schedule->rule());
    QCOMPARE(outcome.keptAs, f.path("kestrin.dat.damaged-20260520-120000"));
    QFile along(f.path("kestrin.ics.damaged-20260520-120000"));
    QVERIFY(along.open(QIODevice::ReadOnly));
    QCOMPARE(along.readAll(), side);
}

QTEST_GUILESS_MAIN(TestSideFile)
#include "tst_sidefile.moc"
