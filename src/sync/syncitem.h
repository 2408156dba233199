// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace kestrin::sync {

// What sync knows of a reminder: its fields as texts, by name, in a form that compares equal
// exactly when the reminders do ("AlarmTime" "09:30:00", "Enabled" "1", "Rule" the RRULE
// text, ...). The names are those of fieldNames(); a missing name is an empty value.
using Fields = QMap<QString, QString>;

// The fields compared and merged, in the order a person reads a reminder.
const QStringList &fieldNames();

inline QString descriptionOf(const Fields &fields)
{
    return fields.value(QStringLiteral("Description"));
}

// A reminder of the local list, as the program hands it to a sync.
struct LocalItem
{
    QString uid;
    Fields fields;
};

// A calendar resource as Kestrin reads it.
struct ReadItem
{
    // Why Kestrin cannot hold it as a reminder (a rule it lacks, a summary too long, ...); such
    // an item stays on the server untouched and is said once. Empty when it was read.
    QString problem;
    QString uid;
    QString label; // what to call it when it is said
    Fields fields;
    // It has parts a reminder lacks (another zone, an end, attendees, alarms by e-mail, ...):
    // the server's copy is kept, and only the fields Kestrin changed are written into it.
    bool foreign = false;
    QDateTime modified;     // LAST-MODIFIED, else DTSTAMP (UTC); invalid when it has neither
    QDateTime acknowledged; // the latest ACKNOWLEDGED of its alarms (RFC 9074), UTC
    QStringList notes;      // what was taken otherwise than the server has it
};

// Between sync and the calendar model: a resource's text to the fields Kestrin compares, and
// back. Implemented on the calendar model (modelcodec.h); tests may bring a small one of
// their own.
class ItemCodec
{
public:
    virtual ~ItemCodec() = default;
    virtual ReadItem read(const QByteArray &text) const = 0;
    // The resource for a reminder with these fields, stamped as modified at modified (UTC).
    // With serverCopy (the item's text as the server holds it) the copy is kept and only what
    // belongs to the fields that differ from what the copy says is replaced in it; without, the
    // resource is written whole as Kestrin writes reminders.
    virtual QByteArray write(const QString &uid, const Fields &fields, const QDateTime &modified,
                             const QByteArray *serverCopy) const = 0;
    // The text with the occurrences up to at marked acknowledged on its alarms (RFC 9074
    // ACKNOWLEDGED), where they are not marked later already.
    virtual QByteArray acknowledge(const QByteArray &text, const QDateTime &at) const = 0;
};

} // namespace kestrin::sync
