// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a data file of N reminders for the start-up and idle measurements:
//
//   kestrin_gendata COUNT DIRECTORY
//
// The texts follow the regional formats of the locale it runs in, so run it in the environment
// the program will run in. Every reminder starts after today, so none is due during a
// measurement and none is obsolete (start-up asks nothing).

#include "benchdata.h"
#include "store/reminderstore.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace kestrin;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const int count = args.size() == 3 ? args.at(1).toInt(&ok) : 0;
    if (!ok || count < 0) {
        std::fprintf(stderr, "usage: kestrin_gendata COUNT DIRECTORY\n");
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
    bench::fillBenchList(list, count, QDate::currentDate().addDays(1));
    ReminderStore store(directory, format);
    const SaveOutcome outcome = store.SaveAlarms(list);
    if (!outcome.ok) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(store.filePath()),
                     qPrintable(outcome.error));
        return 1;
    }
    std::printf("%s: %d reminders\n", qPrintable(store.filePath()), count);
    return 0;
}
