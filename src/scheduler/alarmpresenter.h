#pragma once

namespace kestrin {

// Presents reminders: sound, file, then a modal popup. Both calls return when the popup has
// closed; while it is open the event loop runs, so nested ticks may change either list.
class AlarmPresenter
{
public:
    virtual ~AlarmPresenter() = default;
    // Presents the reminder at index of the reminder list.
    virtual void ShowAlarm(int index, bool allowAgain) = 0;
    // Presents the copy held by the remind-again entry at index. True when the popup was closed
    // with a number of minutes chosen (the entry has then been re-armed).
    virtual bool ShowRemindAgain(int index, bool allowAgain) = 0;
};

// What follows every change to the reminder list: save it, then rebuild the list view from the
// file (which reloads the list).
class ListChanges
{
public:
    virtual ~ListChanges() = default;
    virtual void SaveAndRefresh() = 0;
};

} // namespace kestrin
