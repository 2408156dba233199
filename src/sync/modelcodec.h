// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/walltime.h"
#include "store/codepage.h"
#include "sync/syncengine.h"
#include "sync/syncitem.h"

#include <memory>

namespace kestrin {
class TAlarmInfo;
}

namespace kestrin::sync {

// Sync's view of a reminder through the calendar model (calendar/eventcodec.h): one VEVENT per
// reminder as the export writes it, read as the import reads what other programs write, with
// the file to open kept (the program asks before it opens one that came from elsewhere).
//
// An item is foreign when writing the reminder read from it back as Kestrin writes reminders
// would lose something the server has: a time zone, an end, alarms of their own, a changed
// occurrence. A foreign item is never rewritten whole: only the properties of the fields that
// changed are replaced in the server's copy (SUMMARY, DESCRIPTION, the X-KESTRIN- properties,
// RRULE and EXDATE; for a new time, DTSTART with its end kept as a duration, and Kestrin's alarms
// in place of the displayed ones). Dismissals are the ACKNOWLEDGED property of its displayed
// alarms (RFC 9074), which every write keeps.
class ModelCodec final : public ItemCodec
{
public:
    explicit ModelCodec(CodePage codePage = CodePage::Cp1252, const LocalZone &zone = LocalZone());

    ReadItem read(const QByteArray &text) const override;
    QByteArray write(const QString &uid, const Fields &fields, const QDateTime &modified,
                     const QByteArray *serverCopy) const override;
    QByteArray acknowledge(const QByteArray &text, const QDateTime &at) const override;

    // The program's side: a reminder of its list as sync compares it, and the reminder a
    // change from sync makes (with its schedule: UID, rule, warnings and kept lines); null when
    // the text cannot be read, which a sync never hands out.
    static Fields fieldsOf(const TAlarmInfo &alarm);
    static LocalItem localItemOf(const TAlarmInfo &alarm);
    std::unique_ptr<TAlarmInfo> reminderOf(const LocalChange &change) const;

    // The journal entries of the program's changes (SyncStore::record), at atUtc: an addition,
    // an edit with the fields it changed (none when nothing sync compares changed), a removal,
    // and a popup closed for the reminder's occurrences up to atUtc.
    static JournalEntry added(const TAlarmInfo &alarm, const QDateTime &atUtc);
    static JournalEntry edited(const TAlarmInfo &before, const TAlarmInfo &after,
                               const QDateTime &atUtc);
    static JournalEntry removed(const TAlarmInfo &alarm, const QDateTime &atUtc);
    static JournalEntry acknowledged(const TAlarmInfo &alarm, const QDateTime &atUtc);

private:
    std::unique_ptr<TAlarmInfo> reminderFrom(const QString &uid, const Fields &fields,
                                             const QDateTime &stamp, const QByteArray &kept) const;

    CodePage m_codePage;
    LocalZone m_zone;
};

} // namespace kestrin::sync
