// SPDX-License-Identifier: GPL-3.0-or-later
// What noticing another program's change costs: the prints that every load and save now keep
// (beside the load itself, which they follow), and the merge of a changed file into a list with
// one change of its own, for 10,000 and 100,000 reminders.
//
//   bench_merge --benchmark_counters_tabular=true
//
// Counters: ms is the mean time of one operation; load_ms the time of ParseAlarms of the same
// list's bytes, measured in the same run; x_load = ms / load_ms.

#include "benchdata.h"
#include "benchmain.h"
#include "store/listmerge.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace kestrin;
using namespace kestrin::bench;

namespace {

using Clock = std::chrono::steady_clock;

double loadMs(const QByteArray &bytes)
{
    TAlarmList list{KeyCollator(benchLocale())};
    const auto start = Clock::now();
    ParseAlarms(bytes, list, benchFormat());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(benchmark::State &state, double totalMs, double load)
{
    const double ms = totalMs / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    state.counters["load_ms"] = load;
    state.counters["x_load"] = load > 0 ? ms / load : 0;
}

void BM_ListPrints(benchmark::State &state)
{
    TAlarmList list{KeyCollator(benchLocale())};
    fillBenchList(list, static_cast<int>(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ListPrints prints(list);
        benchmark::DoNotOptimize(prints);
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    report(state, total, loadMs(SerializeAlarms(list, benchFormat())));
}

// Each side changes one reminder, and the other program adds one: the usual shape of a synced
// file meeting a cleared check box.
void BM_MergeAlarms(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    TAlarmList base{KeyCollator(benchLocale())}, ours{KeyCollator(benchLocale())},
        theirs{KeyCollator(benchLocale())};
    fillBenchList(base, n);
    fillBenchList(ours, n);
    fillBenchList(theirs, n);
    ours.edit(n / 3)->Enabled = !ours.at(n / 3)->Enabled;
    theirs.edit(2 * n / 3)->PopupText += QStringLiteral(" (moved)");
    auto added = std::make_unique<TAlarmInfo>(*theirs.at(0));
    added->Description = QStringLiteral("Added elsewhere");
    addAlarm(theirs, std::move(added));
    const ListPrints prints(base);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        MergeResult result = mergeAlarms(prints, ours, theirs);
        benchmark::DoNotOptimize(result);
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    report(state, total, loadMs(SerializeAlarms(theirs, benchFormat())));
}

} // namespace

BENCHMARK(BM_ListPrints)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeAlarms)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
