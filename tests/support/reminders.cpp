#include "reminders.h"

#include "store/datetimevalue.h"

namespace kestrin::test {

TAlarmInfo makeReminder(const ReminderSpec &spec)
{
    TAlarmInfo a;
    a.Description = spec.description;
    if (spec.at.isValid())
        a.AlarmTime = timeToValue(spec.at);
    if (spec.start.isValid())
        a.StartDate = dateToValue(spec.start);
    a.Frequency = spec.frequency;
    a.Forever = spec.noEndDate;
    if (spec.until.isValid())
        a.UntilDate = dateToValue(spec.until);
    a.DeleteAfterLast = spec.deleteAfterLast;
    a.PopupText = spec.popupText.value_or(QStringLiteral("text of ") + spec.description);
    a.Enabled = spec.enabled;
    return a;
}

std::unique_ptr<TAlarmInfo> newReminder(const ReminderSpec &spec)
{
    return std::make_unique<TAlarmInfo>(makeReminder(spec));
}

} // namespace kestrin::test
