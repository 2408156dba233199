// SPDX-License-Identifier: GPL-3.0-or-later
// The command round trip: what every change of the list costs before the window shows it again.
// A save of the whole list (saveAndRefresh: the list settled to what the written file holds,
// the rows shown again), then the event loop laying out and painting the visible part of the
// view. Run on the real main
// window, shown (as on a desktop without a tray), offscreen.
//
//   bench_roundtrip --benchmark_counters_tabular=true

#include "app/mainwindow.h"
#include "benchdata.h"
#include "benchmain.h"
#include "dialogs/options.h"
#include "platform/regfilebackend.h"
#include "quietservices.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace kestrin;
using namespace kestrin::bench;

namespace {

void BM_CommandRoundTrip(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir home;
    const QString dataDirectory = home.path() + QStringLiteral("/data/");
    QDir().mkpath(dataDirectory);
    {
        TAlarmList list;
        fillBenchList(list, n);
        ReminderStore store(dataDirectory, benchFormat());
        if (!store.SaveAlarms(list).ok) {
            state.SkipWithError("the data file could not be written");
            return;
        }
    }

    test::QuietServices fakes(home.path(), dataDirectory, false);
    TfrmMain window(fakes.services);
    QCoreApplication::processEvents();
    if (window.state().alarms.Count() != n) {
        state.SkipWithError("the main window did not load the list");
        return;
    }

    double total = 0;
    for (auto _ : state) {
        // A change as a command makes one, so every save writes something new.
        TAlarmInfo *first = window.state().alarms.edit(0);
        first->Enabled = !first->Enabled;
        const auto start = std::chrono::steady_clock::now();
        window.saveAndRefresh();
        QCoreApplication::processEvents();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
    }
    state.counters["ms"] = total / static_cast<double>(state.iterations());
    if (window.state().alarms.Count() != n)
        state.SkipWithError("the round trip lost reminders");
}

} // namespace

BENCHMARK(BM_CommandRoundTrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
