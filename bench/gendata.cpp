// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a data file of N reminders for the start-up and idle measurements:
//
//   kestrin_gendata [--rules] COUNT DIRECTORY
//
// With --rules every reminder has a rule beyond the five kinds (some with warnings), kept in the
// calendar file beside the data file, as the program writes the two.
//
// The texts follow the regional formats of the locale it runs in, so run it in the environment
// the program will run in. Every reminder starts after today, so none is due during a
// measurement and none is obsolete (start-up asks nothing).

#include "benchdata.h"
#include "benchrules.h"
#include "calendar/sidefile.h"
#include "store/reminderstore.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace kestrin;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const bool rules = args.size() > 1 && args.at(1) == QLatin1String("--rules");
    if (rules)
        args.removeAt(1);
    bool ok = false;
    const int count = args.size() == 3 ? args.at(1).toInt(&ok) : 0;
    if (!ok || count < 0) {
        std::fprintf(stderr, "usage: kestrin_gendata [--rules] COUNT DIRECTORY\n");
        return 2;
    }
    const QString directory = args.at(2);
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(directory));
        return 1;
    }
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(QLocale());
    format.codePage = codePageForLocale(QLocale());
    format.currentYear = QDate::currentDate().year();

    TAlarmList list;
    const QDate tomorrow = QDate::currentDate().addDays(1);
    if (rules)
        bench::fillWithRules(list, count, tomorrow);
    else
        bench::fillBenchList(list, count, tomorrow);
    ReminderStore store(directory, format);
    CalendarSideFile side;
    if (rules)
        store.setCompanion(&side);
    const SaveOutcome outcome = store.SaveAlarms(list);
    if (!outcome.ok) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(store.filePath()),
                     qPrintable(outcome.error));
        return 1;
    }
    std::printf("%s: %d reminders\n", qPrintable(store.filePath()), count);
    return 0;
}
