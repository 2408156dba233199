// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/remindercommands.h"

#include "calendar/icsexchange.h"
#include "calendar/reschedule.h"
#include "calendar/ruletext.h"
#include "calendar/schedule.h"
#include "commands/reminderchecks.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace kestrin {

namespace {

CommandReply refused(CommandStatus status, const QString &message)
{
    return CommandReply::failed(status, message);
}

CommandReply notFound(const QString &description)
{
    return refused(
        CommandStatus::NotFound,
        QStringLiteral("There is no reminder with the description \"%1\".").arg(description));
}

// What the editor's own controls rule out: a description longer than the field, or one with a
// line break or other control character, and a path that depends on where it is read.
std::optional<QString> fieldProblem(const ReminderFields &f)
{
    if (f.description) {
        if (f.description->size() > MaxDescriptionLength)
            return QStringLiteral("A description holds at most %1 characters.")
                .arg(MaxDescriptionLength);
        for (const QChar c : *f.description)
            if (c.category() == QChar::Other_Control)
                return QStringLiteral("A description must be one line of text.");
    }
    const std::pair<const std::optional<QString> &, const char *> paths[] = {
        {f.sound, "sound file"}, {f.open, "file to open"}};
    for (const auto &[path, what] : paths)
        if (path && !path->isEmpty() && QDir::isRelativePath(*path))
            return QStringLiteral("The path of the %1 must be absolute: %2")
                .arg(QLatin1String(what), *path);
    return std::nullopt;
}

// The fields given, written over a reminder.
void applyFields(TAlarmInfo &r, const ReminderFields &f)
{
    if (f.description)
        r.Description = *f.description;
    if (f.time)
        r.AlarmTime = timeToValue(*f.time);
    if (f.date)
        r.StartDate = dateToValue(*f.date);
    if (f.frequency)
        r.Frequency = *f.frequency;
    if (f.until) {
        r.Forever = !f.until->has_value();
        if (*f.until)
            r.UntilDate = dateToValue(**f.until);
    }
    if (f.text)
        r.PopupText = *f.text;
    if (f.sound)
        r.SoundFile = *f.sound;
    if (f.open)
        r.ExecFile = *f.open;
    if (f.loop)
        r.LoopSound = *f.loop;
    if (f.deleteAfterLast)
        r.DeleteAfterLast = *f.deleteAfterLast;
    if (f.enabled)
        r.Enabled = *f.enabled;
}

CommandReply checkFailed(const CheckFailure &failure)
{
    return refused(failure.kind == CheckFailure::Kind::DescriptionTaken
                       ? CommandStatus::DescriptionTaken
                       : CommandStatus::InvalidArgument,
                   failure.message);
}

// Puts the reminder under key back as it was (before: nothing there). Run after a failed save,
// whether or not the reload that follows a save has already done it.
void restore(TAlarmList &list, const QString &key, const std::optional<TAlarmInfo> &before)
{
    const int at = list.Find(key);
    if (!before) {
        if (at >= 0)
            list.Remove(at);
        return;
    }
    if (at >= 0 && *list.at(at) == *before)
        return;
    if (at >= 0)
        list.Remove(at);
    addAlarm(list, std::make_unique<TAlarmInfo>(*before));
}

struct Undo
{
    QString key;
    std::optional<TAlarmInfo> before;
};

template <class Undos> CommandReply commit(CommandTarget &target, const Undos &undo)
{
    const QString error = target.saveChange();
    if (error.isEmpty())
        return {};
    for (const Undo &u : undo)
        restore(target.reminders(), u.key, u.before);
    target.changeUndone();
    return refused(CommandStatus::Failed, error);
}

CommandReply add(const CommandRequest &request, CommandTarget &target, const QDate &today,
                 CodePage codePage)
{
    const ReminderFields &f = request.fields;
    if (const auto problem = fieldProblem(f))
        return refused(CommandStatus::InvalidArgument, *problem);
    if (!f.time)
        return refused(CommandStatus::InvalidArgument,
                       QStringLiteral("A new reminder needs a time of day."));
    // What Add puts into the editor before it is shown: enabled, once, today, no end, and here
    // the description as the popup text.
    TAlarmInfo entered;
    entered.Enabled = true;
    entered.Frequency = FreqOnce;
    entered.Forever = true;
    entered.StartDate = dateToValue(today);
    entered.UntilDate = dateToValue(today);
    entered.Description = f.description.value_or(QString());
    entered.PopupText = f.description.value_or(QString());
    applyFields(entered, f);

    TAlarmList &list = target.reminders();
    if (const auto failed =
            firstFailedCheck(entered, untilDateApplies(entered), codePage,
                             [&list](const QString &d) { return list.Find(d) >= 0; }))
        return checkFailed(*failed);

    const QString key = entered.Description;
    addAlarm(list, std::make_unique<TAlarmInfo>(newReminderFrom(entered)));
    return commit(target, std::initializer_list<Undo>{{key, std::nullopt}});
}

CommandReply edit(const CommandRequest &request, CommandTarget &target, const QDateTime &now,
                  CodePage codePage)
{
    TAlarmList &list = target.reminders();
    const int at = list.Find(request.description);
    if (at < 0)
        return notFound(request.description);
    const ReminderFields &f = request.fields;
    if (const auto problem = fieldProblem(f))
        return refused(CommandStatus::InvalidArgument, *problem);

    const QString oldKey = list.keyAt(at);
    const TAlarmInfo before = *list.at(at);
    TAlarmInfo entered = before;
    applyFields(entered, f);
    if (const auto failed = firstFailedCheck(
            entered, untilDateApplies(entered), codePage, [&list, &oldKey](const QString &d) {
                const int other = list.Find(d);
                return other >= 0 && !list.collator().equal(list.keyAt(other), oldKey);
            }))
        return checkFailed(*failed);

    TAlarmInfo edited = before;
    applyEdit(edited, entered);
    // A rule of its own decides when the reminder falls due; its fields only say the plain kind
    // nearest to it. --repeat replaces the rule with the plain kind it names (its UID and
    // warnings stay); a change of the time or the dates alone would leave the rule saying
    // otherwise, and is refused.
    if (before.schedule && before.schedule->rule()) {
        if (f.frequency) {
            applySchedule(edited, std::nullopt, warningsOf(before), now.toUTC());
        } else if (edited.AlarmTime != before.AlarmTime || edited.StartDate != before.StartDate ||
                   edited.Forever != before.Forever || edited.UntilDate != before.UntilDate) {
            return refused(CommandStatus::InvalidArgument,
                           QStringLiteral("\"%1\" repeats by a rule of its own (%2): its time "
                                          "and dates change with the rule, in the editor's "
                                          "Repeat window, or give --repeat to make it a plain "
                                          "reminder")
                               .arg(QString(before.Description), scheduleInWords(before)));
        }
    }
    // Filed again under its new description, so the list (and the file it is saved to) stays in
    // order without waiting for the reload.
    list.Remove(at);
    const QString newKey = edited.Description;
    addAlarm(list, std::make_unique<TAlarmInfo>(edited));
    return commit(target, std::initializer_list<Undo>{{newKey, std::nullopt}, {oldKey, before}});
}

CommandReply remove(const CommandRequest &request, CommandTarget &target)
{
    TAlarmList &list = target.reminders();
    const int at = list.Find(request.description);
    if (at < 0)
        return notFound(request.description);
    const QString key = list.keyAt(at);
    const TAlarmInfo before = *list.at(at);
    list.Remove(at);
    return commit(target, std::initializer_list<Undo>{{key, before}});
}

CommandReply importFile(const CommandRequest &request, CommandTarget &target, const QDateTime &now,
                        CodePage codePage)
{
    TAlarmList &list = target.reminders();
    EventReadOptions options;
    options.codePage = codePage;
    options.nowUtc = now.toUTC();
    options.keepFilesToOpen = request.takeFilesToOpen;
    ImportResult result = importCalendar(request.calendar, list, LocalZone(), options);
    if (!result.error.isEmpty())
        return refused(CommandStatus::InvalidArgument, result.error);
    CommandReply reply;
    reply.report = result.lines();
    // A file to open left out is a part of the file not taken.
    reply.leftOut = result.leftOut() || !result.filesToOpen.isEmpty();
    std::vector<Undo> undo;
    undo.reserve(result.reminders.size());
    for (std::unique_ptr<TAlarmInfo> &alarm : result.reminders) {
        undo.push_back({alarm->Description, std::nullopt});
        addAlarm(list, std::move(alarm));
    }
    reply.imported = int(undo.size());
    if (!undo.empty()) {
        const CommandReply saved = commit(target, undo);
        if (!saved.ok())
            return saved;
    }
    return reply;
}

} // namespace

CommandReply replaceReminders(std::vector<ReminderReplacement> changes, CommandTarget &target,
                              QStringList &notMade)
{
    TAlarmList &list = target.reminders();
    std::vector<Undo> undo;
    // Out first: what goes, and the old versions of what changes.
    std::vector<std::optional<TAlarmInfo>> taken(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        ReminderReplacement &c = changes[i];
        if (c.key.isEmpty())
            continue;
        const int at = list.Find(c.key);
        if (at < 0) {
            notMade << c.tag;
            c.after.reset();
            continue;
        }
        taken[i] = *list.at(at);
        undo.push_back({list.keyAt(at), taken[i]});
        list.Remove(at);
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        ReminderReplacement &c = changes[i];
        if (!c.after)
            continue;
        if (list.Find(c.after->Description) >= 0) {
            // Taken here meanwhile: the old version stays, and the caller meets it again.
            notMade << c.tag;
            if (taken[i])
                addAlarm(list, std::make_unique<TAlarmInfo>(*taken[i]));
            continue;
        }
        undo.push_back({c.after->Description, std::nullopt});
        addAlarm(list, std::move(c.after));
    }
    if (undo.empty())
        return {};
    // Undone in the reverse order: the additions out, then what was there back.
    std::reverse(undo.begin(), undo.end());
    return commit(target, undo);
}

CommandReply runCommand(const CommandRequest &request, CommandTarget &target, const QDateTime &now,
                        CodePage codePage)
{
    switch (request.kind) {
    case CommandKind::Add:
        return add(request, target, now.date(), codePage);
    case CommandKind::Edit:
        if (request.fields.isEmpty())
            return refused(CommandStatus::InvalidArgument,
                           QStringLiteral("An edit needs at least one change."));
        return edit(request, target, now, codePage);
    case CommandKind::Remove:
        return remove(request, target);
    case CommandKind::List: {
        CommandReply reply;
        const TAlarmList &list = target.reminders();
        reply.reminders.reserve(size_t(list.Count()));
        for (int i = 0; i < list.Count(); ++i)
            reply.reminders.push_back(*list.at(i));
        return reply;
    }
    case CommandKind::Show:
        if (target.show())
            return {};
        return refused(CommandStatus::Failed, QStringLiteral("There is no window to show."));
    case CommandKind::Import:
        return importFile(request, target, now, codePage);
    case CommandKind::Export: {
        CommandReply reply;
        reply.calendar = exportCalendar(target.reminders(), now.toUTC());
        return reply;
    }
    case CommandKind::Sync:
        // Waited for by whoever runs it: a sync is no change of the list made here.
        return refused(CommandStatus::Failed, QStringLiteral("There is no sync to run here."));
    }
    return refused(CommandStatus::InvalidArgument, QStringLiteral("Unknown command."));
}

} // namespace kestrin
