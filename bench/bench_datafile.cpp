// SPDX-License-Identifier: GPL-3.0-or-later
// The data file: load and save of 1,000 to 1,000,000 reminders, in memory and through the file,
// each beside a raw read or write of the same number of bytes, the save of an unchanged list,
// and the Add path into the list.
//
//   bench_datafile --benchmark_counters_tabular=true
//
// Counters: ms is the mean time of one operation as measured here; raw_ms the time of a raw
// read of the same file (open, read all, close) or a raw write of a buffer of the same size
// (create, write, close); x_raw = ms / raw_ms, what the data file costs beyond moving its bytes.

#include "benchdata.h"
#include "benchmain.h"
#include "store/reminderstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <numeric>
#include <vector>

using namespace kestrin;
using namespace kestrin::bench;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of a few runs of op, in milliseconds.
template <class Op> double medianMs(Op op, int runs = 15)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        op();
        times.push_back(msSince(start));
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[static_cast<size_t>(runs / 2)];
}

// A folder for the files, under KESTRIN_BENCH_DIR when set (to measure another file system).
QTemporaryDir &benchDir()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("KESTRIN_BENCH_DIR")
                                 ? qEnvironmentVariable("KESTRIN_BENCH_DIR") +
                                       QStringLiteral("/kestrin-bench-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/kestrin-bench-XXXXXX"));
    return dir;
}

QByteArray rawRead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool rawWrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

void report(benchmark::State &state, double totalMs, double rawMs, qsizetype bytes)
{
    const double ms = totalMs / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    state.counters["raw_ms"] = rawMs;
    state.counters["x_raw"] = rawMs > 0 ? ms / rawMs : 0;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// A store whose file holds n reminders.
struct FileWithReminders
{
    explicit FileWithReminders(int n)
        : directory(benchDir().path() + QStringLiteral("/n%1").arg(n)),
          store(directory, benchFormat())
    {
        QDir().mkpath(directory);
        TAlarmList list{KeyCollator(benchLocale())};
        fillBenchList(list, n);
        bytes = SerializeAlarms(list, benchFormat());
        rawWrite(store.filePath(), bytes);
    }
    QString directory;
    ReminderStore store;
    QByteArray bytes;
};

void BM_ParseAlarms(benchmark::State &state)
{
    const FileWithReminders file(static_cast<int>(state.range(0)));
    const double rawMs =
        medianMs([&] { benchmark::DoNotOptimize(rawRead(file.store.filePath())); });
    TAlarmList list{KeyCollator(benchLocale())};
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const LoadOutcome outcome = ParseAlarms(file.bytes, list, benchFormat());
        total += msSince(start);
        if (outcome.status != LoadStatus::Loaded || list.Count() != state.range(0))
            state.SkipWithError("the list did not load whole");
    }
    report(state, total, rawMs, file.bytes.size());
}

void BM_LoadAlarms(benchmark::State &state)
{
    FileWithReminders file(static_cast<int>(state.range(0)));
    const double rawMs =
        medianMs([&] { benchmark::DoNotOptimize(rawRead(file.store.filePath())); });
    TAlarmList list{KeyCollator(benchLocale())};
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const LoadOutcome outcome = file.store.LoadAlarms(list);
        total += msSince(start);
        if (outcome.status != LoadStatus::Loaded || list.Count() != state.range(0))
            state.SkipWithError("the list did not load whole");
    }
    report(state, total, rawMs, file.bytes.size());
}

void BM_SerializeAlarms(benchmark::State &state)
{
    TAlarmList list{KeyCollator(benchLocale())};
    fillBenchList(list, static_cast<int>(state.range(0)));
    const QByteArray sample = SerializeAlarms(list, benchFormat());
    const QString rawPath = benchDir().path() + QStringLiteral("/raw-serialize");
    const double rawMs = medianMs([&] { rawWrite(rawPath, sample); });
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(SerializeAlarms(list, benchFormat()));
        total += msSince(start);
    }
    report(state, total, rawMs, sample.size());
}

// The whole save after a change (a check box, as the cheapest change there is): serialize, write
// a new file, make it durable, put it in place of the old, and settle the changed reminder to
// what a load of the file gives.
void BM_SaveAlarms(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const QString directory = benchDir().path() + QStringLiteral("/save%1").arg(n);
    QDir().mkpath(directory);
    ReminderStore store(directory, benchFormat());
    TAlarmList list{KeyCollator(benchLocale())};
    fillBenchList(list, n);
    const QByteArray sample = SerializeAlarms(list, benchFormat());
    const QString rawPath = directory + QStringLiteral("/raw-write");
    const double rawMs = medianMs([&] { rawWrite(rawPath, sample); });
    store.SaveAlarms(list);
    double total = 0;
    for (auto _ : state) {
        list.edit(n / 2)->Enabled = !list.at(n / 2)->Enabled;
        const auto start = Clock::now();
        const SaveOutcome outcome = store.SaveAlarms(list);
        total += msSince(start);
        if (!outcome.ok)
            state.SkipWithError(qPrintable(outcome.error));
    }
    report(state, total, rawMs, sample.size());
}

// What the close steps' save of an unchanged list costs: a look at the file, nothing written.
void BM_SaveUnchanged(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const QString directory = benchDir().path() + QStringLiteral("/unchanged%1").arg(n);
    QDir().mkpath(directory);
    ReminderStore store(directory, benchFormat());
    TAlarmList list{KeyCollator(benchLocale())};
    fillBenchList(list, n);
    store.SaveAlarms(list);
    const QByteArray sample = SerializeAlarms(list, benchFormat());
    const QString rawPath = directory + QStringLiteral("/raw-write");
    const double rawMs = medianMs([&] { rawWrite(rawPath, sample); });
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const SaveOutcome outcome = store.SaveAlarms(list);
        total += msSince(start);
        if (!outcome.ok)
            state.SkipWithError(qPrintable(outcome.error));
    }
    report(state, total, rawMs, sample.size());
}

// Adds n reminders, keys in the given order, to an empty list; the making of the reminders and
// the emptying of the list are not timed.
void addInOrderOf(benchmark::State &state, const std::vector<int> &order)
{
    std::mt19937 rng(7);
    std::vector<std::unique_ptr<TAlarmInfo>> pool;
    for (auto _ : state) {
        state.PauseTiming();
        pool.clear();
        for (int i : order)
            pool.push_back(benchReminder(i, rng));
        TAlarmList list{KeyCollator(benchLocale())};
        state.ResumeTiming();
        for (auto &a : pool)
            addAlarm(list, std::move(a));
        benchmark::DoNotOptimize(list.Count());
        state.PauseTiming();
        list.Empty();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::ssize(order));
}

// The load path of the list: keys arrive in order, each one after the last.
void BM_AddInOrder(benchmark::State &state)
{
    std::vector<int> order(static_cast<size_t>(state.range(0)));
    std::iota(order.begin(), order.end(), 0);
    addInOrderOf(state, order);
}

// Keys in no order: a halving search and an insertion for each.
void BM_AddShuffled(benchmark::State &state)
{
    std::vector<int> order(static_cast<size_t>(state.range(0)));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    addInOrderOf(state, order);
}

// The Add command's step into a list of n: one new key in the middle, then taken out again so
// the list keeps its size (the removal costs about what the insertion does).
void BM_AddOneAndRemove(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    TAlarmList list{KeyCollator(benchLocale())};
    fillBenchList(list, n);
    std::mt19937 rng(11);
    const QString key = benchDescription(n / 2) + QStringLiteral(" again");
    for (auto _ : state) {
        auto a = benchReminder(n / 2, rng);
        a->Description = key;
        const int pos = addAlarm(list, std::move(a));
        benchmark::DoNotOptimize(list.Take(pos));
    }
}

// Damaged files at start: 100 MB of random bytes, and 100,000 reminders followed by garbage.
// The whole start's share: read, parse, and the copy of a damaged file kept aside.
void BM_LoadDamaged(benchmark::State &state)
{
    const bool random = state.range(0) == 0;
    const QString directory =
        benchDir().path() + (random ? QStringLiteral("/random") : QStringLiteral("/garbage"));
    QDir().mkpath(directory);
    QByteArray bytes;
    if (random) {
        std::mt19937 rng(99);
        bytes.resize(100 * 1000 * 1000);
        for (char &c : bytes)
            c = static_cast<char>(rng());
    } else {
        TAlarmList list{KeyCollator(benchLocale())};
        fillBenchList(list, 100000);
        bytes = SerializeAlarms(list, benchFormat());
        std::mt19937 rng(98);
        for (int i = 0; i < 1000000; ++i)
            bytes.append(static_cast<char>(rng()));
    }
    const QString path = directory + QLatin1String("/") + QLatin1String(ReminderStore::FileName);
    rawWrite(path, bytes);
    const double rawMs = medianMs([&] { benchmark::DoNotOptimize(rawRead(path)); }, 5);
    double total = 0;
    for (auto _ : state) {
        ReminderStore store(directory, benchFormat());
        TAlarmList list{KeyCollator(benchLocale())};
        const auto start = Clock::now();
        const LoadOutcome outcome = store.LoadAlarms(list);
        total += msSince(start);
        state.PauseTiming();
        if (random ? outcome.status == LoadStatus::Loaded
                   : outcome.status != LoadStatus::Loaded || list.Count() != 100000)
            state.SkipWithError("the damaged file did not load as the rules say");
        // Each start finds the file for the first time: no copy from an earlier run.
        for (const QString &copy : QDir(directory).entryList({QStringLiteral("*.damaged-*")}))
            QFile::remove(directory + QLatin1String("/") + copy);
        state.ResumeTiming();
    }
    report(state, total, rawMs, bytes.size());
    state.SetLabel(random ? "100 MB random bytes" : "100,000 reminders + 1 MB garbage");
}

} // namespace

BENCHMARK(BM_ParseAlarms)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAlarms)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeAlarms)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAlarms)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUnchanged)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddInOrder)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddShuffled)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddOneAndRemove)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadDamaged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Qt's text and file classes want an application object; no event loop runs.
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
