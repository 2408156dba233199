// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/savemessage.h"
#include "app/services.h"
#include "calendar/duetracker.h"
#include "calendar/sidefile.h"
#include "scheduler/alarmpresenter.h"
#include "scheduler/missedreminders.h"
#include "store/appstate.h"
#include "store/regionalsettings.h"
#include "store/remindagainfile.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <optional>

class QFrame;
class QKeyEvent;
class QLabel;

namespace kestrin::sync {
struct SyncOutcome;
}

namespace kestrin {

class AlarmListModel;
class SyncController;
class AlarmListView;
class DataFileWatcher;
class MainMenus;
class MinuteTimer;
class MissedWindow;
class ReminderCommands;
class TAOLButton;
class TOverButton;
class TfrmOptions;
class TfrmSyncConflicts;
class Shell;
class TrayIcon;

// The five lines of the failure dialog around the failure's own message.
QString FailureMessage(const QString &what);

// The main window: the list of reminders, the commands on them, the tray icon and the two
// one-minute timers. Its construction runs start-up; closing it runs the close steps.
class TfrmMain final : public QMainWindow, public ListChanges, public MissedList
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 571;
    static constexpr int ClientHeight = 301;
    // How far LastCheck may lag behind while nothing falls due: an end without the close steps
    // (a crash, SIGKILL) lists again at most the reminders of these last minutes.
    static constexpr int ProgressMinutes = 5;

    explicit TfrmMain(Services &services, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Start-up found another instance running, or the failure dialog was answered No: the
    // program ends now, without showing the window.
    bool endRequested() const { return m_endRequested; }
    int exitCode() const { return m_exitCode; }
    // The close steps have run: the lists are released and nothing is saved any more.
    bool isClosed() const { return m_closed; }

    // The options dialog that lives as long as the window; made by the program entry.
    void createOptionsDialog();
    TfrmOptions *optionsDialog() const;

    void RefreshListView();
    void saveAndRefresh() override;
    void keepOtherVersion(const TAlarmInfo &other) override;
    // Takes in what another program changed in the data file since Kestrin last read or wrote
    // it, merged with the list's own unsaved changes, and saves where the list keeps any.
    void takeOutsideChanges();

    // A change asked for from outside the window (a command): saved as every change is, and
    // the rows follow the list at once; a failed save is told to whoever asked, not in a box.
    // Empty when it was saved. The list is read back from the file (RefreshListView) by
    // finishRequestedChange, once the answer has gone: it waits for the save, not the re-read.
    QString saveRequestedChange();
    void finishRequestedChange();

    // The sync with a calendar server; null until start-up has found the data folder.
    SyncController *syncController() const { return m_sync; }
    // What a sync brought, after its changes were saved: popups of occurrences closed elsewhere
    // withdrawn, files to open that arrived asked about before they are opened.
    void syncApplied(const sync::SyncOutcome &outcome, const QStringList &filesToOpen);
    // A sync asked for from outside (--sync); done with its result, empty when it worked.
    void runSync(std::function<void(const QString &error)> done);
    // "Not synced since ..." in the tray's tip and the status bar; empty while syncs work.
    void setSyncNotice(const QString &notice);
    // The rows again after the list was changed in memory only (a change taken back).
    void showListAsItIs();
    // Copy every row's check box into Enabled, in memory only: the next save writes them.
    void ListViewAlarmClick();
    void ListViewAlarmKeyUp();

    // Add and Restore are called directly as well as through the controls, so they check for
    // themselves that the close steps have not run; the other handlers are reached only through
    // connectCommand.
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnPreviewClick();
    // The list's key handler: Insert runs Add and Delete runs Remove, whatever the modifiers;
    // it accepts the key when it ran a command.
    void ListViewAlarmKeyDown(QKeyEvent *event);
    void btnHideClick();
    void pmiRestoreClick();
    void btnExitClick();
    void btnAboutClick();
    void btnOptionsClick();
    void btnHelpClick();
    void Contents1Click();
    // Reminders menu: a calendar file's events and tasks added as reminders, through the command
    // layer, and a report of what it left out; every reminder written to a calendar file.
    void Import1Click();
    void Export1Click();
    // Reminders menu: a sync now, said when it is over; the values syncs did not keep.
    void SyncNow1Click();
    void SyncConflicts1Click();
    TfrmSyncConflicts *syncConflictsWindow() const;
    // Import a calendar the user chose: a file or program to open that it names is taken only
    // when the user says so, asked once for the whole file.
    void importCalendarFile(const QString &path);

    void AlarmTimerTimer(const QDateTime &minute);
    void RemindAgainTimerTimer();
    // Minutes that went by unexamined (the machine slept, the clock jumped ahead): the reminders
    // due in them go to the missed reminders; the due rules delete as in their minute.
    void minutesSkipped(const MinuteRange &range);
    // What LastCheck stands for: every reminder due up to this minute has been presented (its
    // popup closed) or listed in the missed reminders.
    QDateTime examinedThrough() const;
    // Lists reminders in the "Missed reminders" window, opening it when needed.
    void addMissed(const std::vector<MissedReminder> &missed) override;
    // The open "Missed reminders" window, or null.
    MissedWindow *missedWindow() const;

    void MyExceptionHandler(const QString &message);
    void DisplayHint(const QString &hint);

    // The desktop session ends or the process was asked to terminate: run the close steps now,
    // even with a modal window open, so nothing the user changed is lost.
    void sessionEnding();
    // The session manager asks for everything to be stored now; the program may go on.
    void commitData();

    // The selected row of the list view, or -1.
    int selectedRow() const;

    AppState &state() { return m_state; }
    CalendarSideFile &sideFile() { return m_side; }
    const DueTracker &tracker() const { return m_tracker; }
    TrayIcon &tray() const { return *m_tray; }
    MainMenus &menus() const { return *m_menus; }
    AlarmListModel &model() const { return *m_model; }
    QString panelText(int panel) const;

    AlarmListView *ListViewAlarm = nullptr;
    TOverButton *btnAdd = nullptr;
    TOverButton *btnDelete = nullptr;
    TOverButton *btnEdit = nullptr;
    TOverButton *btnPreview = nullptr;
    TAOLButton *btnAbout = nullptr;
    TAOLButton *btnHelp = nullptr;
    TAOLButton *btnOptions = nullptr;
    TAOLButton *btnHide = nullptr;
    TAOLButton *btnExit = nullptr;

Q_SIGNALS:
    // The program should end now with this exit code (the close steps have run for code 0).
    void finished(int exitCode);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildListView();
    void FormCreate();
    // tellFailure: say so when the last save fails; not while the session ends, when no one can
    // answer a box.
    void FormClose(bool tellFailure);
    // examined: the last minute already examined, for the minute timer.
    void startTimers(const QDateTime &examined);
    void stopTimers();
    // What fell due in range without being examined; the due rules delete as in their minute.
    // save: save and refresh when they deleted (not at start-up, which saves anyway).
    std::vector<MissedReminder> catchUp(const MinuteRange &range, bool save);
    // Stores examinedThrough() as LastCheck when it has moved: at once after a minute in which
    // something was presented, listed or deleted, or when the clock went back; otherwise once it
    // is ProgressMinutes ahead of what is stored, so an idle minute costs no write.
    void recordProgress(bool now = false);
    // The remind-again queue from beside the data file: entries still to come are queued, the
    // ones whose time passed meanwhile wait in m_againMissed for the start-up catch-up.
    void restoreRemindAgain();
    // The queue has or may have changed: keep it beside the data file, show what waits.
    void remindAgainChanged();
    bool keepRemindAgain(const std::vector<KeptRemindAgain> &kept, bool tellFailure);
    void showPendingAgain(const std::vector<KeptRemindAgain> &kept, const QDateTime &now);
    // When the remind-again timer ticks next: every minute from the start of the timers.
    QDateTime nextRemindAgainTick() const;
    qint64 msecsToRemindAgainTick() const;
    // The remind-again timer runs while the queue holds entries, for its next tick.
    void armRemindAgain();
    // The data file's formats as they are now: the regional settings, the code page and the year.
    void updateFormat();
    // Load and save with the messages they call for; the save says whether it went through.
    void loadAlarms();
    bool saveAlarms();
    void reportLoad(const LoadOutcome &outcome);
    void reportSave(const SaveOutcome &outcome, SaveMoment moment);
    // What the calendar side file ran into at the last load or save, once per problem.
    void reportSideLoad();
    void reportSideSave();
    // Says what a merge with another program's change kept aside, once, from the event loop:
    // the caller (a tick about to present reminders) goes on meanwhile. now: at once instead.
    void reportMerge(const MergeOutcome &outcome, bool now = false);
    // The rows rebuilt from the list as it is, with its count.
    void showRows();
    // The count of the list as it is, and no row selected, as after every rebuild of the rows.
    void showCount();
    void reportSettings();
    // Tells through the desktop's notifications where a first start into the tray went.
    void announceTray();
    // Neither the close steps have run nor the end is requested.
    bool running() const { return !m_closed && !m_endRequested; }
    // Every way in to a command (controls, menu items, list keys, tray, timers, instance guard)
    // goes through here, so that stopCommands cuts them all when the close steps run or the end
    // is requested, and the handlers need no check of their own.
    template <class Sender, class Signal, class Slot>
    void connectCommand(Sender *sender, Signal signal, Slot slot)
    {
        m_commandLinks << connect(sender, signal, this, slot);
    }
    void stopCommands();
    void showFirstTime();
    void setPanelText(int panel, const QString &text);

    Services &m_services;
    AppState m_state;
    // Rules, exceptions, warnings and UIDs beside the data file; read and written with it.
    CalendarSideFile m_side;
    // The one view of the occurrences for every tick: it keeps their next ones in the schedules.
    DueTracker m_tracker;
    RegionalSettings m_regional;
    std::unique_ptr<Shell> m_openShell; // asks before opening what came from elsewhere
    std::unique_ptr<AlarmPresenter> m_ownPresenter;
    std::unique_ptr<AlarmPresenter> m_announcing;
    AlarmPresenter *m_presenter = nullptr;
    std::unique_ptr<ReminderCommands> m_commands;
    std::unique_ptr<MinuteTimer> m_alarmTimer;
    QTimer m_remindAgainTimer;
    QElapsedTimer m_remindAgainPhase; // the ticks come every minute from its start
    AlarmListModel *m_model = nullptr;
    MainMenus *m_menus = nullptr;
    TrayIcon *m_tray = nullptr;
    QPointer<TfrmOptions> m_options;
    SyncController *m_sync = nullptr;
    QPointer<TfrmSyncConflicts> m_conflicts;
    QString m_syncNotice;
    QStringList m_tipLines;
    QPointer<MissedWindow> m_missed;
    DataFileWatcher *m_fileWatcher = nullptr;
    QList<QMetaObject::Connection> m_commandLinks;
    // LastCheck as read at start, until the start-up catch-up has listed what followed it.
    QDateTime m_catchUpFrom;
    QDateTime m_lastCheckStored;   // what LastCheck holds as far as this run knows
    bool m_progressToTell = false; // something was presented, listed or deleted since
    RemindAgainFile m_againFile;
    std::vector<MissedReminder> m_againMissed; // kept entries whose time passed meanwhile
    bool m_againRestored = false;    // until then the queue is not written over the kept one
    bool m_againFailureTold = false; // since the last write that worked
    QString m_hint;                  // the hint of the control under the pointer
    QString m_pendingAgain;          // what waits in the remind-again queue, for the panel
    QLabel *m_panels[3] = {};
    bool m_shownBefore = false;
    bool m_closed = false;
    bool m_endRequested = false;
    bool m_changeFailureTold = false; // since the last save that worked
    // What the save of a change asked for from outside merged, told once the answer has gone.
    std::optional<MergeOutcome> m_requestedMerge;
    bool m_mergeFailureTold = false; // since the last merge that worked
    int m_exitCode = EXIT_SUCCESS;
};

} // namespace kestrin
