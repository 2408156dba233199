#pragma once

#include "alarmpresenter.h"
#include "appstate.h"

namespace kestrin {

// The minutes offered by the popup, by position of the chosen entry.
constexpr int RemindAgainChoices = 8;
int RemindAgainMinutes(int position);

// Queues a copy of reminder to be presented again after minutes ticks; its Enabled is set.
// An entry with the same description (case ignored) is replaced.
void QueueRemindAgain(TRemindAgainList &list, const TAlarmInfo &reminder, int minutes);

// Re-arms the entry holding exactly this object; false when it has left the list meanwhile.
bool RearmRemindAgain(TRemindAgainList &list, const TRemindAgain *entry, int minutes);

// The remind-again tick: counts every entry down and presents those that are due; an entry whose
// popup closes without a choice leaves the list.
void RemindAgainTimerTimer(AppState &state, AlarmPresenter &presenter);

} // namespace kestrin
