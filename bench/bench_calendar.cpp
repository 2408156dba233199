// SPDX-License-Identifier: GPL-3.0-or-later
// Reminders with rules: the minute tick over 10,000 of them (target under 1 ms), the 31-day
// catch-up over the same list (target under 100 ms), loading and saving 100,000 with their side
// file beside the data file against the data file alone (target: under twice the time), and the
// import and export of 10,000 events.

#include "benchdata.h"
#include "benchrules.h"
#include "calendar/duetracker.h"
#include "calendar/icsexchange.h"
#include "calendar/projection.h"
#include "calendar/schedule.h"
#include "calendar/sidefile.h"
#include "store/reminderstore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

using namespace kestrin;
using bench::fillWithRules;

namespace {

const QDateTime TickStart(QDate(2026, 6, 15), QTime(10, 30));

// One minute of the due check for reminders with rules: whether each falls due, and which of its
// warnings do. Each iteration is the next minute, so next occurrences pass and are worked out
// again as they would be.
void BM_TickWithRules(benchmark::State &s)
{
    TAlarmList list(KeyCollator(bench::benchLocale()));
    fillWithRules(list, 10000);
    const DueTracker tracker;
    QDateTime minute = TickStart;
    const auto tick = [&] {
        int due = 0;
        const DueTracker::Minute m(minute);
        for (int i = 0; i < list.Count(); ++i) {
            const TAlarmInfo &a = *list.at(i);
            due += tracker.isDue(a, m) ? 1 : 0;
            due += int(tracker.warningsDue(a, m).size());
        }
        minute = minute.addSecs(60);
        return due;
    };
    tick(); // the first tick works every reminder out once (BM_FirstTick)
    int due = 0;
    for (auto _ : s)
        due += tick();
    s.counters["due"] = benchmark::Counter(due, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickWithRules)->Unit(benchmark::kMicrosecond);

// The first tick after a load, which computes every reminder's next occurrence and warnings.
void BM_FirstTick(benchmark::State &s)
{
    TAlarmList list(KeyCollator(bench::benchLocale()));
    fillWithRules(list, 10000);
    const DueTracker tracker;
    for (auto _ : s) {
        s.PauseTiming();
        for (int i = 0; i < list.Count(); ++i)
            list.editAside(i)->schedule = Schedule::make(list.at(i)->schedule->parts());
        s.ResumeTiming();
        int due = 0;
        const DueTracker::Minute m(TickStart);
        for (int i = 0; i < list.Count(); ++i) {
            due += tracker.isDue(*list.at(i), m) ? 1 : 0;
            due += int(tracker.warningsDue(*list.at(i), m).size());
        }
        benchmark::DoNotOptimize(due);
    }
}
BENCHMARK(BM_FirstTick)->Unit(benchmark::kMillisecond);

void BM_CatchUp31Days(benchmark::State &s)
{
    TAlarmList list(KeyCollator(bench::benchLocale()));
    fillWithRules(list, 10000);
    const DueTracker tracker;
    const QDateTime last = TickStart;
    const DueTracker::Stretch stretch(last.addDays(-31).addSecs(60), last);
    int missed = 0;
    for (auto _ : s) {
        missed = 0;
        for (int i = 0; i < list.Count(); ++i)
            missed += tracker.missedBetween(*list.at(i), stretch).count;
    }
    s.counters["occurrences"] = missed;
}
BENCHMARK(BM_CatchUp31Days)->Unit(benchmark::kMillisecond);

// The catch-up at a start a minute or two after the last run, over 100,000 reminders with rules:
// what each reminder costs, whatever the stretch.
void BM_CatchUpTwoMinutes(benchmark::State &s)
{
    TAlarmList list(KeyCollator(bench::benchLocale()));
    fillWithRules(list, 100000);
    const DueTracker tracker;
    const QDateTime last = TickStart;
    const DueTracker::Stretch stretch(last.addSecs(-60), last);
    int missed = 0;
    for (auto _ : s) {
        missed = 0;
        for (int i = 0; i < list.Count(); ++i)
            missed += tracker.missedBetween(*list.at(i), stretch).count;
    }
    s.counters["occurrences"] = missed;
}
BENCHMARK(BM_CatchUpTwoMinutes)->Unit(benchmark::kMillisecond);

// A folder holding n reminders with rules in the data file and the side file; with plain, the
// same reminders without rules, whose side file entries keep only their UIDs.
struct Folder
{
    QTemporaryDir dir;
    explicit Folder(int n, bool plain = false)
    {
        TAlarmList list(KeyCollator(bench::benchLocale()));
        if (plain)
            bench::fillBenchList(list, n);
        else
            fillWithRules(list, n);
        ReminderStore store(dir.path(), bench::benchFormat());
        CalendarSideFile side;
        store.setCompanion(&side);
        store.SaveAlarms(list);
    }
};

// One folder of each size for the whole run: making 100,000 reminders takes seconds. A
// benchmark that writes into it leaves the same reminders behind.
const Folder &folderOf(int n, bool plain = false)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Folder>> folders;
    auto &f = folders[{n, plain}];
    if (!f)
        f = std::make_unique<Folder>(n, plain);
    return *f;
}

// Start-up's load: the data file alone (today), and with the side file read and matched.
void BM_LoadDataFileOnly(benchmark::State &s)
{
    const Folder &folder = folderOf(int(s.range(0)));
    for (auto _ : s) {
        TAlarmList list(KeyCollator(bench::benchLocale()));
        ReminderStore store(folder.dir.path(), bench::benchFormat());
        store.LoadAlarms(list);
        benchmark::DoNotOptimize(list.Count());
    }
}
BENCHMARK(BM_LoadDataFileOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same with rules (plain 0), and for reminders without rules (plain 1), as every list has
// since each reminder keeps its UID in the side file.
void BM_LoadWithSideFile(benchmark::State &s)
{
    const Folder &folder = folderOf(int(s.range(0)), s.range(1) != 0);
    int matched = 0;
    for (auto _ : s) {
        TAlarmList list(KeyCollator(bench::benchLocale()));
        ReminderStore store(folder.dir.path(), bench::benchFormat());
        CalendarSideFile side;
        store.setCompanion(&side);
        store.LoadAlarms(list);
        matched = side.lastLoad().matched;
    }
    s.counters["matched"] = matched;
    if (matched != s.range(0))
        s.SkipWithError("the side file did not match every reminder");
}
BENCHMARK(BM_LoadWithSideFile)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"n", "plain"})
    ->Unit(benchmark::kMillisecond);

// A refresh after a change: the side file as it was written, taken from memory.
void BM_RefreshWithSideFile(benchmark::State &s)
{
    const Folder &folder = folderOf(int(s.range(0)));
    ReminderStore store(folder.dir.path(), bench::benchFormat());
    CalendarSideFile side;
    store.setCompanion(&side);
    TAlarmList list(KeyCollator(bench::benchLocale()));
    store.LoadAlarms(list);
    store.SaveAlarms(list);
    for (auto _ : s)
        store.LoadAlarms(list);
}
BENCHMARK(BM_RefreshWithSideFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A save: the data file alone (side 0); with the side file when nothing it holds changed, as at
// start-up or after a change of a text (1); after one reminder got a new warning, the other
// entries written as before (2); the same right after a load, when every entry is written (3).
void BM_SaveWithSideFile(benchmark::State &s)
{
    const Folder &folder = folderOf(int(s.range(0)));
    const int mode = int(s.range(1));
    ReminderStore store(folder.dir.path(), bench::benchFormat());
    std::optional<CalendarSideFile> side;
    side.emplace();
    if (mode != 0)
        store.setCompanion(&*side);
    TAlarmList list(KeyCollator(bench::benchLocale()));
    store.LoadAlarms(list);
    int n = 0;
    const auto change = [&] {
        TAlarmInfo &a = *list.editAside(n++ % list.Count());
        Schedule::Parts parts = a.schedule->parts();
        parts.warnings = {5 + n % 50};
        a.schedule = Schedule::make(parts);
    };
    if (mode == 2) {
        change();
        store.SaveAlarms(list); // every entry written once
    }
    for (auto _ : s) {
        if (mode == 3) {
            s.PauseTiming();
            side.emplace(); // the side file read afresh, as at start-up
            store.setCompanion(&*side);
            store.LoadAlarms(list);
            s.ResumeTiming();
        }
        if (mode >= 2)
            change();
        store.SaveAlarms(list);
    }
}
BENCHMARK(BM_SaveWithSideFile)
    ->ArgNames({"n", "side"})
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// 10,000 events as a calendar program exports them: a time zone, an alarm, a location.
QByteArray foreignCalendar(int n)
{
    std::mt19937 rng(99u);
    QByteArray out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
    static const char *const rules[] = {"", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n",
                                        "RRULE:FREQ=MONTHLY;BYDAY=2TU\r\n",
                                        "RRULE:FREQ=DAILY;COUNT=10\r\n"};
    for (int i = 0; i < n; ++i) {
        const QDate d = QDate(2026, 1, 1).addDays(qint64(rng() % 700));
        out +=
            "BEGIN:VEVENT\r\nUID:event-" + QByteArray::number(i) +
            "@bench\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Event " + QByteArray::number(i) +
            "\r\nDTSTART;TZID=Europe/Berlin:" + d.toString(QStringLiteral("yyyyMMdd")).toLatin1() +
            "T" + QByteArray::number(1000000 + (8 + rng() % 10) * 10000).mid(1) +
            "\r\nDTEND;TZID=Europe/Berlin:" + d.toString(QStringLiteral("yyyyMMdd")).toLatin1() +
            "T230000\r\n" + rules[rng() % std::size(rules)] + "LOCATION:Room " +
            QByteArray::number(rng() % 40) +
            "\r\nDESCRIPTION:Bring the notes from last time\\, and the plan.\r\n"
            "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\n"
            "END:VALARM\r\nEND:VEVENT\r\n";
    }
    return out + "END:VCALENDAR\r\n";
}

void BM_Import10000(benchmark::State &s)
{
    const QByteArray text = foreignCalendar(10000);
    const LocalZone zone{QTimeZone("Europe/Berlin")};
    std::size_t imported = 0;
    for (auto _ : s) {
        const ImportResult r = importCalendar(text, TAlarmList(), zone, EventReadOptions{});
        imported = r.reminders.size();
    }
    s.counters["imported"] = double(imported);
    if (imported != 10000)
        s.SkipWithError("not every event was imported");
}
BENCHMARK(BM_Import10000)->Unit(benchmark::kMillisecond);

void BM_Export10000(benchmark::State &s)
{
    TAlarmList list(KeyCollator(bench::benchLocale()));
    fillWithRules(list, 10000);
    for (auto _ : s)
        benchmark::DoNotOptimize(exportCalendar(list, TickStart.toUTC()).size());
}
BENCHMARK(BM_Export10000)->Unit(benchmark::kMillisecond);

} // namespace
