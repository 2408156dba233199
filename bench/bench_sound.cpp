// SPDX-License-Identifier: GPL-3.0-or-later
// A reminder's WAV played through the real sound player, from a short chime to a gigabyte: how
// long the user-interface thread is held (by playFile, by any one pass of the event loop in the
// second after it, and by the stop and release that the popup's close brings), and how much the
// resident memory of the process has grown a second after the start.
//
//   bench_sound --benchmark_counters_tabular=true
//
// Counters: block_ms is the longest single hold of the thread, rss_MB the growth. Targets: under
// 1000 ms and a few tens of MB at any size. The WAV files are sparse, so no disk is spent.

#include "benchmain.h"
#include "desktop/qtsoundplayer.h"

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <fstream>
#include <optional>

using namespace kestrin;

namespace {

// Resident memory of this process in MB; 0 where /proc is not there.
double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return double(resident) * 4096 / (1024 * 1024);
}

bool writeSparseWav(const QString &path, qint64 dataBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(44100) << quint32(176400)
        << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(dataBytes);
    return file.resize(44 + dataBytes);
}

void BM_PlayWav(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sound.wav"));
    if (!writeSparseWav(path, state.range(0))) {
        state.SkipWithError("cannot write the WAV");
        return;
    }
    qint64 longestNs = 0;
    double growth = 0;
    QElapsedTimer timer;
    const auto held = [&](auto &&step) {
        timer.start();
        step();
        longestNs = std::max(longestNs, timer.nsecsElapsed());
    };
    for (auto _ : state) {
        const double before = residentMB();
        std::optional<QtSoundPlayer> player(std::in_place);
        held([&] { player->playFile(path, true); });
        // A tick every 10 ms: a longer gap between two is the time the thread was held.
        QEventLoop loop;
        QTimer tick;
        QElapsedTimer gap;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestNs = std::max(longestNs, gap.nsecsElapsed() - 10'000'000);
            gap.start();
        });
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        tick.start(10);
        gap.start();
        loop.exec();
        tick.stop();
        growth = std::max(growth, residentMB() - before);
        // The next popup's sound, then the program's end.
        held([&] { player->playFile(dir.filePath(QStringLiteral("none.wav")), false); });
        held([&] { player.reset(); });
    }
    state.counters["block_ms"] = double(longestNs) / 1e6;
    state.counters["rss_MB"] = growth;
    state.counters["wav_MB"] = double(state.range(0)) / (1024 * 1024);
}

} // namespace

BENCHMARK(BM_PlayWav)
    ->Arg(4000)
    ->Arg(QtSoundPlayer::EffectSizeLimit - 44)
    ->Arg(Q_INT64_C(1) << 30)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return kestrin::bench::runBenchmarks(argc, argv);
}
