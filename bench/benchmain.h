// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "benchdata.h"

#include <QLocale>
#include <benchmark/benchmark.h>

namespace kestrin::bench {

// Runs the benchmarks the command line names, in the locale the figures are taken in; the
// caller has made the application object Qt needs.
inline int runBenchmarks(int argc, char **argv)
{
    QLocale::setDefault(benchLocale());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace kestrin::bench
