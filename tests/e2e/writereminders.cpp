// Writes a data file of Once reminders with the program's own writer, for the end-to-end scripts:
//
//   kestrin_e2e_reminders DIRECTORY yyyy-MM-dd HH:mm DESCRIPTION SOUND [DESCRIPTION SOUND ...]
//
// Each reminder falls due at that date and minute, loops its sound and tells its sound in its
// text. Run it in the locale the program will run in: the file's dates follow it.

#include "alarmlist.h"
#include "codepage.h"
#include "datetimevalue.h"
#include "reminderstore.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QTime>
#include <cstdio>

using namespace kestrin;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QDate date = args.size() > 2 ? QDate::fromString(args.at(2), Qt::ISODate) : QDate();
    const QTime time =
        args.size() > 3 ? QTime::fromString(args.at(3), QStringLiteral("HH:mm")) : QTime();
    if (args.size() < 6 || args.size() % 2 != 0 || !date.isValid() || !time.isValid()) {
        std::fprintf(stderr, "usage: kestrin_e2e_reminders DIRECTORY yyyy-MM-dd HH:mm "
                             "DESCRIPTION SOUND [DESCRIPTION SOUND ...]\n");
        return 2;
    }
    QString directory = args.at(1);
    if (!directory.endsWith(u'/'))
        directory += u'/';
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(directory));
        return 1;
    }
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(QLocale());
    format.codePage = codePageForLocale(QLocale());
    format.currentYear = date.year();

    TAlarmList list;
    for (qsizetype i = 4; i + 1 < args.size(); i += 2) {
        auto alarm = std::make_unique<TAlarmInfo>();
        alarm->Description = args.at(i);
        alarm->AlarmTime = timeToValue(time);
        alarm->StartDate = dateToValue(date);
        alarm->Frequency = FreqOnce;
        alarm->SoundFile = args.at(i + 1);
        alarm->PopupText = QStringLiteral("Sound: ") + args.at(i + 1);
        alarm->LoopSound = true;
        alarm->Enabled = true;
        addAlarm(list, std::move(alarm));
    }
    ReminderStore store(directory, format);
    const SaveOutcome outcome = store.SaveAlarms(list);
    if (!outcome.ok) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(store.filePath()),
                     qPrintable(outcome.error));
        return 1;
    }
    return 0;
}
