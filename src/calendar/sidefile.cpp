// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/sidefile.h"

#include "calendar/eventcodec.h"
#include "calendar/schedule.h"
#include "calendar/walltime.h"
#include "platform/paths.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrin {

namespace {

// No list this program writes comes near it: 100,000 reminders take about 40 MB.
constexpr qint64 MaxSideFileBytes = 512LL * 1024 * 1024;

} // namespace

CalendarSideFile::CalendarSideFile(const QTimeZone &zone)
    : m_zone(std::make_unique<LocalZone>(zone))
{
}

CalendarSideFile::~CalendarSideFile() = default;

QString CalendarSideFile::filePath(const QString &dataDirectory) const
{
    return QDir::fromNativeSeparators(withTrailingSeparator(dataDirectory)) +
           QLatin1String(FileName);
}

QDateTime CalendarSideFile::now() const
{
    return m_clock ? m_clock->now() : QDateTime::currentDateTime();
}

void CalendarSideFile::useDirectory(const QString &dataDirectory)
{
    if (dataDirectory == m_directory)
        return;
    m_directory = dataDirectory;
    m_entries.clear();
    m_haveKnown = false;
    m_keptDamage = {};
    m_memoryAhead = false;
    m_pending = Pending::None;
    m_told = false;
    m_saveFailed = false;
}

CalendarSideFile::FileStamp CalendarSideFile::stamp() const
{
    const QFileInfo info(filePath(m_directory));
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch(),
            info.metadataChangeTime().toMSecsSinceEpoch()};
}

CalendarSideFile::Entry CalendarSideFile::entryOf(const TAlarmInfo &alarm,
                                                  std::shared_ptr<const Schedule> schedule)
{
    return {std::move(schedule), alarm.AlarmTime, alarm.StartDate,
            alarm.UntilDate,     alarm.Frequency, alarm.Forever};
}

// The fields that say when a reminder falls due, as far as they mean anything for its kind.
bool CalendarSideFile::sameWhen(const Entry &e, const TAlarmInfo &a)
{
    if (valueToMsecsOfDay(e.alarmTime) / 1000 != valueToMsecsOfDay(a.AlarmTime) / 1000 ||
        valueToDayNumber(e.startDate) != valueToDayNumber(a.StartDate) ||
        e.frequency != a.Frequency)
        return false;
    if (a.Frequency < FreqDaily || a.Frequency > FreqAnnually)
        return true;
    if (e.endless != a.Forever)
        return false;
    return a.Forever || valueToDayNumber(e.untilDate) == valueToDayNumber(a.UntilDate);
}

// Copies the side file to a new name beside it, or renames it there; never over another file.
bool CalendarSideFile::keepAside(bool copy, QString &keptAs, QString &error)
{
    const QString path = filePath(m_directory);
    const QString base =
        path + QStringLiteral(".damaged-") + now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 10000; ++n) {
        const QString to = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
            continue;
        if (!(copy ? copyToNewFile(path, to, error) : renameToNewName(path, to, error)))
            return false;
        keptAs = to;
        return true;
    }
    error = QStringLiteral("too many copies of damaged files");
    return false;
}

void CalendarSideFile::read()
{
    const QString path = filePath(m_directory);
    const FileStamp current = stamp();
    // After a write that failed, what is known is newer than the file: a file whose contents
    // have not changed since (its permissions may have, which is why the write failed) is
    // taken as known.
    const bool unchanged =
        m_memoryAhead ? current.size == m_known.size && current.modified == m_known.modified
                      : current == m_known;
    if (m_haveKnown && unchanged) {
        m_load.status = Status::Loaded;
        return;
    }
    m_haveKnown = false;
    if (current.size < 0) {
        m_entries.clear();
        m_memoryAhead = false;
        m_load.status = Status::Missing;
        m_pending = Pending::None;
        m_told = false;
        m_known = current;
        m_haveKnown = true;
        return;
    }
    // What cannot be read leaves what this program last saved, if a write of it failed, as the
    // best there is.
    const auto unreadable = [&](const QString &why, Pending pending) {
        if (!m_memoryAhead)
            m_entries.clear();
        m_load.status = Status::Unreadable;
        m_load.detail = why;
        m_pending = pending;
        m_load.reportNow = !m_told;
        m_told = true;
    };
    QString why = notRegularFileReason(path);
    if (!why.isEmpty())
        return unreadable(why, Pending::None);
    if (current.size > MaxSideFileBytes)
        return unreadable(
            QStringLiteral("at %1 MB it is too large to be one").arg(current.size >> 20),
            Pending::Unreadable);
    QFile file;
    if (!openRegularFileForReading(file, path, why))
        return unreadable(why, Pending::Unreadable);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != current.size)
        return unreadable(file.errorString(), Pending::Unreadable);
    file.close();

    m_entries.clear();
    m_memoryAhead = false;
    QString problem;
    int lost = 0;
    if (std::optional<IcalDocument> doc = IcalDocument::parse(std::move(bytes), &problem)) {
        EventReadOptions options;
        options.ownFile = true;
        options.nowUtc = now().toUTC();
        bool calendar = false;
        for (const IcalComponent &c : doc->components()) {
            if (!c.is("VCALENDAR"))
                continue;
            calendar = true;
            for (EventRead &item : readEvents(c, *m_zone, options)) {
                if (!item.alarm) {
                    if (problem.isEmpty())
                        problem = QStringLiteral("the entry \"%1\" cannot be read: %2")
                                      .arg(item.label, item.problem);
                    ++lost;
                    continue;
                }
                const TAlarmInfo &a = *item.alarm;
                m_entries.insert(QString(a.Description).toCaseFolded(), entryOf(a, a.schedule));
            }
        }
        if (!calendar)
            problem = QStringLiteral("it holds no calendar");
        else if (lost > 1)
            problem += QStringLiteral(" (and %1 more)").arg(lost - 1);
    }
    m_known = current;
    m_haveKnown = true;
    if (problem.isEmpty()) {
        m_load.status = Status::Loaded;
        m_pending = Pending::None;
        m_told = false;
        return;
    }
    m_load.status = Status::Damaged;
    m_load.detail = problem;
    if (current == m_keptDamage)
        return; // seen and kept before
    QString error;
    if (keepAside(true, m_load.keptAs, error)) {
        m_keptDamage = current;
        m_pending = Pending::None;
        m_load.reportNow = true;
        m_told = true;
    } else {
        m_load.keepError = error;
        m_pending = Pending::Damaged;
        m_load.reportNow = !m_told;
        m_told = true;
    }
}

void CalendarSideFile::reconcile(TAlarmList &list)
{
    QHash<QString, Entry> next;
    next.reserve(list.Count());
    const QDateTime stampNow = now().toUTC();
    int matchedEntries = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TAlarmInfo &alarm = *list.at(i);
        const QString key = list.keyAt(i).toCaseFolded();
        const auto found = m_entries.constFind(key);
        if (found == m_entries.constEnd()) {
            alarm.schedule = Schedule::fresh(stampNow);
            ++m_load.fresh;
        } else {
            ++matchedEntries;
            if (sameWhen(*found, alarm)) {
                alarm.schedule = found->schedule;
                ++m_load.matched;
            } else {
                const Schedule &old = *found->schedule;
                if (old.rule() || !old.exceptions().isEmpty() || !old.warnings().isEmpty()) {
                    Schedule::Parts parts;
                    parts.uid = old.uid();
                    parts.kept = old.kept();
                    parts.stamp = stampNow;
                    alarm.schedule = Schedule::make(std::move(parts));
                    m_load.rebuilt << alarm.Description;
                } else {
                    alarm.schedule = found->schedule;
                    ++m_load.matched;
                }
            }
        }
        next.insert(key, entryOf(alarm, alarm.schedule));
    }
    m_load.dropped = int(m_entries.size()) - matchedEntries;
    if (!m_load.rebuilt.isEmpty())
        m_load.reportNow = true;
    m_entries = std::move(next);
}

void CalendarSideFile::afterLoad(const QString &dataDirectory, TAlarmList &list,
                                 const LoadOutcome &outcome)
{
    useDirectory(dataDirectory);
    m_load = LoadReport{};
    // The data file's damaged copy takes the side file along, so that the two can be put back
    // together.
    if (outcome.status == LoadStatus::EndedEarly && !outcome.keptAs.isEmpty()) {
        const QFileInfo kept(outcome.keptAs);
        const QString name = kept.fileName();
        const QString path = filePath(m_directory);
        if (name.startsWith(QLatin1String(ReminderStore::FileName)) && QFileInfo(path).isFile() &&
            notRegularFileReason(path).isEmpty()) {
            const QString to = kept.dir().filePath(
                QLatin1String(FileName) + name.mid(qsizetype(qstrlen(ReminderStore::FileName))));
            QString ignored;
            if (!QFileInfo::exists(to))
                copyToNewFile(path, to, ignored);
        }
    }
    read();
    reconcile(list);
}

void CalendarSideFile::afterSave(const QString &dataDirectory, const TAlarmList &list)
{
    useDirectory(dataDirectory);
    m_save = SaveReport{};
    const QDateTime stampNow = now().toUTC();
    IcalWriter w;
    w.bytes().reserve(qsizetype(list.Count()) * 512 + 256);
    beginCalendar(w);
    QHash<QString, Entry> next;
    next.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        const TAlarmInfo &alarm = *list.at(i);
        std::shared_ptr<const Schedule> schedule = scheduleOf(alarm, stampNow);
        writeEvent(w, alarm, *schedule);
        next.insert(list.keyAt(i).toCaseFolded(), entryOf(alarm, std::move(schedule)));
    }
    endCalendar(w);
    // What the list now holds stays known even when the file cannot be written: the reload that
    // follows a save takes it from here, until the program ends.
    m_entries = std::move(next);

    const auto failed = [this](const QString &error) {
        m_memoryAhead = true;
        m_save.ok = false;
        m_save.error = error;
        m_save.reportNow = !m_saveFailed;
        m_saveFailed = true;
    };
    const QString path = filePath(m_directory);
    QString error = notRegularFileReason(path);
    if (!error.isEmpty())
        return failed(error);
    if (m_pending != Pending::None && QFileInfo::exists(path)) {
        QString keptAs;
        if (!keepAside(m_pending == Pending::Damaged, keptAs, error))
            return failed(QStringLiteral("the file there could not be kept aside: %1").arg(error));
        m_load.keptAs = keptAs;
        m_pending = Pending::None;
    }
    if (!writeFileAtomically(path, w.bytes(), error))
        return failed(error);
    m_known = stamp();
    m_haveKnown = true;
    m_memoryAhead = false;
    m_saveFailed = false;
    m_told = false;
}

QString CalendarSideFile::loadMessage() const
{
    if (!m_load.reportNow)
        return {};
    const QString file = QDir::toNativeSeparators(filePath(m_directory));
    QStringList parts;
    if (m_load.status == Status::Damaged || m_load.status == Status::Unreadable) {
        parts << (m_load.status == Status::Damaged
                      ? QStringLiteral("The calendar file %1, which keeps repeat rules and "
                                       "warnings, could not be read whole: %2.")
                      : QStringLiteral("Kestrin cannot read the calendar file %1, which keeps "
                                       "repeat rules and warnings: %2."))
                     .arg(file, m_load.detail);
        if (!m_load.keptAs.isEmpty())
            parts << QStringLiteral("So that nothing is lost, the file as it was is kept in %1.")
                         .arg(QDir::toNativeSeparators(m_load.keptAs));
        else if (!m_load.keepError.isEmpty())
            parts << QStringLiteral("It could not be kept aside either (%1), so it is not "
                                    "replaced until it can be.")
                         .arg(m_load.keepError);
        parts << QStringLiteral("Every reminder is loaded from the reminder file.");
    }
    if (!m_load.rebuilt.isEmpty()) {
        const QStringList names = m_load.rebuilt.mid(0, 5);
        parts << QStringLiteral("%1 reminder(s) changed by a program that knows only the "
                                "reminder file keep that change, without their repeat rule and "
                                "warnings: %2%3.")
                     .arg(m_load.rebuilt.size())
                     .arg(names.join(QStringLiteral(", ")))
                     .arg(m_load.rebuilt.size() > names.size() ? QStringLiteral(", ...")
                                                               : QString());
    }
    return parts.join(QLatin1Char(' '));
}

QString CalendarSideFile::saveMessage() const
{
    if (m_save.ok || !m_save.reportNow)
        return {};
    return QStringLiteral("The calendar file %1, which keeps repeat rules and warnings, could "
                          "not be saved: %2. They are kept until Kestrin ends, and saved with "
                          "the next change that can be.")
        .arg(QDir::toNativeSeparators(filePath(m_directory)), m_save.error);
}

} // namespace kestrin
