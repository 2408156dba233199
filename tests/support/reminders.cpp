// SPDX-License-Identifier: GPL-3.0-or-later
#include "reminders.h"

#include "store/codepage.h"
#include "store/datetimevalue.h"

namespace kestrin::test {

// Builds reminders for tests from a short list of fields. Times and dates are converted to stored
// values only when valid, so a null one keeps the default of TAlarmInfo. The other makers go
// through this function, and so share its defaults.
TAlarmInfo makeReminder(const ReminderFields &fields)
{
    TAlarmInfo a;
    a.Description = fields.description;
    if (fields.at.isValid())
        a.AlarmTime = timeToValue(fields.at);
    if (fields.start.isValid())
        a.StartDate = dateToValue(fields.start);
    a.Frequency = fields.frequency;
    a.Forever = fields.noEndDate;
    if (fields.until.isValid())
        a.UntilDate = dateToValue(fields.until);
    a.DeleteAfterLast = fields.deleteAfterLast;
    // Only an unset text gets the default; one set to an empty string stays empty.
    a.PopupText = fields.popupText.value_or(QStringLiteral("text of ") + fields.description);
    a.Enabled = fields.enabled;
    return a;
}

std::unique_ptr<TAlarmInfo> newReminder(const ReminderFields &fields)
{
    return std::make_unique<TAlarmInfo>(makeReminder(fields));
}

std::unique_ptr<TAlarmInfo> dailyAtNine(const QString &description, bool enabled)
{
    // Designated initialisers must keep the order in which ReminderFields declares its members.
    return newReminder({.description = description,
                        .at = QTime(9, 0),
                        .start = QDate(2001, 3, 20),
                        .frequency = FreqDaily,
                        .enabled = enabled,
                        .popupText = QStringLiteral("Text of ") + description});
}

DataFileFormat pinnedFormat()
{
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(pinnedLocale());
    format.codePage = codePageForLocale(pinnedLocale());
    // A fixed year keeps results independent of the day the tests run.
    format.currentYear = 2001;
    return format;
}

} // namespace kestrin::test
