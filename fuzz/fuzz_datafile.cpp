// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the data file reader on any bytes. Besides finding crashes, leaks, hangs and
// undefined behaviour, it checks that whatever loads whole is written back in a form that loads
// to the same list: the next save must never lose what the last load read.

#include "store/datafile.h"

#include <QBuffer>
#include <QLocale>
#include <cstdint>
#include <cstdlib>

using namespace kestrin;

namespace {

// Two regional settings so that both clocks, designators before the time and another date
// separator are read: the 24-hour defaults, and a 12-hour clock with "." between date parts.
DataFileFormat format(int which)
{
    DataFileFormat f;
    f.regional = RegionalSettings::defaults();
    f.codePage = CodePage::Cp1252;
    f.currentYear = 2026;
    if (which == 1) {
        f.regional.dateSeparator = QLatin1Char('.');
        f.regional.twelveHour = true;
        f.regional.hourLeadingZero = false;
        f.regional.designatorBeforeTime = true;
        f.regional.amDesignator = QStringLiteral("vorm.");
        f.regional.pmDesignator = QStringLiteral("nachm.");
        f.codePage = CodePage::Cp1251;
    }
    return f;
}

const KeyCollator &collator()
{
    static const KeyCollator c(QLocale(QLocale::English, QLocale::UnitedStates));
    return c;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (int which = 0; which < 2; ++which) {
        const DataFileFormat f = format(which);
        TAlarmList list(collator());
        const LoadOutcome outcome = ParseAlarms(bytes, list, f);
        // The file's reader, which reads in pieces, reads the same.
        QBuffer file;
        file.setData(bytes.data(), bytes.size());
        file.open(QIODevice::ReadOnly);
        TAlarmList fromFile(collator());
        const LoadOutcome read = ReadAlarms(file, bytes.size(), fromFile, f);
        check(read.status == outcome.status && read.detail == outcome.detail &&
              read.bytesAfterList == outcome.bytesAfterList && fromFile.Count() == list.Count());
        if (outcome.status != LoadStatus::Loaded)
            continue;
        const QByteArray written = SerializeAlarms(list, f);
        TAlarmList back(collator());
        check(ParseAlarms(written, back, f).status == LoadStatus::Loaded);
        check(back.Count() == list.Count());
        for (int i = 0; i < list.Count(); ++i)
            check(*back.at(i) == *list.at(i));
        check(SerializeAlarms(back, f) == written);
    }
    return 0;
}
