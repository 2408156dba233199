// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/sidefile.h"

#include "calendar/eventcodec.h"
#include "calendar/schedule.h"
#include "calendar/walltime.h"
#include "platform/paths.h"
#include "platform/processend.h"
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
    m_index.clear();
    m_haveKnown = false;
    m_keptDamage = {};
    m_memoryAhead = false;
    m_onDisk = false;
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
    Entry e;
    e.description = alarm.Description;
    e.schedule = std::move(schedule);
    e.alarmTime = alarm.AlarmTime;
    e.startDate = alarm.StartDate;
    e.untilDate = alarm.UntilDate;
    e.frequency = alarm.Frequency;
    e.endless = alarm.Forever;
    return e;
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

// Whether the side file would say the same of the reminder as of the entry: the same
// description, schedule and fields, exactly. (Its texts, sound, file and flags are not in it.)
bool CalendarSideFile::unchanged(const Entry &e, const TAlarmInfo &a)
{
    return e.schedule == a.schedule && e.description == a.Description.text() &&
           e.alarmTime == a.AlarmTime && e.startDate == a.StartDate && e.untilDate == a.UntilDate &&
           e.frequency == a.Frequency && e.endless == a.Forever;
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
    m_onDisk = false;
    if (current.size < 0) {
        m_entries.clear();
        m_index.clear();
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
        if (!m_memoryAhead) {
            m_entries.clear();
            m_index.clear();
        }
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
    m_index.clear();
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
            std::vector<EventRead> items = readEvents(c, *m_zone, options);
            m_entries.reserve(m_entries.size() + items.size());
            for (EventRead &item : items) {
                if (!item.alarm) {
                    if (problem.isEmpty())
                        problem = QStringLiteral("the entry \"%1\" cannot be read: %2")
                                      .arg(item.label, item.problem);
                    ++lost;
                    continue;
                }
                const TAlarmInfo &a = *item.alarm;
                m_entries.push_back(entryOf(a, a.schedule));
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
        m_onDisk = true;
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

// The schedule of a reminder that comes without one (new, or made afresh from fields: an editor,
// the merge of another program's change to the data file) by its description, as a load
// matches them: the one known, unless its time, start or end changed, when only its UID and
// kept lines stay; a new one when none is known.
std::shared_ptr<const Schedule>
CalendarSideFile::scheduleFor(const TAlarmInfo &alarm, size_t position, const QDateTime &nowUtc)
{
    const Entry *found = nullptr;
    if (position < m_entries.size() &&
        m_entries[position].description.compare(alarm.Description, Qt::CaseInsensitive) == 0) {
        found = &m_entries[position];
    } else {
        buildIndex();
        const auto at = m_index.constFind(QString(alarm.Description).toCaseFolded());
        if (at != m_index.constEnd())
            found = &m_entries[size_t(*at)];
    }
    if (!found)
        return Schedule::fresh(nowUtc);
    const Schedule &old = *found->schedule;
    if (sameWhen(*found, alarm) ||
        (!old.rule() && old.exceptions().isEmpty() && old.warnings().isEmpty()))
        return found->schedule;
    Schedule::Parts parts;
    parts.uid = old.uid();
    parts.kept = old.kept();
    parts.stamp = QDateTime::fromSecsSinceEpoch(nowUtc.toSecsSinceEpoch(), Qt::UTC);
    return Schedule::make(std::move(parts));
}

void CalendarSideFile::buildIndex()
{
    if (!m_index.isEmpty() || m_entries.empty())
        return;
    m_index.reserve(qsizetype(m_entries.size()));
    // A description the file holds twice: the later entry counts, as in the data file.
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_index.insert(m_entries[i].description.toCaseFolded(), qsizetype(i));
}

void CalendarSideFile::reconcile(TAlarmList &list)
{
    const QDateTime stampNow = now().toUTC();
    const size_t known = m_entries.size();
    std::vector<bool> taken(known, false);
    // Entries stand in the order of the list they were saved from: each is looked for where the
    // last one was found, and only where that fails by its description.
    size_t next = 0;
    bool inStep = true; // every reminder took the entry that stood where it stands
    for (int i = 0; i < list.Count(); ++i) {
        TAlarmInfo &alarm = *list.editAside(i);
        const QString &key = list.keyAt(i);
        const Entry *found = nullptr;
        if (next < known && m_entries[next].description.compare(key, Qt::CaseInsensitive) == 0 &&
            (next + 1 >= known ||
             m_entries[next + 1].description.compare(key, Qt::CaseInsensitive) != 0)) {
            found = &m_entries[next];
        } else {
            inStep = false;
            buildIndex();
            const auto at = m_index.constFind(key.toCaseFolded());
            if (at != m_index.constEnd()) {
                next = size_t(*at);
                found = &m_entries[next];
            }
        }
        if (!found) {
            alarm.schedule = Schedule::fresh(stampNow);
            ++m_load.fresh;
            inStep = false;
            continue;
        }
        taken[next] = true;
        ++next;
        if (sameWhen(*found, alarm)) {
            alarm.schedule = found->schedule;
            ++m_load.matched;
            continue;
        }
        inStep = false;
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
    m_load.dropped = int(std::count(taken.begin(), taken.end(), false));
    if (!m_load.rebuilt.isEmpty())
        m_load.reportNow = true;
    // What the list holds is what is known from now on.
    if (!inStep || m_load.dropped > 0 || size_t(list.Count()) != known) {
        m_onDisk = false;
        std::vector<Entry> now;
        now.reserve(size_t(list.Count()));
        for (int i = 0; i < list.Count(); ++i)
            now.push_back(entryOf(*list.at(i), list.at(i)->schedule));
        m_entries = std::move(now);
        m_index.clear();
    }
}

void CalendarSideFile::abandon()
{
    m_abandoned = true;
    leaveToProcessEnd(m_entries);
    leaveToProcessEnd(m_index);
}

void CalendarSideFile::afterLoad(const QString &dataDirectory, TAlarmList &list,
                                 const LoadOutcome &outcome)
{
    if (m_abandoned)
        return;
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

void CalendarSideFile::adopt(TAlarmList &list)
{
    const QDateTime stampNow = now().toUTC();
    for (int i = 0; i < list.Count(); ++i) {
        if (!list.at(i)->schedule) {
            TAlarmInfo &alarm = *list.editAside(i);
            alarm.schedule = scheduleFor(alarm, size_t(i), stampNow);
        }
    }
}

void CalendarSideFile::beforeSave(TAlarmList &list)
{
    if (!m_abandoned)
        adopt(list);
}

void CalendarSideFile::afterSave(const QString &dataDirectory, const TAlarmList &list)
{
    if (m_abandoned)
        return;
    useDirectory(dataDirectory);
    m_save = SaveReport{};
    // The list as it was at the last save that left the file holding it.
    if (m_onDisk && m_haveKnown && !m_memoryAhead && m_savedVersion == list.version() &&
        stamp() == m_known)
        return;
    const QDateTime stampNow = now().toUTC();
    // A save that changes nothing the side file holds (the start-up save, a change of a text or
    // a flag) leaves the file as it is; otherwise each entry that did not change is written as
    // it was written before.
    const size_t count = size_t(list.Count());
    bool same = m_onDisk && !m_memoryAhead && m_haveKnown && count == m_entries.size();
    for (size_t i = 0; same && i < count; ++i)
        same = unchanged(m_entries[i], *list.at(int(i)));
    if (same && stamp() == m_known) {
        m_savedVersion = list.version();
        return;
    }

    std::vector<Entry> next;
    next.reserve(count);
    qsizetype size = 256;
    // The entries stand in the order of the list they were written from, so an entry written
    // before is found by walking them in step with the list: a reminder added, edited or removed
    // since shifts the rest by one at most, which is looked at too.
    size_t walk = 0;
    const auto writtenBefore = [this, &walk](const TAlarmInfo &alarm) -> const Entry * {
        for (size_t at = walk; at < std::min(walk + 2, m_entries.size()); ++at) {
            if (unchanged(m_entries[at], alarm)) {
                walk = at + 1;
                return &m_entries[at];
            }
        }
        return nullptr;
    };
    for (size_t i = 0; i < count; ++i) {
        const TAlarmInfo &alarm = *list.at(int(i));
        const Entry *old = writtenBefore(alarm);
        std::shared_ptr<const Schedule> schedule =
            alarm.schedule ? alarm.schedule : scheduleFor(alarm, i, stampNow);
        Entry entry = entryOf(alarm, schedule);
        if (old && !old->bytes.isEmpty()) {
            entry.bytes = old->bytes;
        } else {
            IcalWriter one;
            writeEvent(one, alarm, *schedule, EventForm::SideFile);
            entry.bytes = one.take();
        }
        size += entry.bytes.size();
        next.push_back(std::move(entry));
    }
    IcalWriter w;
    w.bytes().reserve(size);
    beginCalendar(w);
    for (const Entry &e : next)
        w.bytes().append(e.bytes);
    endCalendar(w);
    // What the list now holds stays known even when the file cannot be written: the reload that
    // follows a save takes it from here, until the program ends.
    m_entries = std::move(next);
    m_index.clear();
    m_onDisk = false;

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
    m_onDisk = true;
    m_savedVersion = list.version();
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
