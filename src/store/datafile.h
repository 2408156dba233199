// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarmlist.h"
#include "store/codepage.h"
#include "store/listmerge.h"
#include "store/regionalsettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

namespace kestrin {

// What the data file's texts depend on: the regional formats and code page at the time of
// reading or writing, and the current year (for dates whose year is missing or short).
struct DataFileFormat
{
    RegionalSettings regional = RegionalSettings::defaults();
    CodePage codePage = CodePage::Cp1252;
    int currentYear = 2000;

    // The same texts: what the year is does not change a text of four-digit years.
    bool writesAs(const DataFileFormat &other) const
    {
        return regional == other.regional && codePage == other.codePage;
    }
};

enum class LoadStatus
{
    Loaded,     // read to the end-of-list tag
    Missing,    // no file; list unchanged
    Unreadable, // exists but cannot be opened or read; list unchanged
    NoMagic,    // empty file, or no string value first; list unchanged
    BadMagic,   // a string first, but not "KSTN10"; list unchanged
    EndedEarly, // damaged after the magic; the list holds the reminders read before the damage
};

struct LoadOutcome
{
    LoadStatus status = LoadStatus::Loaded;
    QString detail; // what was wrong, for the user and for tests
    // Bytes after the end-of-list tag: never read, but no writer of this file puts any there.
    qint64 bytesAfterList = 0;
    // Set by the store: where the file that did not load whole was kept (empty when it was not),
    // why it could not be kept, and whether the user has yet to hear of it.
    QString keptAs{};
    QString keepError{};
    bool reportNow = false;
    // The file exists but was not read whole; it should be kept before anything replaces it.
    bool damaged() const
    {
        return status == LoadStatus::Unreadable || status == LoadStatus::NoMagic ||
               status == LoadStatus::BadMagic || status == LoadStatus::EndedEarly ||
               bytesAfterList > 0;
    }
};

// The longest text a reminder's value may hold in the file. A length beyond it is damage, not a
// reason to allocate: no editor produces such a text, and a damaged length in a large file
// would otherwise read gigabytes into memory.
constexpr qint64 MaxTextBytes = 64 * 1024 * 1024;

// The bytes of a data file holding list, in list order.
QByteArray SerializeAlarms(const TAlarmList &list, const DataFileFormat &format);

// Makes list what ParseAlarms of SerializeAlarms(list, format) gives: each reminder's values as
// the file keeps them (64-character descriptions, whole seconds and days, texts through the code
// page), each keyed by its description, in order, reminders whose descriptions now meet made one,
// and, should one not read back, the list ended before it. Only the reminders marked as changed
// in the list (added or edited since it was read or last settled) are looked at again; the others
// are taken to be as read in this format. False when the list is no longer what was written: it
// lost reminders in becoming what a load gives.
bool settleAlarms(TAlarmList &list, const DataFileFormat &format);

// Whether every value that a load in this format gives comes back the same from a save and a
// load in it (a regional format with a designator that its times cannot be told by would not):
// only then are reminders as read taken to be settled.
bool roundTripsExactly(const DataFileFormat &format);

// Reads a data file's bytes into list: the list is left alone until the magic string has been
// read, then emptied and filled with every reminder read before the end or the first damage.
LoadOutcome ParseAlarms(QByteArrayView bytes, TAlarmList &list, const DataFileFormat &format);

// The same, read from an open file of size bytes in pieces of 64 KiB: memory stays bounded by
// the reminders read, however large the file. A read that fails ends the load as damage does.
// prints, when given, gets ListPrints(list) as it now is, taken as the reminders were read (a
// second walk over a long list costs more than the prints do); nothing when the list was not
// touched.
LoadOutcome ReadAlarms(QIODevice &file, qint64 size, TAlarmList &list, const DataFileFormat &format,
                       ListPrints *prints = nullptr);

} // namespace kestrin
