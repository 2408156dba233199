#include "presenter.h"

#include "alarm_ev.h"
#include "shell.h"
#include "soundplayer.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace kestrin {

namespace {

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
                               const RegionalSettings &regional)
    : m_state(state), m_sound(sound), m_shell(shell), m_owner(owner), m_regional(regional)
{
}

namespace {

// Sound, file, then the popup until it closes. prepare sets which entry the popup shows.
template <class Prepare>
int present(AppState &state, SoundPlayer &sound, Shell &shell, QWidget *owner,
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
    const int result = popup->exec();
    return result;
}

} // namespace

void PopupPresenter::ShowAlarm(int index, bool allowAgain)
{
    const OpenCount open(m_open);
    // A copy: the popup's event loop may reload the list and release the reminder shown.
    const TAlarmInfo shown = *m_state.alarms.at(index);
    present(m_state, m_sound, m_shell, m_owner, m_regional, shown, allowAgain,
            [&](TfrmAlarmEvent &popup) { popup.setReminder(index, shown); });
}

bool PopupPresenter::ShowRemindAgain(int index, bool allowAgain)
{
    const OpenCount open(m_open);
    const TRemindAgain *entry = m_state.remindAgain.at(index);
    const TAlarmInfo shown = *entry->Reminder;
    const int result = present(m_state, m_sound, m_shell, m_owner, m_regional, shown, allowAgain,
                               [&](TfrmAlarmEvent &popup) { popup.setRemindAgain(index, entry); });
    return result == QDialog::Accepted;
}

void PopupPresenter::ShowCopy(const TAlarmInfo &copy)
{
    const OpenCount open(m_open);
    // Remind-again takes the reminder by description, and the copy when it has left the list.
    const int index = std::max(0, m_state.alarms.Find(copy.Description));
    present(m_state, m_sound, m_shell, m_owner, m_regional, copy, true,
            [&](TfrmAlarmEvent &popup) { popup.setReminder(index, copy); });
}

} // namespace kestrin
