// SPDX-License-Identifier: GPL-3.0-or-later
// Sync against a Radicale started on loopback (python3-radicale; skipped without it): the first
// sync of 1,000 reminders into an empty calendar (target under 5 s), and a sync with nothing
// changed (target under 100 ms and one request, Radicale offering sync tokens). Beside each, the
// longest the event loop went without turning while the sync ran: the minute tick runs on that
// loop, so this is how long a sync could hold it back.
//
// Radicale syncs each item it stores to the disk, and CalDAV writes items one by one, so the
// first sync is bounded by the disk's sync time: each figure is taken with Radicale's storage
// on the disk ("disk") and in memory (/dev/shm, "memory"), which leaves the server's own work
// and Kestrin's; and, for comparison, against Xandikos. KESTRIN_BENCH_QUICK=1 (the test suite's
// pass) syncs 50 reminders once, against Radicale on the disk.

#include "benchmain.h"
#include "davserver.h"
#include "machine.h"
#include "sync/syncengine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace kestrin::sync;
using namespace kestrin::sync::test;

namespace {

DavServer *server = nullptr;
bool quick = false;

struct Run
{
    SyncOutcome outcome;
    double seconds = 0;
    qint64 longestStallMs = 0;
};

// One sync, waited for in an event loop that a 1 ms timer keeps turning, which measures how long
// the loop stood still.
Run timedSync(SyncEngine &engine, const QList<LocalItem> &list)
{
    Run run;
    QEventLoop loop;
    QObject::connect(&engine, &SyncEngine::finished, &loop, [&](const SyncOutcome &o) {
        run.outcome = o;
        loop.quit();
    });
    QElapsedTimer sinceTurn;
    QTimer turn;
    turn.setInterval(1);
    QObject::connect(&turn, &QTimer::timeout, &loop,
                     [&] { run.longestStallMs = qMax(run.longestStallMs, sinceTurn.restart()); });
    QElapsedTimer t;
    t.start();
    sinceTurn.start();
    turn.start();
    engine.start(list);
    loop.exec();
    run.seconds = t.nsecsElapsed() / 1e9;
    QObject::disconnect(&engine, &SyncEngine::finished, &loop, nullptr);
    return run;
}

QList<LocalItem> reminders(int n)
{
    QList<LocalItem> list;
    for (int i = 0; i < n; ++i) {
        Fields f = reminderFields(QStringLiteral("Reminder %1").arg(i, 4, 10, QLatin1Char('0')));
        f.insert(QStringLiteral("AlarmTime"), QStringLiteral("%1:%2:00")
                                                  .arg(7 + i % 12, 2, 10, QLatin1Char('0'))
                                                  .arg(i % 60, 2, 10, QLatin1Char('0')));
        list << LocalItem{QStringLiteral("bench-%1@kestrin").arg(i), f};
    }
    return list;
}

QUrl freshCalendar()
{
    CalDavClient admin;
    server->signIn(admin);
    QUrl made;
    const DavError e = makeCalendar(admin, server->home(), QStringLiteral("bench"), made);
    if (!e.ok())
        qFatal("MKCALENDAR failed: %s", qPrintable(e.message));
    return made;
}

struct Kestrin
{
    explicit Kestrin(const QUrl &calendar)
        : store(SyncStore::folderBeside(dir.path())), engine(store, codec, client, clock)
    {
        store.load();
        server->signIn(client);
        engine.setCollection(calendar);
    }
    QTemporaryDir dir;
    ModelCodec codec;
    CalDavClient client;
    SetClock clock;
    SyncStore store;
    SyncEngine engine;
};

void BM_FirstSync(benchmark::State &state, DavServer *on)
{
    server = on;
    const QList<LocalItem> list = reminders(int(state.range(0)));
    qint64 stall = 0;
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Kestrin k(freshCalendar());
        k.engine.setParallelWrites(int(state.range(1)));
        state.ResumeTiming();
        const Run run = timedSync(k.engine, list);
        state.SetIterationTime(run.seconds);
        if (!run.outcome.ok)
            state.SkipWithError(qPrintable(run.outcome.error.message));
        stall = qMax(stall, run.longestStallMs);
        requests = run.outcome.requests;
    }
    state.counters["requests"] = requests;
    state.counters["stall_ms"] = double(stall);
}
void BM_IdleSync(benchmark::State &state, DavServer *on)
{
    server = on;
    const QList<LocalItem> list = reminders(int(state.range(0)));
    Kestrin k(freshCalendar());
    if (!timedSync(k.engine, list).outcome.ok) {
        state.SkipWithError("the first sync failed");
        return;
    }
    qint64 stall = 0;
    int requests = 0;
    for (auto _ : state) {
        const Run run = timedSync(k.engine, list);
        state.SetIterationTime(run.seconds);
        if (!run.outcome.ok || !run.outcome.changes.isEmpty())
            state.SkipWithError("an idle sync changed something or failed");
        stall = qMax(stall, run.longestStallMs);
        requests = run.outcome.requests;
    }
    state.counters["requests"] = requests;
    state.counters["stall_ms"] = double(stall);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString missing = DavServer::missing(DavServer::Kind::Radicale);
    if (!missing.isEmpty()) {
        std::printf("bench_sync skipped: %s\n", qPrintable(missing));
        return 0;
    }
    quick = qEnvironmentVariable("KESTRIN_BENCH_QUICK") == QLatin1String("1");
    std::vector<std::pair<const char *, std::unique_ptr<DavServer>>> servers;
    servers.emplace_back("disk", std::make_unique<DavServer>(DavServer::Kind::Radicale));
    if (!quick && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        servers.emplace_back("memory", std::make_unique<DavServer>(DavServer::Kind::Radicale,
                                                                   DavServer::Access::Open,
                                                                   QStringLiteral("/dev/shm")));
    // For comparison, where it is installed: Xandikos keeps its calendars in git.
    if (!quick && DavServer::missing(DavServer::Kind::Xandikos).isEmpty())
        servers.emplace_back("xandikos", std::make_unique<DavServer>(DavServer::Kind::Xandikos));
    const int count = quick ? 50 : 1000;
    for (auto &[name, radicale] : servers) {
        QString why;
        if (!radicale->start(&why)) {
            std::printf("bench_sync: Radicale did not start: %s\n", qPrintable(why));
            return 1;
        }
        const std::string label = name;
        for (int parallel : quick ? std::vector<int>{4} : std::vector<int>{1, 4})
            benchmark::RegisterBenchmark(("BM_FirstSync/" + label).c_str(), BM_FirstSync,
                                         radicale.get())
                ->Args({count, parallel})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(quick ? 1 : 2);
        benchmark::RegisterBenchmark(("BM_IdleSync/" + label).c_str(), BM_IdleSync, radicale.get())
            ->Arg(count)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(quick ? 3 : 30);
    }
    return kestrin::bench::runBenchmarks(argc, argv);
}
