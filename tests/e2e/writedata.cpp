// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a data file with the program's own writer, for the end-to-end scripts:
//
//   kestrin_e2e_data once DIRECTORY yyyy-MM-dd HH:mm DESCRIPTION SOUND [DESCRIPTION SOUND ...]
//       Once reminders due at that date and minute; each loops its sound and tells its sound in
//       its text
//   kestrin_e2e_data list DIRECTORY "DESCRIPTION|FREQUENCY|yyyy-MM-dd|HH:mm|DELETE" ...
//       FREQUENCY is 0 (Once) to 4 (Annually), DELETE 1 for "delete after last"; each repeats
//       forever and its text is "text of DESCRIPTION"
//   kestrin_e2e_data reminder FILE DESCRIPTION yyyy-MM-ddTHH:mm:ss TEXT
//       one Once reminder, in the folder of FILE
//   kestrin_e2e_data sounds DIRECTORY yyyy-MM-dd "DESCRIPTION|HH:mm|SOUND|LOOP" ...
//       Once reminders at those minutes of the day; SOUND may be empty, LOOP is 1 to loop it
//
// Every reminder is enabled. Run it in the locale the program will run in: the file's dates and
// code page follow it.

#include "store/alarmlist.h"
#include "store/codepage.h"
#include "store/datetimevalue.h"
#include "store/regionalsettings.h"
#include "store/reminderstore.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTime>
#include <cstdio>

using namespace kestrin;

namespace {

constexpr const char *usage =
    "usage: kestrin_e2e_data once DIRECTORY yyyy-MM-dd HH:mm DESCRIPTION SOUND "
    "[DESCRIPTION SOUND ...]\n"
    "       kestrin_e2e_data list DIRECTORY \"DESCRIPTION|FREQUENCY|yyyy-MM-dd|HH:mm|DELETE\" ...\n"
    "       kestrin_e2e_data reminder FILE DESCRIPTION yyyy-MM-ddTHH:mm:ss TEXT\n"
    "       kestrin_e2e_data sounds DIRECTORY yyyy-MM-dd \"DESCRIPTION|HH:mm|SOUND|LOOP\" ...\n";

int bad(const QString &what)
{
    std::fprintf(stderr, "%s\n%s", qUtf8Printable(what), usage);
    return 2;
}

// The list in the folder, as the program reads it there: the locale's texts and code page.
int save(QString directory, TAlarmList &list, int currentYear)
{
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "cannot create %s\n", qUtf8Printable(directory));
        return 1;
    }
    directory = QDir(directory).absolutePath();
    if (!directory.endsWith(u'/'))
        directory += u'/';
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(QLocale());
    format.codePage = codePageForLocale(QLocale());
    format.currentYear = currentYear;
    ReminderStore store(directory, format);
    const SaveOutcome outcome = store.SaveAlarms(list);
    if (!outcome.ok) {
        std::fprintf(stderr, "cannot write %s: %s\n", qUtf8Printable(store.filePath()),
                     qUtf8Printable(outcome.error));
        return 1;
    }
    return 0;
}

int once(const QStringList &args)
{
    const QDate date = QDate::fromString(args.value(1), Qt::ISODate);
    const QTime time = QTime::fromString(args.value(2), QStringLiteral("HH:mm"));
    if (args.size() < 5 || args.size() % 2 != 1 || !date.isValid() || !time.isValid())
        return bad(QStringLiteral("once: a folder, a date, a minute and pairs of description "
                                  "and sound"));
    TAlarmList list;
    for (qsizetype i = 3; i + 1 < args.size(); i += 2) {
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
    return save(args.at(0), list, date.year());
}

int listOf(const QStringList &args)
{
    if (args.isEmpty())
        return bad(QStringLiteral("list: a folder and its reminders"));
    TAlarmList list;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QStringList f = args.at(i).split(u'|');
        const QDate date = f.size() == 5 ? QDate::fromString(f[2], Qt::ISODate) : QDate();
        const QTime time =
            f.size() == 5 ? QTime::fromString(f[3], QStringLiteral("HH:mm")) : QTime();
        if (!date.isValid() || !time.isValid())
            return bad(QStringLiteral("bad reminder: ") + args.at(i));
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
    return save(args.at(0), list, QDate::currentDate().year());
}

int reminder(const QStringList &args)
{
    const QDateTime at = QDateTime::fromString(args.value(2), Qt::ISODate);
    if (args.size() != 4 || !at.isValid())
        return bad(QStringLiteral("reminder: a file, a description, a time and a text"));
    auto a = std::make_unique<TAlarmInfo>();
    a->Description = args[1];
    a->StartDate = dateToValue(at.date());
    a->AlarmTime = timeToValue(at.time());
    a->UntilDate = dateToValue(at.date());
    a->Frequency = FreqOnce;
    a->Forever = true;
    a->Enabled = true;
    a->PopupText = args[3];
    TAlarmList list;
    addAlarm(list, std::move(a));
    return save(QFileInfo(args[0]).absolutePath(), list, at.date().year());
}

int sounds(const QStringList &args)
{
    const QDate date = QDate::fromString(args.value(1), Qt::ISODate);
    if (args.size() < 3 || !date.isValid())
        return bad(QStringLiteral("sounds: a folder, a date and reminders"));
    TAlarmList list;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QStringList f = args.at(i).split(u'|');
        const QTime time =
            f.size() == 4 ? QTime::fromString(f[1], QStringLiteral("HH:mm")) : QTime();
        if (!time.isValid())
            return bad(QStringLiteral("bad reminder: ") + args.at(i));
        auto a = std::make_unique<TAlarmInfo>();
        a->Description = f[0];
        a->AlarmTime = timeToValue(time);
        a->StartDate = dateToValue(date);
        a->UntilDate = dateToValue(date);
        a->Frequency = FreqOnce;
        a->Forever = true;
        a->SoundFile = f[2];
        a->LoopSound = f[3] == QLatin1String("1");
        a->Enabled = true;
        a->PopupText = QStringLiteral("text of ") + f[0];
        addAlarm(list, std::move(a));
    }
    return save(args.at(0), list, date.year());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("once"))
        return once(args);
    if (command == QLatin1String("list"))
        return listOf(args);
    if (command == QLatin1String("reminder"))
        return reminder(args);
    if (command == QLatin1String("sounds"))
        return sounds(args);
    std::fputs(usage, stderr);
    return 2;
}
