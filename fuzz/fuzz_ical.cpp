// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the iCalendar reader on any bytes, as an import meets a file from anywhere.
// Whatever the file holds, reading it neither crashes nor hangs, and what an import takes of it
// exports to a calendar that imports again whole: the same reminders, nothing left out, and the
// same calendar when exported once more.

#include "calendar/icalendar.h"
#include "calendar/icsexchange.h"
#include "store/alarminfo.h"

#include <QTimeZone>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrin;

namespace {

// Says which property failed, and what the two sides were, before it stops the run.
void check(bool condition, const char *what, const QByteArray &one = {},
           const QByteArray &other = {})
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_ical: %s\n--- first\n%s\n--- second\n%s\n", what, one.constData(),
                 other.constData());
    std::abort();
}

// A zone with daylight saving, so that the conversions of TZID and UTC times have work to do.
const LocalZone &berlin()
{
    static const LocalZone zone(QTimeZone("Europe/Berlin"));
    return zone;
}

void fill(TAlarmList &list, std::vector<std::unique_ptr<TAlarmInfo>> &reminders)
{
    for (std::unique_ptr<TAlarmInfo> &r : reminders)
        addAlarm(list, std::move(r));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    EventReadOptions options;
    options.nowUtc = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    options.keepFilesToOpen = true;

    // The reader below the import, on its own.
    QString why;
    if (const std::optional<IcalDocument> doc = IcalDocument::parse(bytes, &why)) {
        for (const IcalComponent &component : doc->components())
            if (component.is("VCALENDAR"))
                (void)readEvents(component, berlin(), options);
    }

    const TAlarmList empty;
    ImportResult first = importCalendar(bytes, empty, berlin(), options);
    if (first.reminders.empty())
        return 0;
    const size_t taken = first.reminders.size();
    TAlarmList list;
    fill(list, first.reminders);
    const QByteArray exported = exportCalendar(list, options.nowUtc);

    ImportResult again = importCalendar(exported, empty, berlin(), options);
    const QByteArray report = again.lines().join(QLatin1Char('\n')).toUtf8();
    check(again.error.isEmpty(), "the export does not read", exported, report);
    check(!again.leftOut(), "the export does not import whole", exported, report);
    check(again.reminders.size() == taken, "the export imports other reminders", exported, report);
    TAlarmList back;
    fill(back, again.reminders);
    const QByteArray second = exportCalendar(back, options.nowUtc);
    check(second == exported, "the export of the import differs", exported, second);
    return 0;
}
