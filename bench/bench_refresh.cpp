// SPDX-License-Identifier: GPL-3.0-or-later
// RefreshListView on the real main window: the data file read back with LoadAlarms and every
// row rebuilt, as after each change of the list. Hidden (the window in the tray), and shown with
// the event loop laying out and painting the visible rows afterwards, offscreen.
//
//   bench_refresh --benchmark_counters_tabular=true
//
// Counter: ms is the mean time of one refresh (and, when shown, its layout and paint).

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

void refresh(benchmark::State &state, bool shown)
{
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir home;
    const QString dataDirectory = home.path() + QStringLiteral("/data/");
    QDir().mkpath(dataDirectory);
    {
        // In the texts the window itself reads and writes.
        DataFileFormat format = benchFormat();
        format.regional = RegionalSettings::fromLocale(QLocale());
        format.codePage = codePageForLocale(QLocale());
        TAlarmList list;
        fillBenchList(list, n);
        if (!ReminderStore(dataDirectory, format).SaveAlarms(list).ok) {
            state.SkipWithError("the data file could not be written");
            return;
        }
    }

    // No tray: the window shows at start; with one it stays hidden.
    test::QuietServices fakes(home.path(), dataDirectory, !shown);
    TfrmMain window(fakes.services);
    QCoreApplication::processEvents();
    if (window.state().alarms.Count() != n || window.isVisible() != shown) {
        state.SkipWithError("the main window did not start as expected");
        return;
    }

    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.RefreshListView();
        if (shown)
            QCoreApplication::processEvents();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
    }
    state.counters["ms"] = total / static_cast<double>(state.iterations());
    if (window.state().alarms.Count() != n || window.panelText(1) != QStringLiteral("#: %1").arg(n))
        state.SkipWithError("the refresh lost reminders");
}

void BM_RefreshListViewHidden(benchmark::State &state)
{
    refresh(state, false);
}

void BM_RefreshListViewShown(benchmark::State &state)
{
    refresh(state, true);
}

} // namespace

BENCHMARK(BM_RefreshListViewHidden)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshListViewShown)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
