// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarmlist.h"
#include "store/datafile.h"

#include <QLocale>

namespace kestrin::test {

// The data file's texts with the default regional settings in code page 1252, in 2001.
inline DataFileFormat plainFormat()
{
    DataFileFormat f;
    f.regional = RegionalSettings::defaults();
    f.codePage = CodePage::Cp1252;
    f.currentYear = 2001;
    return f;
}

// An empty reminder list keyed in US English.
inline TAlarmList englishList()
{
    return TAlarmList(KeyCollator(QLocale(QLocale::English, QLocale::UnitedStates)));
}

} // namespace kestrin::test
