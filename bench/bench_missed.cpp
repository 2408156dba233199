// SPDX-License-Identifier: GPL-3.0-or-later
// The catch-up after the machine slept or the program was not running: the reminders that fell
// due in a gap of a week and of the 31 days it looks back at most, over 10,000 reminders (target
// well under 100 ms for the week).

#include "benchdata.h"
#include "scheduler/missedreminders.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace kestrin;

namespace {

constexpr int ListSize = 10000;
const QDateTime GapEnd(QDate(2026, 6, 15), QTime(10, 30));

void catchUp(benchmark::State &s, int days)
{
    TAlarmList list(KeyCollator(bench::benchLocale()));
    bench::fillBenchList(list, ListSize, QDate(2019, 1, 1));
    const MinuteRange gap{GapEnd.addDays(-days).addSecs(60), GapEnd};
    std::size_t missed = 0;
    for (auto _ : s) {
        const MissedOutcome out = findMissed(list, gap);
        missed = out.missed.size();
        benchmark::DoNotOptimize(out.deleted.size());
    }
    s.counters["missed"] = static_cast<double>(missed);
    if (missed == 0)
        s.SkipWithError("nothing was missed: the list does not exercise the rules");
}

void BM_MissedWeek(benchmark::State &s)
{
    catchUp(s, 7);
}
BENCHMARK(BM_MissedWeek)->Unit(benchmark::kMillisecond);

void BM_MissedLongest(benchmark::State &s)
{
    catchUp(s, MaxLookBackDays);
}
BENCHMARK(BM_MissedLongest)->Unit(benchmark::kMillisecond);

} // namespace
