#pragma once

#include "alarmlist.h"
#include "codepage.h"
#include "regionalsettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kestrin {

// What the data file's texts depend on: the regional formats and code page at the time of
// reading or writing, and the current year (for dates whose year is missing or short).
struct DataFileFormat
{
    RegionalSettings regional = RegionalSettings::defaults();
    CodePage codePage = CodePage::Cp1252;
    int currentYear = 2000;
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
    // The file exists but was not read whole; it should be kept before anything replaces it.
    bool damaged() const
    {
        return status == LoadStatus::Unreadable || status == LoadStatus::NoMagic ||
               status == LoadStatus::BadMagic || status == LoadStatus::EndedEarly;
    }
};

// The bytes of a data file holding list, in list order.
QByteArray SerializeAlarms(const TAlarmList &list, const DataFileFormat &format);

// Reads a data file's bytes into list: the list is left alone until the magic string has been
// read, then emptied and filled with every reminder read before the end or the first damage.
LoadOutcome ParseAlarms(QByteArrayView bytes, TAlarmList &list, const DataFileFormat &format);

} // namespace kestrin
