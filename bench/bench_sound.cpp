// SPDX-License-Identifier: GPL-3.0-or-later
// How long the sound path holds the user-interface thread while presentations start, replace,
// loop and stop sounds: each SoundPlayer call is timed, and so is every pass of the event loop
// (a 1 ms timer: a longer gap between two of its ticks is the time the thread was held).
//
//   bench_sound --benchmark_counters_tabular=true --benchmark_min_time=12
//
// Arguments: 0 no sound server (and no ALSA device), 1 a private PulseAudio with a null sink,
// 2 a server that takes the connection and never answers, 3 no player at all (the machine's own
// holds of the loop, to compare with). Counters: call_ms is the longest call, held_ms the
// longest hold of the event loop beyond its tick, in ms, over5 the holds of more than 5 ms in a
// pass. Target: both under 5 ms in every case; on a loaded machine the scheduler holds the loop
// too, as case 3 shows. end_ms is the player's end at the program's exit, which waits for the
// sound thread to let go of the library, CanberraSoundPlayer::exitWaitMs at most. The first
// sound of each pass opens the sound stack anew.

#include "benchmain.h"
#include "desktop/soundplayer_canberra.h"
#include "soundserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <optional>

using namespace kestrin;

namespace {

struct Figures
{
    qint64 callNs = 0;
    qint64 heldNs = 0;
    qint64 endNs = 0;
    int over5 = 0; // holds of the event loop longer than 5 ms
};

// Runs the event loop for ms, noting the longest hold of it.
void spin(int ms, Figures &figures)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer gap;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 held = gap.nsecsElapsed() - 1'000'000;
        figures.heldNs = std::max(figures.heldNs, held);
        figures.over5 += held > 5'000'000;
        gap.start();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start(1);
    gap.start();
    loop.exec();
}

void timed(Figures &figures, const std::function<void()> &call)
{
    QElapsedTimer timer;
    timer.start();
    call();
    figures.callNs = std::max(figures.callNs, timer.nsecsElapsed());
}

void BM_SoundPath(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString chime = dir.filePath(QStringLiteral("chime.wav"));
    const QString loop = dir.filePath(QStringLiteral("loop.wav"));
    test::writeTone(chime, 1000, 0.5);
    test::writeTone(loop, 2000, 0.3);

    std::optional<test::SoundServer> server;
    std::optional<test::NoSoundServer> none;
    QLocalServer silent;
    test::EnvironmentOverride env;
    std::vector<std::unique_ptr<QLocalSocket>> kept;
    switch (state.range(0)) {
    case 0:
        none.emplace();
        break;
    case 3:
        break; // no player at all: what the machine itself holds the loop for
    case 1:
        server.emplace();
        if (!server->isRunning()) {
            state.SkipWithError(qPrintable(server->why()));
            return;
        }
        break;
    default:
        if (!silent.listen(dir.filePath(QStringLiteral("silent")))) {
            state.SkipWithError("cannot listen");
            return;
        }
        QObject::connect(&silent, &QLocalServer::newConnection,
                         [&] { kept.emplace_back(silent.nextPendingConnection()); });
        QFile client(dir.filePath(QStringLiteral("client.conf")));
        if (!client.open(QIODevice::WriteOnly) || client.write("autospawn = no\n") < 0) {
            state.SkipWithError("cannot write client.conf");
            return;
        }
        client.close();
        env.set("PULSE_SERVER", "unix:" + QFile::encodeName(silent.fullServerName()));
        env.set("PULSE_CLIENTCONFIG", QFile::encodeName(dir.filePath("client.conf")));
    }

    Figures figures;
    for (auto _ : state) {
        if (state.range(0) == 3) {
            spin(2800, figures);
            continue;
        }
        std::optional<CanberraSoundPlayer> player(std::in_place);
        // A run of presentations: a loop replaced by the alert as its popup closes, the alert
        // again, a file, a loop replaced by a file, a missing file, and the end of the program.
        timed(figures, [&] { player->playFile(loop, true); });
        spin(600, figures);
        timed(figures, [&] { player->stop(); });
        timed(figures, [&] { player->playAlert(); });
        spin(400, figures);
        timed(figures, [&] { player->playAlert(); });
        spin(400, figures);
        timed(figures, [&] { player->playFile(chime, false); });
        spin(300, figures);
        timed(figures, [&] { player->playFile(loop, true); });
        spin(300, figures);
        timed(figures, [&] { player->playFile(chime, false); });
        spin(300, figures);
        timed(figures, [&] { player->playFile(dir.filePath(QStringLiteral("none.wav")), true); });
        spin(400, figures);
        timed(figures, [&] { player->stop(); });
        spin(100, figures);
        QElapsedTimer end;
        end.start();
        player.reset();
        figures.endNs = std::max(figures.endNs, end.nsecsElapsed());
    }
    state.counters["call_ms"] = double(figures.callNs) / 1e6;
    state.counters["held_ms"] = double(std::max<qint64>(0, figures.heldNs)) / 1e6;
    state.counters["end_ms"] = double(figures.endNs) / 1e6;
    state.counters["over5"] = benchmark::Counter(figures.over5, benchmark::Counter::kAvgIterations);
    state.counters["server"] = double(state.range(0));
}

} // namespace

// One pass of about 3 s each by default (the suite's short run); --benchmark_min_time=12 gives
// some five.
BENCHMARK(BM_SoundPath)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return kestrin::bench::runBenchmarks(argc, argv);
}
