// SPDX-License-Identifier: GPL-3.0-or-later
// The catch-up after the machine slept or the program was not running: the reminders that fell
// due in a gap of a week and of the 31 days it looks back at most, over 10,000 reminders (target
// well under 100 ms for the week), and the "Missed reminders" window that lists them after a
// month away, shown and painted (offscreen).
//
//   bench_missed --benchmark_counters_tabular=true

#include "benchdata.h"
#include "benchmain.h"
#include "dialogs/missedwindow.h"
#include "quietservices.h"
#include "scheduler/missedreminders.h"

#include <QApplication>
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

// A month away with 10,000 reminders: the catch-up, then the window with a row for each
// reminder missed, until it is painted.
void BM_MissedWindowAfterAMonth(benchmark::State &s)
{
    TAlarmList list(KeyCollator(bench::benchLocale()));
    bench::fillBenchList(list, ListSize, QDate(2019, 1, 1));
    const MinuteRange gap{GapEnd.addDays(-MaxLookBackDays).addSecs(60), GapEnd};
    test::SilentSound sound;
    QWidget owner;
    int rows = 0;
    for (auto _ : s) {
        auto *window = new MissedWindow(sound, {}, &owner);
        window->addMissed(findMissed(list, gap).missed);
        QCoreApplication::processEvents();
        rows = window->rowCount();
        s.PauseTiming();
        delete window;
        QCoreApplication::processEvents();
        s.ResumeTiming();
    }
    s.counters["rows"] = rows;
}
BENCHMARK(BM_MissedWindowAfterAMonth)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
