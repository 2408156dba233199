// SPDX-License-Identifier: GPL-3.0-or-later
// The minute tick over a long list: the due check with nothing due (the common minute, target
// under 1 ms for 10,000 reminders), and with 100 reminders presented and deleted in one minute,
// once with the deletions alone and once saving and reloading the data file after each one.

#include "listchanges.h"
#include "quietservices.h"
#include "scheduler/alarmtick.h"
#include "store/appstate.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

using namespace kestrin;

namespace {

constexpr int ListSize = 10000;
const QDate Today(2026, 6, 15);
const QTime TickTime(10, 30);

QLocale benchLocale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// A list of ListSize reminders with times all over the day. Those at the tick's minute start
// tomorrow, so the rules are applied to them but none is due; dueForDeletion of them, spread
// through the list, are Once reminders for today that delete themselves after their popup.
void fill(TAlarmList &list, int dueForDeletion)
{
    std::mt19937 rng(20260615u);
    list.Empty();
    const int step = dueForDeletion > 0 ? ListSize / dueForDeletion : ListSize + 1;
    for (int i = 0; i < ListSize; ++i) {
        auto a = std::make_unique<TAlarmInfo>();
        a->Description = QStringLiteral("Reminder %1").arg(i, 6, 10, QLatin1Char('0'));
        a->PopupText = QStringLiteral("Take the medicine");
        a->Enabled = true;
        a->Frequency = static_cast<qint32>(rng() % FrequencyCount);
        a->Forever = rng() % 2 == 0;
        a->DeleteAfterLast = rng() % 3 == 0;
        QTime at(static_cast<int>(rng() % 24), static_cast<int>(rng() % 60));
        QDate start = Today.addDays(-static_cast<qint64>(rng() % 2000));
        if (at.hour() == TickTime.hour() && at.minute() == TickTime.minute())
            start = Today.addDays(1);
        if (i % step == step - 1) {
            at = TickTime;
            start = Today;
            a->Frequency = FreqOnce;
            a->DeleteAfterLast = true;
        }
        a->AlarmTime = timeToValue(at);
        a->StartDate = dateToValue(start);
        a->UntilDate = dateToValue(start.addDays(static_cast<qint64>(rng() % 400)));
        addAlarm(list, std::move(a));
    }
}

const QDateTime Minute(Today, TickTime);

void BM_TickNoneDue(benchmark::State &s)
{
    AppState state{KeyCollator(benchLocale())};
    fill(state.alarms, 0);
    test::ClosingPresenter presenter;
    test::NoChanges changes;
    for (auto _ : s)
        runDueCheck(state, Minute, presenter, changes);
    if (presenter.shown != 0 || state.alarms.Count() != ListSize)
        s.SkipWithError("something was due");
    s.counters["reminders"] = ListSize;
}
BENCHMARK(BM_TickNoneDue)->Unit(benchmark::kMicrosecond);

void BM_TickHundredDeleted(benchmark::State &s)
{
    AppState state{KeyCollator(benchLocale())};
    test::ClosingPresenter presenter;
    test::NoChanges changes;
    for (auto _ : s) {
        s.PauseTiming();
        fill(state.alarms, 100);
        s.ResumeTiming();
        runDueCheck(state, Minute, presenter, changes);
    }
    if (state.alarms.Count() != ListSize - 100)
        s.SkipWithError("not every due reminder was deleted");
}
BENCHMARK(BM_TickHundredDeleted)->Unit(benchmark::kMicrosecond);

void BM_TickHundredDeletedSaved(benchmark::State &s)
{
    QTemporaryDir dir;
    AppState state{KeyCollator(benchLocale())};
    DataFileFormat format;
    format.currentYear = Today.year();
    state.store = ReminderStore(dir.path() + QLatin1Char('/'), format);
    test::ClosingPresenter presenter;
    test::StoreChanges changes(state);
    for (auto _ : s) {
        s.PauseTiming();
        fill(state.alarms, 100);
        s.ResumeTiming();
        runDueCheck(state, Minute, presenter, changes);
    }
    if (state.alarms.Count() != ListSize - 100)
        s.SkipWithError("not every due reminder was deleted");
}
BENCHMARK(BM_TickHundredDeletedSaved)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
