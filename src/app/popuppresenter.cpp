// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/popuppresenter.h"

#include "desktop/notifier.h"
#include "desktop/shell.h"
#include "desktop/soundplayer.h"
#include "dialogs/alarm_ev.h"
#include "widgets/quietwindow.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace kestrin {

namespace {

constexpr const char *RemindAgainKey = "remind-again";
constexpr const char *DismissKey = "dismiss";

bool namesExistingFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// Stops a looped sound when the presentation ends, also when filling the popup fails.
class LoopStopper
{
public:
    LoopStopper(SoundPlayer &sound, bool loop) : m_sound(sound), m_loop(loop) {}
    ~LoopStopper()
    {
        if (m_loop)
            m_sound.stop();
    }
    LoopStopper(const LoopStopper &) = delete;
    LoopStopper &operator=(const LoopStopper &) = delete;

private:
    SoundPlayer &m_sound;
    bool m_loop;
};

// The desktop's notification of an open popup: choosing it brings the popup to the front, its
// buttons (where the service shows buttons) close the popup with a remind-again in five minutes
// or without one, and it goes when the popup closes, so none are left behind.
class PopupNotice
{
public:
    static constexpr int ButtonMinutes = 5;

    PopupNotice(Notifier *notifier, TfrmAlarmEvent &popup, const TAlarmInfo &r)
        : m_notifier(notifier)
    {
        if (!m_notifier)
            return;
        m_id = m_notifier->notifyWithActions(
            QStringLiteral("Alarm: ") + r.Description.text(), r.PopupText,
            {{RemindAgainKey, QStringLiteral("Remind me in %1 minutes").arg(ButtonMinutes)},
             {DismissKey, QStringLiteral("Dismiss")}});
        // The popup as context: once it has gone, a late click reaches nothing.
        QObject::connect(m_notifier, &Notifier::activated, &popup,
                         [id = m_id, popup = &popup](Notifier::Id which) {
                             if (which != id || !id)
                                 return;
                             popup->inputGuard()->release(); // the user asked for it
                             bringToFront(popup);
                         });
        QObject::connect(m_notifier, &Notifier::actionInvoked, &popup,
                         [id = m_id, popup = &popup](Notifier::Id which, const QString &key) {
                             if (which != id || !id)
                                 return;
                             if (key == QLatin1String(RemindAgainKey))
                                 popup->remindAgainIn(ButtonMinutes);
                             else if (key == QLatin1String(DismissKey))
                                 popup->dismiss();
                         });
    }
    ~PopupNotice()
    {
        if (m_notifier)
            m_notifier->withdraw(m_id);
    }
    PopupNotice(const PopupNotice &) = delete;
    PopupNotice &operator=(const PopupNotice &) = delete;

private:
    Notifier *m_notifier;
    Notifier::Id m_id = 0;
};

// Counts a popup as open for as long as its presentation lasts.
struct OpenCount
{
    explicit OpenCount(int &open) : open(open) { ++open; }
    ~OpenCount() { --open; }
    OpenCount(const OpenCount &) = delete;
    OpenCount &operator=(const OpenCount &) = delete;
    int &open;
};

} // namespace

PopupPresenter::PopupPresenter(AppState &state, SoundPlayer &sound, Shell &shell, QWidget *owner,
                               const RegionalSettings &regional, Notifier *notifier)
    : m_state(state), m_sound(sound), m_shell(shell), m_owner(owner), m_regional(regional),
      m_notifier(notifier)
{
}

namespace {

// Sound, file, then the popup until it closes. prepare sets which entry the popup shows.
template <class Prepare>
int present(AppState &state, SoundPlayer &sound, Shell &shell, Notifier *notifier, QWidget *owner,
            const RegionalSettings &regional, const TAlarmInfo &r, bool allowAgain, Prepare prepare)
{
    LoopStopper stopper(sound, r.LoopSound);

    if (namesExistingFile(r.SoundFile))
        sound.playFile(r.SoundFile, r.LoopSound);
    else
        sound.playAlert();

    if (namesExistingFile(r.ExecFile))
        shell.open(r.ExecFile);

    QPointer<TfrmAlarmEvent> popup = new TfrmAlarmEvent(state, owner);
    struct Release
    {
        QPointer<TfrmAlarmEvent> &popup;
        ~Release() { delete popup.data(); }
    } release{popup};

    popup->setAllowAgain(allowAgain);
    prepare(*popup);
    popup->fill(r, regional);
    // Preview (no remind-again) is the user's own request: it comes up with the keyboard.
    if (!allowAgain) {
        prepareOrdinaryWindow(popup);
        popup->inputGuard()->release();
    }
    const PopupNotice notice(allowAgain ? notifier : nullptr, *popup, r);
    const int result = popup->exec();
    return result;
}

} // namespace

void PopupPresenter::ShowAlarm(int index, bool allowAgain)
{
    const OpenCount open(m_open);
    // A copy: the popup's event loop may reload the list and release the reminder shown.
    const TAlarmInfo shown = *m_state.alarms.at(index);
    present(m_state, m_sound, m_shell, m_notifier, m_owner, m_regional, shown, allowAgain,
            [&](TfrmAlarmEvent &popup) { popup.setReminder(index, shown); });
    afterPopup();
}

bool PopupPresenter::ShowRemindAgain(int index, bool allowAgain)
{
    const OpenCount open(m_open);
    const TRemindAgain *entry = m_state.remindAgain.at(index);
    const TAlarmInfo shown = *entry->Reminder;
    const int result =
        present(m_state, m_sound, m_shell, m_notifier, m_owner, m_regional, shown, allowAgain,
                [&](TfrmAlarmEvent &popup) { popup.setRemindAgain(index, entry); });
    afterPopup();
    return result == QDialog::Accepted;
}

void PopupPresenter::showCopy(const TAlarmInfo &copy)
{
    const OpenCount open(m_open);
    // Remind-again takes the reminder by description, and the copy when it has left the list.
    const int index = std::max(0, m_state.alarms.Find(copy.Description));
    present(m_state, m_sound, m_shell, m_notifier, m_owner, m_regional, copy, true,
            [&](TfrmAlarmEvent &popup) { popup.setReminder(index, copy); });
    afterPopup();
}

} // namespace kestrin
