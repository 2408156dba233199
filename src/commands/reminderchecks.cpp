// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/reminderchecks.h"

#include <QFileInfo>

namespace kestrin {

namespace {

// The distinct characters of text that the code page cannot hold, in the order they appear.
QString unencodableCharacters(const QString &text, CodePage cp)
{
    QString found;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype rel = firstUnencodable(text.mid(from), cp);
        if (rel < 0)
            break;
        const qsizetype at = from + rel;
        const qsizetype len = (text.at(at).isHighSurrogate() && at + 1 < text.size()) ? 2 : 1;
        const QString ch = text.mid(at, len);
        if (!found.contains(ch))
            found += ch;
        from = at + len;
    }
    return found;
}

CheckFailure failure(CheckFailure::Kind kind, const char *message)
{
    return {kind, QString::fromLatin1(message)};
}

} // namespace

bool untilDateApplies(const TAlarmInfo &reminder)
{
    return reminder.Frequency != FreqOnce && !reminder.Forever;
}

std::optional<CheckFailure>
firstFailedCheck(const TAlarmInfo &r, bool untilApplies, CodePage codePage,
                 const std::function<bool(const QString &description)> &descriptionTaken)
{
    using Kind = CheckFailure::Kind;
    if (untilApplies && !(valueToDate(r.UntilDate) > valueToDate(r.StartDate)))
        return failure(Kind::UntilDate, EditorMessages::UntilDate);
    if (r.Description.isEmpty())
        return failure(Kind::Description, EditorMessages::Description);
    if (r.PopupText.isEmpty())
        return failure(Kind::PopupText, EditorMessages::PopupText);
    // A folder is not a file to play or open.
    if (!r.SoundFile.isEmpty() && !QFileInfo(r.SoundFile).isFile())
        return failure(Kind::SoundFile, EditorMessages::SoundFile);
    if (!r.ExecFile.isEmpty() && !QFileInfo(r.ExecFile).isFile())
        return failure(Kind::ExecFile, EditorMessages::ExecFile);

    // The data file keeps single-byte text; a character it cannot hold would turn into '?'.
    const std::pair<const char *, QString> texts[] = {
        {"description", r.Description.text()},
        {"popup text", r.PopupText},
        {"sound file's path", r.SoundFile},
        {"path of the file to execute", r.ExecFile},
    };
    for (const auto &[field, text] : texts) {
        const QString chars = unencodableCharacters(text, codePage);
        if (!chars.isEmpty())
            return CheckFailure{Kind::Unencodable,
                                QStringLiteral("The %1 contains characters that cannot be stored: "
                                               "%2. Please change it.")
                                    .arg(QLatin1String(field), chars)};
    }

    if (descriptionTaken && descriptionTaken(r.Description))
        return CheckFailure{Kind::DescriptionTaken,
                            QStringLiteral("A reminder with the description \"%1\" already exists. "
                                           "Please choose another description.")
                                .arg(r.Description.text())};
    return std::nullopt;
}

TAlarmInfo newReminderFrom(const TAlarmInfo &entered)
{
    TAlarmInfo alarm = entered;
    if (alarm.SoundFile.isEmpty())
        alarm.LoopSound = false;
    return alarm;
}

void applyEdit(TAlarmInfo &alarm, const TAlarmInfo &entered)
{
    const TAlarmInfo before = alarm;
    alarm = entered;
    // No item selected: the stored code was not one the list offers; the user chose none other.
    if (!isValidFrequency(entered.Frequency))
        alarm.Frequency = before.Frequency;
    if (alarm.Forever)
        alarm.DeleteAfterLast = alarm.Frequency == FreqOnce && entered.DeleteAfterLast;
    if (alarm.SoundFile.isEmpty())
        alarm.LoopSound = before.LoopSound; // the box means nothing without a sound
}

} // namespace kestrin
