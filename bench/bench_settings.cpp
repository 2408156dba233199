// SPDX-License-Identifier: GPL-3.0-or-later
// What start-up's settings reads cost: one read of Path through the settings file, for a real
// file, for files at the size limit (one long Path, or many lines), and for files past it, which
// are refused by their size without being read. And what the program's writes as it runs cost:
// LastCheck through the settings file (after a minute in which something was presented, listed or
// deleted, else every 5 minutes), and the remind-again queue beside the data file (when it
// changes), each written whole and synced to the disk.
//
//   bench_settings

#include "benchmain.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "store/remindagainfile.h"
#include "store/settings.h"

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

// One progress write of LastCheck into the settings file a real run has.
void BM_WriteLastCheck(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.reg"));
    if (!writeShape(path, Real)) {
        state.SkipWithError("the settings file could not be written");
        return;
    }
    RegFileBackend reg(path);
    Settings settings(reg);
    QDateTime minute(QDate(2026, 12, 22), QTime(10, 30), Qt::UTC);
    for (auto _ : state) {
        minute = minute.addSecs(60); // a new value each time, as the run moves on
        settings.writeLastCheck(minute);
    }
    if (!reg.takeProblems().isEmpty())
        state.SkipWithError("the settings file could not be written");
}

// One write of the remind-again queue with this many entries, each a different queue.
void BM_KeepRemindAgain(benchmark::State &state)
{
    QTemporaryDir dir;
    RemindAgainFile file;
    file.setDataDirectory(dir.path() + QLatin1Char('/'));
    std::vector<KeptRemindAgain> entries(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < entries.size(); ++i) {
        TAlarmInfo &r = entries[i].reminder;
        r.Description = QStringLiteral("Reminder %1").arg(i);
        r.PopupText = QString(200, QLatin1Char('t'));
        r.Enabled = true;
        entries[i].due = QDateTime(QDate(2026, 12, 22), QTime(10, 30), Qt::UTC).addSecs(60 * i);
    }
    QString why;
    for (auto _ : state) {
        entries.front().due = entries.front().due.addSecs(60);
        if (!file.write(entries, why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_ReadPath)->DenseRange(Real, Over1GiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLastCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepRemindAgain)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return kestrin::bench::runBenchmarks(argc, argv);
}
