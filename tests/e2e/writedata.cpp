// Writes a data file with the program's own writer, for the end-to-end checks:
//
//   kestrin_e2e_writedata DIRECTORY "DESCRIPTION|FREQUENCY|YYYY-MM-DD|HH:MM|DELETE" ...
//
// FREQUENCY is 0 (Once) to 4 (Annually), DELETE 1 for "delete after last". Every reminder is
// enabled and repeats forever. Run it in the locale the program will run in.

#include "reminderstore.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace kestrin;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: kestrin_e2e_writedata DIRECTORY SPEC...\n");
        return 2;
    }
    TAlarmList list;
    for (int i = 2; i < args.size(); ++i) {
        const QStringList f = args.at(i).split(QLatin1Char('|'));
        const QDate date = f.size() == 5 ? QDate::fromString(f[2], Qt::ISODate) : QDate();
        const QTime time =
            f.size() == 5 ? QTime::fromString(f[3], QStringLiteral("HH:mm")) : QTime();
        if (!date.isValid() || !time.isValid()) {
            std::fprintf(stderr, "bad reminder: %s\n", qPrintable(args.at(i)));
            return 2;
        }
        auto a = std::make_unique<TAlarmInfo>();
        a->Description = f[0];
        a->Frequency = f[1].toInt();
        a->StartDate = dateToValue(date);
        a->AlarmTime = timeToValue(time);
        a->Forever = true;
        a->UntilDate = dateToValue(date);
        a->DeleteAfterLast = f[4] == QLatin1String("1");
        a->Enabled = true;
        a->PopupText = QStringLiteral("text of ") + f[0];
        addAlarm(list, std::move(a));
    }
    if (!QDir().mkpath(args.at(1)))
        return 1;
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(QLocale());
    format.codePage = codePageForLocale(QLocale());
    format.currentYear = QDate::currentDate().year();
    ReminderStore store(QDir(args.at(1)).absolutePath() + QLatin1Char('/'), format);
    const SaveOutcome outcome = store.SaveAlarms(list);
    if (!outcome.ok) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(store.filePath()),
                     qPrintable(outcome.error));
        return 1;
    }
    return 0;
}
