// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/popuppresenter.h"

#include "calendar/schedule.h"
#include "desktop/notifier.h"
#include "desktop/shell.h"
#include "desktop/soundplayer.h"
#include "dialogs/alarm_ev.h"
#include "platform/clock.h"
#include "widgets/quietwindow.h"

#include <QApplication>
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
        // The popup's caption says how long until the reminder for a warning; a warning offers
        // to be put off only where that comes before the reminder itself.
        QList<NotifierAction> actions;
        if (popup.canPutOff(ButtonMinutes))
            actions << NotifierAction{RemindAgainKey,
                                      QStringLiteral("Remind me in %1 minutes").arg(ButtonMinutes)};
        actions << NotifierAction{DismissKey, QStringLiteral("Dismiss")};
        m_id = m_notifier->notifyWithActions(popup.windowTitle(), r.PopupText, actions);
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
                               const RegionalSettings &regional, Notifier *notifier,
                               const Clock *clock)
    : m_state(state), m_sound(sound), m_shell(shell), m_owner(owner), m_regional(regional),
      m_notifier(notifier), m_clock(clock)
{
}

QDateTime PopupPresenter::now() const
{
    return m_clock ? m_clock->now() : QDateTime::currentDateTime();
}

namespace {

// Sound, file, then the popup until it closes. prepare sets which entry the popup shows. A
// warning (warningOf valid) plays the alert sound alone and opens nothing.
// What present() gives for a popup closed because it was closed on another machine.
constexpr int Withdrawn = -2;
const char *const ShownAtProperty = "kestrinShownAt";
const char *const WithdrawnProperty = "kestrinWithdrawn";

template <class Prepare>
int present(AppState &state, SoundPlayer &sound, Shell &shell, Notifier *notifier, QWidget *owner,
            const RegionalSettings &regional, const TAlarmInfo &r, bool allowAgain, Prepare prepare,
            const QDateTime &warningOf = {}, const QDateTime &shownAt = {})
{
    const bool warning = warningOf.isValid();
    LoopStopper stopper(sound, r.LoopSound && !warning);

    if (!warning && namesExistingFile(r.SoundFile))
        sound.playFile(r.SoundFile, r.LoopSound);
    else
        sound.playAlert();

    if (!warning && namesExistingFile(r.ExecFile))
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
    popup->setProperty(ShownAtProperty, shownAt.toUTC());
    const PopupNotice notice(allowAgain ? notifier : nullptr, *popup, r);
    const int result = popup->exec();
    if (popup && popup->property(WithdrawnProperty).toBool())
        return Withdrawn;
    return result;
}

} // namespace

namespace {

// Whole minutes until occurrence, counted up: a warning 14 minutes 20 seconds ahead is "in 15".
int minutesUntil(const QDateTime &now, const QDateTime &occurrence)
{
    const qint64 secs = now.secsTo(occurrence);
    return secs <= 0 ? 0 : int((secs + 59) / 60);
}

} // namespace

void PopupPresenter::ShowWarning(int index, int minutesBefore, const QDateTime &occurrence)
{
    const OpenCount open(m_open);
    const TAlarmInfo shown = *m_state.alarms.at(index);
    present(
        m_state, m_sound, m_shell, m_notifier, m_owner, m_regional, shown, true,
        [&](TfrmAlarmEvent &popup) {
            popup.setReminder(index, shown);
            popup.setWarning(minutesBefore, occurrence, [this] { return now(); });
        },
        occurrence);
    afterPopup();
}

void PopupPresenter::ShowAlarm(int index, bool allowAgain)
{
    const OpenCount open(m_open);
    // A copy: the popup's event loop may reload the list and release the reminder shown.
    const TAlarmInfo shown = *m_state.alarms.at(index);
    const int result = present(
        m_state, m_sound, m_shell, m_notifier, m_owner, m_regional, shown, allowAgain,
        [&](TfrmAlarmEvent &popup) { popup.setReminder(index, shown); }, {}, now());
    afterPopup();
    // Preview (no remind-again) is no occurrence.
    if (allowAgain && result == QDialog::Rejected && m_dismissed)
        m_dismissed(shown);
}

int PopupPresenter::withdraw(const QString &uid, const QDateTime &atUtc)
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *popup = qobject_cast<TfrmAlarmEvent *>(w);
        if (!popup || !popup->isVisible() || popup->isWarning())
            continue;
        const TAlarmInfo &r = popup->shownReminder();
        const QDateTime shownAt = popup->property(ShownAtProperty).toDateTime();
        if (!r.schedule || r.schedule->uid() != uid || !shownAt.isValid() || shownAt > atUtc)
            continue;
        popup->setProperty(WithdrawnProperty, true);
        popup->dismiss();
        ++n;
    }
    return n;
}

bool PopupPresenter::ShowRemindAgain(int index, bool allowAgain)
{
    const OpenCount open(m_open);
    const TRemindAgain *entry = m_state.remindAgain.at(index);
    const TAlarmInfo shown = *entry->Reminder;
    const QDateTime warningOf = entry->WarningOf;
    const int result = present(
        m_state, m_sound, m_shell, m_notifier, m_owner, m_regional, shown, allowAgain,
        [&](TfrmAlarmEvent &popup) {
            popup.setRemindAgain(index, entry);
            if (warningOf.isValid())
                popup.setWarning(minutesUntil(now(), warningOf), warningOf,
                                 [this] { return now(); });
        },
        warningOf, now());
    afterPopup();
    if (allowAgain && result == QDialog::Rejected && !warningOf.isValid() && m_dismissed)
        m_dismissed(shown);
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
