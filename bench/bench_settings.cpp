// SPDX-License-Identifier: GPL-3.0-or-later
// What start-up's settings reads cost: one read of Path through the settings file, for a real
// file, for files at the size limit (one long Path, or many lines), and for files past it, which
// are refused by their size without being read.
//
//   bench_settings

#include "benchmain.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kestrin;

namespace {

enum Shape
{
    Real,
    LongPath,
    ManyLines,
    Over50MB,
    Over1GiB,
};

const QByteArray Head = "Windows Registry Editor Version 5.00\n\n"
                        "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\n"
                        "\"DeleteWarn\"=dword:00000001\n"
                        "\"ObsoleteWarn\"=dword:00000001\n";

bool writeShape(const QString &path, Shape shape)
{
    const qint64 limit = RegFileBackend::MaxFileSize;
    QByteArray bytes = Head;
    switch (shape) {
    case Real:
        bytes += "\"Path\"=\"/home/me/.local/share/kestrin/\"\n";
        break;
    case LongPath:
        bytes += "\"Path\"=\"/" + QByteArray(limit - bytes.size() - 20, 'p') + "/\"\n";
        break;
    case ManyLines:
        for (int i = 0; bytes.size() < limit - 64; ++i)
            bytes += "\"Value" + QByteArray::number(i) + "\"=dword:00000001\n";
        bytes += "\"Path\"=\"/home/me/\"\n";
        break;
    case Over50MB:
    case Over1GiB:
        break;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    if (shape == Over50MB)
        return QFile::resize(path, qint64(50) * 1000 * 1000);
    if (shape == Over1GiB)
        return QFile::resize(path, qint64(1) << 30);
    return true;
}

void BM_ReadPath(benchmark::State &state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.reg"));
    if (!writeShape(path, shape)) {
        state.SkipWithError("the settings file could not be written");
        return;
    }
    RegFileBackend reg(path);
    for (auto _ : state) {
        QString value;
        RegReadString(reg, RegRoot::LocalMachine, SettingsKey, QStringLiteral("Path"), value);
        benchmark::DoNotOptimize(value);
        reg.takeProblems();
    }
    static const char *const labels[] = {"real file", "4 MiB Path", "4 MiB of lines",
                                         "50 MB (refused)", "1 GiB sparse (refused)"};
    state.SetLabel(labels[shape]);
}

} // namespace

BENCHMARK(BM_ReadPath)->DenseRange(Real, Over1GiB)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return kestrin::bench::runBenchmarks(argc, argv);
}
