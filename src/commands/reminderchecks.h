// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"
#include "store/codepage.h"

#include <QString>
#include <functional>
#include <optional>

namespace kestrin {

// The messages of the checks a reminder passes before it is stored, in the editor's words.
namespace EditorMessages {
inline constexpr const char *UntilDate =
    "You need to enter a date that is greater than the alarm's activation date!";
inline constexpr const char *Description = "You need to enter a short description of your alarm!";
inline constexpr const char *PopupText = "You need to enter a text for your alarm!";
inline constexpr const char *SoundFile = "Sound file does not exists! Please select another one.";
inline constexpr const char *ExecFile =
    "File to execute does not exists! Please select another one.";
} // namespace EditorMessages

struct CheckFailure
{
    enum class Kind
    {
        UntilDate,
        Description,
        PopupText,
        SoundFile,
        ExecFile,
        Unencodable,      // a text the data file's code page cannot hold
        DescriptionTaken, // another reminder has the description
    };
    Kind kind;
    QString message; // one line, for the user
};

// Whether the until date is checked: a repeating reminder that ends. The editor asks its Until
// button instead, which is enabled exactly for the repeating frequencies.
bool untilDateApplies(const TAlarmInfo &reminder);

// The checks a reminder passes before the editor closes with OK or a command stores it, in the
// editor's order: the until date (when untilApplies) later than the start, a description, a
// popup text, a sound file and a file to open that exist when named, texts the code page can
// hold, and a description no other reminder has (when descriptionTaken is given). The first that
// fails is returned.
std::optional<CheckFailure>
firstFailedCheck(const TAlarmInfo &reminder, bool untilApplies, CodePage codePage,
                 const std::function<bool(const QString &description)> &descriptionTaken = {});

// The new reminder that Add makes of what was entered: looping means nothing without a sound.
TAlarmInfo newReminderFrom(const TAlarmInfo &entered);

// Edit: writes what was entered over the reminder, by Edit's own rules for three fields (a
// frequency no item stands for stays, DeleteAfterLast goes with Forever unless Once, and
// LoopSound stays when there is no sound).
void applyEdit(TAlarmInfo &reminder, const TAlarmInfo &entered);

} // namespace kestrin
