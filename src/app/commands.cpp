// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands.h"

#include "commands/reminderchecks.h"
#include "desktop/prompter.h"
#include "dialogs/alarm.h"
#include "platform/clock.h"
#include "store/listmerge.h"

#include <QPointer>
#include <memory>

namespace kestrin {

namespace {

// The editor lives for one command. Its owner may go away while it is open (the program is
// closing), taking the editor with it; exec() reports that as "not OK".
class EditorSession
{
public:
    EditorSession(Prompter &prompter, QWidget *owner, CodePage codePage)
        : m_editor(new TfrmAlarm(prompter, owner)), m_alive(m_editor)
    {
        m_editor->setCodePage(codePage);
    }
    ~EditorSession() { delete m_alive.data(); }
    EditorSession(const EditorSession &) = delete;
    EditorSession &operator=(const EditorSession &) = delete;

    TfrmAlarm &operator*() const { return *m_editor; }
    TfrmAlarm *operator->() const { return m_editor; }

    bool accepted()
    {
        const int result = m_editor->exec();
        return m_alive && result == QDialog::Accepted;
    }

private:
    TfrmAlarm *m_editor;
    QPointer<TfrmAlarm> m_alive;
};

QTime wholeSeconds(const QTime &t)
{
    return QTime(t.hour(), t.minute(), t.second());
}

} // namespace

ReminderCommands::ReminderCommands(AppState &state, const Clock &clock, Prompter &prompter,
                                   AlarmPresenter &presenter, ListChanges &changes, QWidget *owner,
                                   CodePage codePage, std::function<int()> selectedRow)
    : m_state(state), m_clock(clock), m_prompter(prompter), m_presenter(presenter),
      m_changes(changes), m_owner(owner), m_codePage(codePage),
      m_selectedRow(std::move(selectedRow))
{
}

int ReminderCommands::selectedPosition() const
{
    const int row = m_selectedRow ? m_selectedRow() : -1;
    return (row >= 0 && row < m_state.alarms.Count()) ? row : -1;
}

void ReminderCommands::add()
{
    EditorSession editor(m_prompter, m_owner, m_codePage);
    const QDateTime now = m_clock.now();
    // The editor's own new reminder, enabled, once, today and now.
    TAlarmInfo fresh = editor->reminder();
    fresh.Enabled = true;
    fresh.Frequency = FreqOnce;
    fresh.StartDate = dateToValue(now.date());
    fresh.AlarmTime = timeToValue(wholeSeconds(now.time()));
    fresh.UntilDate = dateToValue(now.date());
    editor->setReminder(fresh);
    // The list keeps one reminder per description: adding one that is taken would replace the
    // other, its time, dates and files gone without a word. Asked at OK, of the list as it is then.
    TAlarmList &list = m_state.alarms;
    editor->setDescriptionTaken(
        [&list](const QString &description) { return list.Find(description) >= 0; });
    if (!editor.accepted())
        return;

    auto alarm = std::make_unique<TAlarmInfo>(newReminderFrom(editor->reminder()));

    // The editor refused a taken description at OK, and closed at once after the check.
    addAlarm(list, std::move(alarm));
    m_changes.saveAndRefresh();
}

void ReminderCommands::edit()
{
    const int p = selectedPosition();
    if (p < 0)
        return;
    TAlarmList &list = m_state.alarms;
    // The key finds the reminder again after the editor: a tick while it is open may delete
    // reminders and reload the list, which moves them and replaces every object.
    const QString key = list.keyAt(p);

    const quint64 opened = alarmPrint(*list.at(p));

    EditorSession editor(m_prompter, m_owner, m_codePage);
    editor->setReminder(*list.at(p));
    // Renaming onto another reminder's description would make the reload keep only one of them.
    editor->setDescriptionTaken([&list, key](const QString &description) {
        const int at = list.Find(description);
        return at >= 0 && !list.collator().equal(list.keyAt(at), key);
    });
    if (!editor.accepted())
        return;

    const int now = list.Find(key);
    if (now < 0)
        return; // deleted while the editor was open
    // Another program changed it meanwhile: the user's edit of what they saw wins.
    if (alarmPrint(*list.at(now)) != opened)
        m_changes.keepOtherVersion(*list.at(now));
    applyEdit(*list.edit(now), editor->reminder());
    m_changes.saveAndRefresh();
}

void ReminderCommands::remove()
{
    const int p = selectedPosition();
    if (p < 0)
        return;
    TAlarmList &list = m_state.alarms;
    const QString key = list.keyAt(p);
    const quint64 asked = alarmPrint(*list.at(p));
    if (m_state.DeleteWarn) {
        const QString text = QStringLiteral("Are you sure you want to delete alarm: ") +
                             QStringLiteral("\r\n") + QLatin1Char('"') +
                             list.at(p)->Description.text() + QLatin1Char('"');
        if (m_prompter.warningYesNo(m_owner, text) != Prompter::Answer::Yes)
            return;
    }
    // The box let ticks run: remove the reminder that was asked about, wherever it is now.
    const int now = list.Find(key);
    if (now < 0)
        return;
    if (alarmPrint(*list.at(now)) != asked)
        m_changes.keepOtherVersion(*list.at(now));
    list.Remove(now);
    m_changes.saveAndRefresh();
}

void ReminderCommands::preview()
{
    const int p = selectedPosition();
    if (p < 0)
        return;
    m_presenter.ShowAlarm(p, false);
}

} // namespace kestrin
