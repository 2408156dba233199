// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace kestrin {

// A remind-again entry as it outlasts the program: its copy of the reminder and the instant it
// comes due.
struct KeptRemindAgain
{
    TAlarmInfo reminder;
    QDateTime due;       // UTC
    QDateTime warningOf; // UTC; for a warning put off, the occurrence it warns of
    friend bool operator==(const KeptRemindAgain &, const KeptRemindAgain &) = default;
};

// The entries as the file holds them: UTF-8 JSON, one object per entry with "due" (ISO 8601 UTC)
// and the reminder's fields under their own names, the date-time values as numbers; a warning
// put off has "warningOf" (ISO 8601 UTC) besides.
QByteArray remindAgainBytes(const std::vector<KeptRemindAgain> &entries);
// The entries of a file's bytes; nothing, with the reason in why, when they are no such file.
// An entry without a valid due time or description is left out (and counted in skipped).
std::optional<std::vector<KeptRemindAgain>> parseRemindAgain(QByteArrayView bytes, QString &why,
                                                             int *skipped = nullptr);

// "kestrin.again" beside the data file: the remind-again queue, kept so that a reminder to be
// shown again outlasts an exit, a log-out or a crash. It sits with the data it copies, in the
// folder the single-instance lock guards, and is written atomically whenever the queue changes;
// without entries there is no file.
class RemindAgainFile
{
public:
    static constexpr const char *FileName = "kestrin.again";
    // Far beyond any queue (one entry per reminder, each under a few KB).
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

    void setDataDirectory(const QString &dataDirectory);
    QString filePath() const;

    // Nothing and an empty why when there is no file.
    std::optional<std::vector<KeptRemindAgain>> read(QString &why, int *skipped = nullptr);
    // Writes only when the entries differ from what this object last wrote or read; removes the
    // file when there are none. False with the reason in why.
    bool write(const std::vector<KeptRemindAgain> &entries, QString &why);

private:
    QString m_dataDirectory;
    std::optional<QByteArray> m_onDisk; // what the file holds, as far as this object knows
};

} // namespace kestrin
