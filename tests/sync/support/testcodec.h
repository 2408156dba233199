// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sync/syncitem.h"

namespace kestrin::sync::test {

// A small codec of its own for the engine's tests, so that they need no calendar model: a
// VEVENT with UID, SUMMARY (Description), DTSTART (StartDate and AlarmTime, floating),
// DESCRIPTION (PopupText), RRULE (Rule) and X-TEST-<field> for the other fields. Any other
// property or component (but a VALARM) makes the item foreign; X-TEST-UNHELD makes it one a
// reminder cannot hold.
class TestCodec final : public ItemCodec
{
public:
    ReadItem read(const QByteArray &text) const override;
    QByteArray write(const QString &uid, const Fields &fields, const QDateTime &modified,
                     const QByteArray *serverCopy) const override;
    QByteArray acknowledge(const QByteArray &text, const QDateTime &at) const override;

    // A whole calendar for uid with these fields, as another client would write it.
    static QByteArray calendar(const QString &uid, const Fields &fields,
                               const QByteArray &extraLines = {});
};

// Fields with every name set: "Description" as given, the others to plain values.
Fields reminderFields(const QString &description);

} // namespace kestrin::sync::test
