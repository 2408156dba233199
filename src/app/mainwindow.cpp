// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mainwindow.h"

#include "app/alarmlistmodel.h"
#include "app/alarmlistview.h"
#include "app/announcingpresenter.h"
#include "app/commandrun.h"
#include "app/commands.h"
#include "app/helpwindow.h"
#include "app/kestrinapplication.h"
#include "app/menus.h"
#include "app/popuppresenter.h"
#include "app/savemessage.h"
#include "app/synccontroller.h"
#include "app/trayicon.h"
#include "app/windowtarget.h"
#include "calendar/icsexchange.h"
#include "desktop/instanceguard.h"
#include "desktop/prompter.h"
#include "desktop/sleepwatcher.h"
#include "dialogs/about.h"
#include "dialogs/importreport.h"
#include "dialogs/missedwindow.h"
#include "dialogs/options.h"
#include "dialogs/syncconflicts.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/regtools.h"
#include "platform/safefile.h"
#include "scheduler/alarmtick.h"
#include "scheduler/minutetimer.h"
#include "scheduler/obsoletesweep.h"
#include "scheduler/remindagainqueue.h"
#include "store/codepage.h"
#include "store/datafilewatcher.h"
#include "store/settings.h"
#include "sync/serveraddress.h"
#include "sync/syncengine.h"
#include "version.h"
#include "widgets/aolbutton.h"
#include "widgets/appicon.h"
#include "widgets/designfont.h"
#include "widgets/fitscreen.h"
#include "widgets/overbutton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace kestrin {

namespace {

const QString BadFileMessage = QStringLiteral("File kestrin.dat is bad or invalid!");
const QString NoTrayToHideIn =
    QStringLiteral("There is no tray here to hide Kestrin in: its window stays open.");

// On a native Wayland session the compositor alone minimises, restores and raises windows, and
// tells a program of none of it.
bool windowsBelongToTheCompositor()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Whether the desktop has a list of windows to bring a minimised one back from (an overview, a
// taskbar, Alt+Tab): the desktops that have one say who they are. A bare compositor (weston, a
// kiosk) may have none.
bool desktopListsWindows()
{
    static const QStringList listing = {
        QStringLiteral("GNOME"),      QStringLiteral("KDE"),      QStringLiteral("XFCE"),
        QStringLiteral("X-Cinnamon"), QStringLiteral("Cinnamon"), QStringLiteral("MATE"),
        QStringLiteral("LXQt"),       QStringLiteral("Budgie"),   QStringLiteral("Pantheon"),
        QStringLiteral("Unity"),      QStringLiteral("Deepin"),   QStringLiteral("COSMIC")};
    const QStringList names =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    return std::any_of(names.begin(), names.end(), [](const QString &name) {
        return listing.contains(name, Qt::CaseInsensitive);
    });
}

// The status bar's panels as designed: the first two keep theirs unless the text needs more.
constexpr int PanelWidths[3] = {130, 50, 300};

} // namespace

QString FailureMessage(const QString &what)
{
    // Joined as Windows joins lines; the message box shows each as a line of its own.
    return QStringList{QStringLiteral("The following exception has occured:"), what,
                       QStringLiteral("Please report this to the author with a short description "
                                      "of what you have been doing. Thank you."),
                       QString(), QStringLiteral("Continue execution?")}
        .join(QStringLiteral("\r\n"));
}

TfrmMain::TfrmMain(Services &services, QWidget *parent)
    : QMainWindow(parent), m_services(services), m_regional(RegionalSettings::fromLocale(QLocale()))
{
    buildWindow();

    m_presenter = m_services.presenter;
    if (!m_presenter) {
        m_openShell = std::make_unique<ArrivedFileShell>(
            *m_services.shell, [this](const QString &p) { return !m_sync || m_sync->mayOpen(p); });
        auto popups =
            std::make_unique<PopupPresenter>(m_state, *m_services.sound, *m_openShell, this,
                                             m_regional, m_services.notifier, m_services.clock);
        // A choice of minutes in the popup is kept as soon as the popup has closed.
        popups->setAfterPopup([this] { remindAgainChanged(); });
        // Closed for good here: the other machines withdraw theirs at their next sync.
        popups->setDismissed([this](const TAlarmInfo &shown) {
            if (m_sync)
                m_sync->popupClosed(shown);
        });
        m_ownPresenter = std::move(popups);
        m_presenter = m_ownPresenter.get();
    }
    if (m_services.reminderDue) {
        m_announcing =
            std::make_unique<AnnouncingPresenter>(m_state, *m_presenter, m_services.reminderDue);
        m_presenter = m_announcing.get();
    }
    m_commands = std::make_unique<ReminderCommands>(
        m_state, *m_services.clock, *m_services.prompter, *m_presenter, *this, this,
        codePageForLocale(QLocale()), [this] { return selectedRow(); });

    m_alarmTimer = std::make_unique<MinuteTimer>(*m_services.clock, this);
    connectCommand(m_alarmTimer.get(), &MinuteTimer::minuteDue, &TfrmMain::AlarmTimerTimer);
    connectCommand(m_alarmTimer.get(), &MinuteTimer::minutesSkipped, &TfrmMain::minutesSkipped);
    connectCommand(m_alarmTimer.get(), &MinuteTimer::examined, [this] { recordProgress(); });
    if (m_services.sleep)
        connect(m_services.sleep, &SleepWatcher::resumed, m_alarmTimer.get(), &MinuteTimer::wake);
    // Armed only while something waits in the remind-again queue, for the ticks a timer running
    // every minute since the start would give; idle, nothing wakes the program but the minute.
    m_remindAgainTimer.setSingleShot(true);
    m_remindAgainTimer.setTimerType(Qt::PreciseTimer);
    connectCommand(&m_remindAgainTimer, &QTimer::timeout, [this] {
        // Armed for the next tick first: a popup of this one may stay open for minutes.
        armRemindAgain();
        RemindAgainTimerTimer();
    });

    // Start-up runs outside the event loop, so what escapes it is caught here.
    try {
        FormCreate();
    } catch (const std::exception &e) {
        MyExceptionHandler(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        MyExceptionHandler(QStringLiteral("Unknown exception"));
    }
}

TfrmMain::~TfrmMain()
{
    stopTimers();
    if (auto *app = qobject_cast<KestrinApplication *>(QCoreApplication::instance()))
        app->setFailureHandler({});
    qApp->removeEventFilter(this);
    // The lists go before the widgets do, and the view still lays out its rows while it is
    // hidden on the way: it must not read them then.
    m_model->setList(nullptr);
}

void TfrmMain::buildWindow()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kestrin! v" KESTRIN_VERSION_SHORT));
    setWindowIcon(appIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(designFont(QStringLiteral("Verdana")));

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    auto *bevel2 = new QFrame(client);
    bevel2->setObjectName(QStringLiteral("Bevel2"));
    bevel2->setFrameShape(QFrame::HLine);
    bevel2->setFrameShadow(QFrame::Sunken);
    bevel2->setGeometry(0, 0, ClientWidth, 5);

    buildListView();
    ListViewAlarm->setParent(client);
    ListViewAlarm->setGeometry(8, 16, 553, 181);

    const QFont buttonFont = designFont(QStringLiteral("Arial"));
    auto glyphButton = [&](TOverButton *&button, const char *name, const QString &caption,
                           const char *theme, const char *fallback, const QString &hint, int left,
                           void (TfrmMain::*handler)()) {
        button = new TOverButton(
            caption, glyph(QString::fromLatin1(theme), QString::fromLatin1(fallback)), client);
        button->setObjectName(QString::fromLatin1(name));
        button->setFont(buttonFont);
        button->setHint(hint);
        button->setAccessibleDescription(hint); // hints show in the status bar, never as tooltips
        button->setGeometry(left, 208, 75, 25);
        connect(button, &TOverButton::hintChanged, this, &TfrmMain::DisplayHint);
        connectCommand(button, &QAbstractButton::clicked, handler);
    };
    glyphButton(btnAdd, "btnAdd", QStringLiteral("&Add"), "list-add", ":/glyphs/add.svg",
                QStringLiteral("Adding new reminders into list"), 132, &TfrmMain::btnAddClick);
    glyphButton(btnDelete, "btnDelete", QStringLiteral("&Remove"), "list-remove",
                ":/glyphs/remove.svg", QStringLiteral("Removing selected item from the list"), 208,
                &TfrmMain::btnDeleteClick);
    glyphButton(btnEdit, "btnEdit", QStringLiteral("&Edit"), "document-edit", ":/glyphs/edit.svg",
                QStringLiteral("Edit the selected reminder"), 284, &TfrmMain::btnEditClick);
    glyphButton(btnPreview, "btnPreview", QStringLiteral("&Preview"), "document-preview",
                ":/glyphs/preview.svg", QStringLiteral("Selected reminder preview"), 360,
                &TfrmMain::btnPreviewClick);

    auto *bevel1 = new QFrame(client);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setFrameShape(QFrame::HLine);
    bevel1->setFrameShadow(QFrame::Sunken);
    bevel1->setGeometry(10, 240, 551, 9);

    const QFont flatFont = designFont(QStringLiteral("Arial"), true);
    auto flatButton = [&](TAOLButton *&button, const char *name, const QString &caption,
                          const QString &hint, int left, void (TfrmMain::*handler)()) {
        button = new TAOLButton(caption, client);
        button->setObjectName(QString::fromLatin1(name));
        button->setFont(flatFont);
        button->setHint(hint);
        button->setAccessibleDescription(hint);
        button->setGeometry(left, 252, 75, 23);
        connect(button, &TAOLButton::hintChanged, this, &TfrmMain::DisplayHint);
        connectCommand(button, &QAbstractButton::clicked, handler);
    };
    flatButton(btnAbout, "btnAbout", QStringLiteral("About"), QStringLiteral("About Kestrin!"), 80,
               &TfrmMain::btnAboutClick);
    flatButton(btnHelp, "btnHelp", QStringLiteral("Help"), QStringLiteral("Help documentation"),
               164, &TfrmMain::btnHelpClick);
    flatButton(btnOptions, "btnOptions", QStringLiteral("Options"),
               QStringLiteral("Configure Kestrin!"), 248, &TfrmMain::btnOptionsClick);
    flatButton(btnHide, "btnHide", QStringLiteral("Hide"),
               QStringLiteral("Hide from screen to taskbar"), 332, &TfrmMain::btnHideClick);
    flatButton(btnExit, "btnExit", QStringLiteral("Exit..."), QStringLiteral("Close and exit..."),
               416, &TfrmMain::btnExitClick);

    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(19);
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(bar);
        m_panels[i]->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setAlignment(i < 2 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        m_panels[i]->setMinimumWidth(PanelWidths[i]);
        bar->addWidget(m_panels[i], i < 2 ? 0 : 1);
    }
    setPanelText(0, QStringLiteral("-= Kestrin! " KESTRIN_VERSION_SHORT " =-"));
    setPanelText(1, QStringLiteral("#: 0"));

    menuBar()->setObjectName(QStringLiteral("MainMenu"));
    m_menus = new MainMenus(menuBar(), this);
    m_commandLinks << m_menus->connectTo(this);
    // A menu title takes its Alt+letter before a button does ("&Reminders" over "&Remove");
    // Qt would hand a shared accelerator to each in turn, so every other press did nothing.
    for (QAction *menu : menuBar()->actions()) {
        const QKeySequence key = QKeySequence::mnemonic(menu->text());
        for (TOverButton *button : {btnAdd, btnDelete, btnEdit, btnPreview})
            if (!key.isEmpty() && button->shortcut() == key)
                button->setShortcut(QKeySequence());
    }

    m_tray = new TrayIcon(appIcon(), m_menus->PopupMenu(), m_services.trayAvailable, m_services.bus,
                          this);
    connectCommand(m_tray, &TrayIcon::restoreRequested, &TfrmMain::pmiRestoreClick);
    connectCommand(m_tray, &TrayIcon::trayAppeared, [this] {
        // A Hide that could only minimize now hides to the tray as intended.
        if (isMinimized())
            btnHideClick();
    });

    setFixedSize(ClientWidth, menuBar()->sizeHint().height() + ClientHeight);
    fitToScreen(this);

    // Hints belong in the status bar only: no control shows one as a tooltip.
    qApp->installEventFilter(this);
}

void TfrmMain::buildListView()
{
    ListViewAlarm = new AlarmListView();
    ListViewAlarm->setObjectName(QStringLiteral("ListViewAlarm"));
    ListViewAlarm->setAccessibleName(QStringLiteral("Reminders"));
    ListViewAlarm->setHint(QStringLiteral("This is the list of your reminders"));
    ListViewAlarm->setAccessibleDescription(ListViewAlarm->hint());
    ListViewAlarm->setFont(designFont(QStringLiteral("Arial")));
    m_model = new AlarmListModel(m_regional, this);
    m_model->setList(&m_state.alarms);
    ListViewAlarm->setModel(m_model);
    ListViewAlarm->fitColumns(m_regional);
    connectCommand(ListViewAlarm, &QAbstractItemView::doubleClicked, &TfrmMain::btnEditClick);
    connectCommand(ListViewAlarm, &AlarmListView::listClicked, &TfrmMain::ListViewAlarmClick);
    connectCommand(ListViewAlarm, &AlarmListView::keyReleased, &TfrmMain::ListViewAlarmKeyUp);
    connectCommand(ListViewAlarm, &AlarmListView::keyDown, &TfrmMain::ListViewAlarmKeyDown);
    connect(ListViewAlarm, &AlarmListView::hintChanged, this, &TfrmMain::DisplayHint);
}

void TfrmMain::FormCreate()
{
    if (auto *app = qobject_cast<KestrinApplication *>(QCoreApplication::instance()))
        app->setFailureHandler([this](const QString &message) { MyExceptionHandler(message); });

    Settings settings(*m_services.registry);
    const Settings::Warnings warnings = settings.readWarnings();
    m_state.ObsoleteWarn = warnings.obsolete;
    m_state.DeleteWarn = warnings.deletion;

    QString dataDirectory = settings.readPath();
    const bool pathMissing = dataDirectory.isEmpty();
    if (pathMissing)
        dataDirectory = withTrailingSeparator(m_services.defaultDataDirectory);
    // The default folder is ours to make (again, should it have been cleared away); a folder the
    // user chose is left as it is.
    if (dataDirectory == withTrailingSeparator(m_services.defaultDataDirectory))
        makePrivateFolder(dataDirectory);

    // The lock lives beside the data file, so it comes as soon as the folder is known. A second
    // instance has asked the first one to show itself, or says why it cannot run; it writes
    // nothing and ends without running the rest of start-up.
    if (m_services.guard) {
        const InstanceGuard::Outcome outcome = m_services.guard->acquire(dataDirectory);
        if (outcome.kind != InstanceGuard::Outcome::Kind::Acquired) {
            m_endRequested = true;
            stopCommands();
            if (outcome.kind == InstanceGuard::Outcome::Kind::Refused) {
                m_exitCode = EXIT_FAILURE;
                // Also where the program was started from (a terminal, the session's log): a
                // start that ends with a failure says why there too.
                const QString message = RefusedMessage(outcome);
                std::fprintf(stderr, "kestrin: %s\n", qUtf8Printable(message));
                m_services.prompter->error(this, message);
            }
            return;
        }
        connectCommand(m_services.guard, &InstanceGuard::showRequested, &TfrmMain::pmiRestoreClick);
    }
    if (pathMissing)
        settings.writePath(dataDirectory);
    reportSettings();
    m_tray->setEnabled(true);

    // How far an earlier run examined the minutes, and the minute this one starts in: the
    // catch-up below lists what lies between, the timer hands out what follows. Both are fixed
    // now, since the timer may already tick during the obsolete questions.
    const std::optional<QDateTime> lastCheck = settings.readLastCheck();
    const QDateTime startMinute = minuteOf(m_services.clock->now());
    const std::optional<MinuteRange> gap = startupGap(lastCheck, startMinute);
    m_lastCheckStored = lastCheck.value_or(QDateTime());
    if (gap)
        m_catchUpFrom = *lastCheck;
    // A start in the minute an earlier run examined last leaves LastCheck where it is.
    const bool startExamined = gap || (lastCheck && *lastCheck == startMinute);
    startTimers(startExamined ? startMinute : startMinute.addSecs(-60));

    m_state.store.setDataDirectory(dataDirectory);
    m_state.store.setClock(m_services.clock);
    m_side.setClock(m_services.clock);
    m_state.store.setCompanion(&m_side);
    m_againFile.setDataDirectory(dataDirectory);
    // Watched from before the first read, so that no change after it goes unheard.
    m_fileWatcher = new DataFileWatcher(this);
    connectCommand(m_fileWatcher, &DataFileWatcher::changed, &TfrmMain::takeOutsideChanges);
    m_fileWatcher->watch(m_state.store.filePath());

    m_state.alarms.Empty();
    m_state.remindAgain.Empty();
    const bool firstStart = !QFileInfo::exists(m_state.store.filePath());
    loadAlarms();
    // The sync only where a calendar is set: without one nothing of it is made, and no request
    // goes anywhere. Made after the load, so that what the sweep and the catch-up delete below
    // goes to the calendar as every other change.
    m_sync = new SyncController(*this, dataDirectory,
                                {m_services.clock, m_services.registry, m_services.prompter,
                                 m_services.notifier, m_services.secrets, m_services.askPassword});
    connect(m_sync, &SyncController::statusChanged, this,
            [this](const QString &status, const QString &notice) {
                if (m_options)
                    m_options->showSyncStatus(status);
                setSyncNotice(notice);
            });
    const bool syncing = m_sync->configure();
    m_model->setForeign([this](const TAlarmInfo &alarm) {
        return m_sync && m_sync->isForeign(SyncSession::uidOf(alarm));
    });
    restoreRemindAgain();
    if (m_state.ObsoleteWarn) {
        CheckObsoleteAlarms(
            m_state, m_services.clock->now(),
            [this](const QString &question) {
                return m_services.prompter->confirm(this, question) == Prompter::Answer::Yes;
            },
            *this, &m_tracker);
    }
    if (!running())
        return;
    // Minutes that passed while the program was not running, saved by the save that follows, and
    // the reminders to be shown again whose time passed meanwhile.
    std::vector<MissedReminder> missed;
    if (gap)
        missed = catchUp(*gap, false);
    missed.insert(missed.end(), m_againMissed.begin(), m_againMissed.end());
    m_againMissed.clear();
    addMissed(missed);
    m_catchUpFrom = QDateTime();
    // A save leaves the list as a load of the file gives it (and writes nothing when the file
    // holds it already), so the rows are built from the list; after a failed one the file is
    // read back, as every refresh once did.
    if (saveAlarms())
        showRows();
    else
        RefreshListView();
    recordProgress(true);
    remindAgainChanged();
    if (syncing) {
        m_sync->listChanged();
        // The first sync once the window has settled in; the minute tick never waits for it.
        QTimer::singleShot(0, m_sync, [this] {
            if (running() && m_sync)
                m_sync->syncNow(std::function<void(const QString &)>());
        });
    }

    // Without a tray the window would be out of reach: start in the shown state instead (no icon
    // either, so a tray that turns up later does not show one beside the window).
    if (!m_tray->isAvailable())
        pmiRestoreClick();
    else if (firstStart)
        announceTray();
}

void TfrmMain::announceTray()
{
    // Once per user: a first start from the menu shows nothing but a small icon, easily missed.
    // It counts as given once the desktop has shown it: a desktop without a notification service
    // now may have one at the next first start.
    Notifier *notifier = m_services.notifier;
    if (!notifier || Settings(*m_services.registry).trayNoticeGiven())
        return;
    const Notifier::Id id =
        notifier->inform(QStringLiteral("Kestrin is running in the tray"),
                         QStringLiteral("Click its icon in the tray to open your list of "
                                        "reminders."));
    if (!id)
        return;
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(notifier, &Notifier::delivered, this, [this, id, link](Notifier::Id shown) {
        if (shown != id)
            return;
        disconnect(*link);
        Settings(*m_services.registry).setTrayNoticeGiven();
        reportSettings();
    });
}

void TfrmMain::startTimers(const QDateTime &examined)
{
    m_alarmTimer->start(examined);
    m_remindAgainPhase.start();
    armRemindAgain();
}

qint64 TfrmMain::msecsToRemindAgainTick() const
{
    constexpr qint64 Interval = 60000;
    if (!m_remindAgainPhase.isValid())
        return Interval;
    return Interval - m_remindAgainPhase.elapsed() % Interval;
}

void TfrmMain::armRemindAgain()
{
    if (!running() || m_state.remindAgain.isEmpty()) {
        m_remindAgainTimer.stop();
        return;
    }
    if (!m_remindAgainTimer.isActive())
        m_remindAgainTimer.start(static_cast<int>(msecsToRemindAgainTick()));
}

void TfrmMain::stopCommands()
{
    for (const QMetaObject::Connection &link : std::as_const(m_commandLinks))
        disconnect(link);
    m_commandLinks.clear();
}

void TfrmMain::stopTimers()
{
    if (m_alarmTimer)
        m_alarmTimer->stop();
    m_remindAgainTimer.stop();
    ListViewAlarm->stopHotTrack();
}

void TfrmMain::updateFormat()
{
    DataFileFormat format = m_state.store.format();
    format.regional = m_regional;
    format.codePage = codePageForLocale(QLocale());
    format.currentYear = m_services.clock->now().date().year();
    m_state.store.setFormat(format);
}

void TfrmMain::loadAlarms()
{
    updateFormat();
    reportLoad(m_state.store.LoadAlarms(m_state.alarms));
}

namespace {

// What became of a data file that could not be read whole, naming it and where it went.
QString loadProblemMessage(const QString &file, const LoadOutcome &outcome)
{
    const bool unreadable = outcome.status == LoadStatus::Unreadable;
    const QString what = unreadable
                             ? QStringLiteral("Kestrin cannot read the reminder file %1: %2.")
                             : QStringLiteral("The reminder file %1 could not be read whole: %2.");
    QString text = what.arg(file, outcome.detail);
    if (!outcome.keptAs.isEmpty())
        text += QStringLiteral(" So that nothing is lost, the file as it was is kept in %1.")
                    .arg(outcome.keptAs);
    else if (!outcome.keepError.isEmpty())
        text += QStringLiteral(" It could not be kept aside either (%1), so it is not replaced "
                               "until it can be.")
                    .arg(outcome.keepError);
    else
        text += QStringLiteral(" It is left as it is, and no reminders are saved over it.");
    return text;
}

} // namespace

void TfrmMain::reportLoad(const LoadOutcome &outcome)
{
    // A list that lost reminders to a damaged file has removed nothing from the calendar: what
    // it lacks comes back from there.
    if (m_sync && outcome.damaged())
        m_sync->listLoaded();
    // Rows first: the box runs the event loop, and the view must not show a list that changed.
    m_model->reset();
    // A file that is no reminder file at all gets the one message it has always had, and no
    // second box: its copy lies beside it under the name every damaged file's copy has.
    if (outcome.status == LoadStatus::BadMagic)
        m_services.prompter->message(this, BadFileMessage);
    else if (outcome.reportNow)
        m_services.prompter->error(this, loadProblemMessage(m_state.store.filePath(), outcome));
    reportSideLoad();
}

void TfrmMain::reportSideLoad()
{
    const QString text = m_side.loadMessage();
    if (text.isEmpty())
        return;
    if (m_side.lastLoad().status == CalendarSideFile::Status::Damaged ||
        m_side.lastLoad().status == CalendarSideFile::Status::Unreadable)
        m_services.prompter->error(this, text);
    else
        m_services.prompter->message(this, text);
}

void TfrmMain::reportSideSave()
{
    // A failed write of the side file comes after one of the data file that worked: the
    // reminders are safe, their rules wait in memory for the next save.
    const QString text = m_side.saveMessage();
    if (!text.isEmpty())
        m_services.prompter->error(this, text);
}

bool TfrmMain::saveAlarms()
{
    updateFormat();
    const SaveOutcome outcome = m_state.store.SaveAlarms(m_state.alarms);
    reportSave(outcome, SaveMoment::StartUp);
    if (outcome.ok) {
        reportSideSave();
        reportMerge(outcome.merge);
        if (m_sync)
            m_sync->listChanged();
    }
    return outcome.ok;
}

void TfrmMain::reportSave(const SaveOutcome &outcome, SaveMoment moment)
{
    if (outcome.ok) {
        m_changeFailureTold = false;
        return;
    }
    // Told once until a save works again, not every minute; the start-up save's failure is told
    // on its own, so the first change that fails afterwards is told too.
    if (moment == SaveMoment::Change) {
        if (m_changeFailureTold)
            return;
        m_changeFailureTold = true;
    }
    const QString path = m_state.store.filePath();
    m_services.prompter->error(this,
                               SaveFailureMessage(QDir::toNativeSeparators(path), outcome.error,
                                                  QFileInfo(path).isFile(), moment));
}

// What the settings file's reads ran into, told once for a run of failures. The program's own
// writes (the defaults, the data folder, the last minute examined) may fail without a word:
// running without the right to store settings is a way to run, and nothing the user did is lost.
// Options tells of a change the user made that cannot be kept.
void TfrmMain::reportSettings()
{
    for (const RegistryProblem &problem : m_services.registry->takeProblems()) {
        if (problem.kind != RegistryProblem::Kind::WriteFailed)
            m_services.prompter->error(this, RegProblemText(problem));
    }
}

void TfrmMain::RefreshListView()
{
    if (!running())
        return;
    loadAlarms();
    showCount();
}

void TfrmMain::showRows()
{
    m_model->reset();
    showCount();
}

void TfrmMain::showCount()
{
    setPanelText(1, QStringLiteral("#: %1").arg(m_state.alarms.Count()));
    ListViewAlarm->clearSelection();
    ListViewAlarm->setCurrentIndex(QModelIndex());
}

void TfrmMain::saveAndRefresh()
{
    if (!running())
        return;
    updateFormat();
    const SaveOutcome outcome = m_state.store.SaveAlarms(m_state.alarms);
    // After a save the list is what the file holds; after a failed one what the file still
    // holds is read back, and the change is gone from the list as from the file.
    if (outcome.ok)
        showRows();
    else
        RefreshListView();
    reportSave(outcome, SaveMoment::Change);
    if (outcome.ok) {
        reportSideSave();
        reportMerge(outcome.merge);
        if (m_sync)
            m_sync->listChanged();
    }
}

void TfrmMain::takeOutsideChanges()
{
    if (!running())
        return;
    const MergeOutcome outcome = m_state.store.mergeChanges(m_state.alarms);
    if (outcome.merged) {
        // What the other program wrote comes without rules: they are the side file's to give.
        m_side.adopt(m_state.alarms);
        // The rows, the due check and the popups read the list from here on; positions held
        // across a modal window find their reminders again by key.
        if (outcome.keptOwn)
            saveAndRefresh();
        else
            showRows();
        if (m_sync)
            m_sync->listChanged();
    }
    reportMerge(outcome);
}

void TfrmMain::keepOtherVersion(const TAlarmInfo &other)
{
    MergeOutcome outcome;
    outcome.conflicts.push_back({MergeConflict::Kind::ChangedOnBoth, other.Description, other});
    QString error;
    if (m_state.store.keepVersionsAside({other}, m_state.alarms.collator(), outcome.keptAs,
                                        error)) {
        reportMerge(outcome);
        return;
    }
    // The command goes on: the user's change is the one they made and saw.
    const QString text =
        QStringLiteral("Another program changed \"%1\" while you had it open. Kestrin could not "
                       "keep that version aside (%2), so your change replaces it.")
            .arg(other.Description.text(), readableReason(error));
    QTimer::singleShot(0, this, [this, text] {
        if (running())
            m_services.prompter->error(this, text);
    });
}

void TfrmMain::reportMerge(const MergeOutcome &outcome, bool now)
{
    // A merge that cannot keep what it must is tried again at every look: told once, until one
    // goes through.
    if (outcome.merged)
        m_mergeFailureTold = false;
    if (!outcome.error.isEmpty()) {
        if (m_mergeFailureTold)
            return;
        m_mergeFailureTold = true;
    }
    const QString text = mergeMessage(QDir::toNativeSeparators(m_state.store.filePath()), outcome);
    if (text.isEmpty())
        return;
    const bool failed = !outcome.error.isEmpty();
    const auto tell = [this, text, failed] {
        if (failed)
            m_services.prompter->error(this, text);
        else
            m_services.prompter->message(this, text);
    };
    if (now) {
        tell();
        return;
    }
    QTimer::singleShot(0, this, [this, tell] {
        if (running())
            tell();
    });
}

QString TfrmMain::saveRequestedChange()
{
    if (!running())
        return QStringLiteral("Kestrin is closing.");
    // Written in the format every save of the window's own writes (the year may have turned).
    updateFormat();
    const SaveOutcome outcome = m_state.store.SaveAlarms(m_state.alarms);
    showListAsItIs();
    m_requestedMerge = outcome.merge;
    if (!outcome.ok)
        return changeNotSavedMessage(m_state.store.filePath(), outcome.error);
    m_changeFailureTold = false;
    if (m_sync)
        m_sync->listChanged();
    return {};
}

void TfrmMain::finishRequestedChange()
{
    if (!m_requestedMerge)
        return;
    const MergeOutcome merge = *m_requestedMerge;
    m_requestedMerge.reset();
    RefreshListView();
    reportSideSave();
    // Another program's change met on the way is the user's to hear of, whoever asked.
    reportMerge(merge);
}

void TfrmMain::showListAsItIs()
{
    m_model->reset();
    showCount();
    ListViewAlarm->clearSelection();
}

void TfrmMain::ListViewAlarmClick()
{
    m_model->copyChecks();
}

void TfrmMain::ListViewAlarmKeyUp()
{
    ListViewAlarmClick();
}

int TfrmMain::selectedRow() const
{
    const QModelIndexList rows = ListViewAlarm->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmMain::setPanelText(int panel, const QString &text)
{
    QLabel *label = m_panels[panel];
    label->setText(text);
    // The first two panels keep their width unless a wider substitute font would cut the text.
    if (panel < 2) {
        const int designed = PanelWidths[panel];
        const int needed =
            label->fontMetrics().horizontalAdvance(text) + 2 * label->frameWidth() + 6;
        label->setFixedWidth(qMax(designed, needed));
    }
}

QString TfrmMain::panelText(int panel) const
{
    return panel >= 0 && panel < 3 ? m_panels[panel]->text() : QString();
}

void TfrmMain::btnAddClick()
{
    if (running())
        m_commands->add();
}

void TfrmMain::btnEditClick()
{
    m_commands->edit();
}

void TfrmMain::btnDeleteClick()
{
    m_commands->remove();
}

void TfrmMain::btnPreviewClick()
{
    m_commands->preview();
}

// Plain Insert and Delete are the Add and Remove menu shortcuts, which take the key before the
// list sees it, so each press runs its command once; with a modifier held they arrive here.
void TfrmMain::ListViewAlarmKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Insert) {
        event->accept();
        btnAddClick();
    } else if (event->key() == Qt::Key_Delete) {
        event->accept();
        btnDeleteClick();
    }
}

void TfrmMain::btnHideClick()
{
    if (!m_tray->isAvailable()) {
        // No tray to hide to: the desktop's list of windows is the way back, and a second start.
        // A Wayland compositor never tells whether it has such a list: where the desktop does not
        // say that it has one, the window stays, and says why.
        if (windowsBelongToTheCompositor()) {
            if (!desktopListsWindows()) {
                DisplayHint(NoTrayToHideIn);
                return;
            }
            // It never tells that it brought the window back either: the state is set afresh.
            setWindowState(windowState() & ~Qt::WindowMinimized);
        }
        showMinimized();
        return;
    }
    hide();
    m_tray->setEnabled(true);
}

void TfrmMain::showFirstTime()
{
    if (!m_shownBefore) {
        m_shownBefore = true;
        centreOnPointerScreen(this);
    }
    if (windowsBelongToTheCompositor() && isVisible()) {
        // Minimised or behind other windows, the window cannot bring itself back: mapped afresh,
        // it comes up in front.
        hide();
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    } else if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void TfrmMain::pmiRestoreClick()
{
    if (!running())
        return;
    showFirstTime();
    m_tray->setEnabled(false);
}

void TfrmMain::btnExitClick()
{
    close();
}

void TfrmMain::btnAboutClick()
{
    TfrmAbout about(*m_services.shell, this);
    about.exec();
}

void TfrmMain::setSyncNotice(const QString &notice)
{
    if (notice == m_syncNotice)
        return;
    m_syncNotice = notice;
    QStringList lines = m_tipLines;
    if (!notice.isEmpty())
        lines << notice;
    m_tray->setTipLines(lines);
    if (m_hint.isEmpty())
        m_panels[2]->setText(m_pendingAgain.isEmpty() ? notice : m_pendingAgain);
}

void TfrmMain::runSync(std::function<void(const QString &)> done)
{
    if (!running() || !m_sync) {
        done(QStringLiteral("Kestrin is closing."));
        return;
    }
    m_sync->syncNow(std::move(done));
}

void TfrmMain::syncApplied(const sync::SyncOutcome &outcome, const QStringList &filesToOpen)
{
    // Popups closed on another machine: the same occurrence here goes too, with its
    // notification; a remind-again chosen here stays.
    for (const sync::Acknowledgement &ack : outcome.acknowledged)
        PopupPresenter::withdraw(ack.uid, ack.at);
    // Asked about when they would be opened (ArrivedFileShell): kept by the sync already.
    Q_UNUSED(filesToOpen);
}

namespace {

// A field of the sync's as the user knows it from the editor.
QString fieldCaption(const QString &field)
{
    static const QHash<QString, QString> captions{
        {QStringLiteral("Description"), QStringLiteral("Description")},
        {QStringLiteral("AlarmTime"), QStringLiteral("Time")},
        {QStringLiteral("StartDate"), QStringLiteral("Start date")},
        {QStringLiteral("Frequency"), QStringLiteral("Repeat")},
        {QStringLiteral("Rule"), QStringLiteral("Repeat")},
        {QStringLiteral("Forever"), QStringLiteral("End")},
        {QStringLiteral("UntilDate"), QStringLiteral("End")},
        {QStringLiteral("PopupText"), QStringLiteral("Popup text")},
        {QStringLiteral("SoundFile"), QStringLiteral("Sound")},
        {QStringLiteral("LoopSound"), QStringLiteral("Loop sound")},
        {QStringLiteral("ExecFile"), QStringLiteral("File to open")},
        {QStringLiteral("DeleteAfterLast"), QStringLiteral("Delete after last")},
        {QStringLiteral("Enabled"), QStringLiteral("Enabled")},
        {QStringLiteral("Warnings"), QStringLiteral("Warnings")},
    };
    if (field.isEmpty())
        return QStringLiteral("the whole reminder");
    return captions.value(field, field);
}

} // namespace

void TfrmMain::SyncNow1Click()
{
    m_sync->syncNow([this](const QString &error) {
        if (!running())
            return;
        if (error.isEmpty())
            DisplayHint(QStringLiteral("Synced."));
        else
            m_services.prompter->error(this, error);
    });
}

void TfrmMain::SyncConflicts1Click()
{
    if (!m_conflicts) {
        m_conflicts = new TfrmSyncConflicts(this);
        m_conflicts->dismiss = [this](int index, QString &why) {
            return m_sync->dismissConflict(index, why);
        };
        m_conflicts->tell = [this](const QString &why) {
            m_services.prompter->error(
                m_conflicts, QStringLiteral("The entry could not be forgotten: %1").arg(why));
        };
    }
    QList<TfrmSyncConflicts::Row> rows;
    for (const sync::SyncConflict &c : m_sync->conflicts())
        rows << TfrmSyncConflicts::Row{
            c.description,
            fieldCaption(c.field),
            c.keptValue,
            c.kept == sync::SyncConflict::Side::Here ? QStringLiteral("here")
                                                     : QStringLiteral("the server"),
            c.otherValue,
            c.found.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))};
    m_conflicts->setRows(rows);
    m_conflicts->show();
    m_conflicts->raise();
    m_conflicts->activateWindow();
}

TfrmSyncConflicts *TfrmMain::syncConflictsWindow() const
{
    return m_conflicts;
}

void TfrmMain::createOptionsDialog()
{
    if (!m_options) {
        m_options = new TfrmOptions(m_state, *m_services.registry, *m_services.autostart,
                                    *m_services.prompter, m_services.executablePath, this);
        if (m_sync)
            m_options->setSyncHost(
                m_sync, [](const QString &url) { return sync::addressProblem(QUrl(url)); });
    }
}

TfrmOptions *TfrmMain::optionsDialog() const
{
    return m_options;
}

void TfrmMain::btnOptionsClick()
{
    createOptionsDialog();
    m_options->exec();
}

void TfrmMain::btnHelpClick()
{
    showHelpTopic(this, HelpFrontPage);
}

void TfrmMain::Contents1Click()
{
    btnHelpClick();
}

namespace {

const QString CalendarFilter =
    QStringLiteral("Calendars (*.ics *.ical *.icalendar *.ifb);;All files (*)");

} // namespace

void TfrmMain::Import1Click()
{
    QString path;
    const QString title = QStringLiteral("Import a calendar");
    if (m_services.chooseFile) {
        const std::optional<QString> chosen =
            m_services.chooseFile(this, title, CalendarFilter, false);
        if (!chosen)
            return;
        path = *chosen;
    } else {
        path = QFileDialog::getOpenFileName(this, title, QDir::homePath(), CalendarFilter, nullptr,
                                            QFileDialog::ReadOnly);
        if (path.isEmpty())
            return;
    }
    importCalendarFile(QFileInfo(path).absoluteFilePath());
}

void TfrmMain::importCalendarFile(const QString &path)
{
    if (!running())
        return;
    QString why;
    const std::optional<QByteArray> bytes = readCalendar(path, why);
    if (!bytes) {
        m_services.prompter->error(
            this, QStringLiteral("Kestrin cannot import the calendar: %1.").arg(why));
        return;
    }
    CommandRequest request;
    request.kind = CommandKind::Import;
    request.calendar = *bytes;
    // A calendar may come from anywhere, and a reminder opens its file when it falls due: what
    // the file would have opened is the user's to allow, once for the whole file.
    EventReadOptions look;
    look.codePage = codePageForLocale(QLocale());
    const ImportResult seen = importCalendar(*bytes, m_state.alarms, LocalZone(), look);
    if (!seen.filesToOpen.isEmpty()) {
        constexpr qsizetype Listed = 10;
        QStringList lines = seen.filesToOpen.mid(0, Listed);
        if (seen.filesToOpen.size() > Listed)
            lines << QStringLiteral("and %1 more").arg(seen.filesToOpen.size() - Listed);
        const QString question =
            QStringLiteral("The calendar names files or programs that its reminders would open "
                           "when they fall due:\r\n\r\n%1\r\n\r\nA calendar from elsewhere "
                           "can start any program this way. Take them? (No imports the "
                           "reminders without them.)")
                .arg(lines.join(QStringLiteral("\r\n")));
        request.takeFilesToOpen =
            m_services.prompter->warningYesNo(this, question) == Prompter::Answer::Yes;
        if (!running())
            return;
    }
    WindowTarget target(*this);
    const CommandReply reply =
        runCommand(request, target, m_services.clock->now(), codePageForLocale(QLocale()));
    finishRequestedChange();
    if (!reply.ok()) {
        m_services.prompter->error(this, reply.message);
        return;
    }
    if (reply.report.isEmpty()) {
        m_services.prompter->message(this, TfrmImportReport::importedText(path, reply.imported));
        return;
    }
    TfrmImportReport report(path, reply.imported, reply.report, reply.leftOut, this);
    report.exec();
}

void TfrmMain::Export1Click()
{
    if (!running())
        return;
    QString path;
    const QString title = QStringLiteral("Export the reminders to a calendar");
    if (m_services.chooseFile) {
        const std::optional<QString> chosen =
            m_services.chooseFile(this, title, CalendarFilter, true);
        if (!chosen)
            return;
        path = *chosen;
    } else {
        path = QFileDialog::getSaveFileName(
            this, title, QDir::home().filePath(QStringLiteral("kestrin.ics")), CalendarFilter);
        if (path.isEmpty())
            return;
    }
    CommandRequest request;
    request.kind = CommandKind::Export;
    WindowTarget target(*this);
    const CommandReply reply =
        runCommand(request, target, m_services.clock->now(), codePageForLocale(QLocale()));
    QString why;
    if (!reply.ok() || !writeFileAtomically(path, reply.calendar, why)) {
        m_services.prompter->error(
            this, QStringLiteral("Kestrin could not write the calendar file %1: %2.")
                      .arg(QDir::toNativeSeparators(path),
                           reply.ok() ? readableReason(why) : reply.message));
        return;
    }
    const int count = m_state.alarms.Count();
    m_services.prompter->message(
        this, QStringLiteral("%1 exported to %2.")
                  .arg(count == 1 ? QStringLiteral("1 reminder was")
                                  : QStringLiteral("%1 reminders were").arg(count),
                       QDir::toNativeSeparators(path)));
}

void TfrmMain::AlarmTimerTimer(const QDateTime &minute)
{
    // Where the file system tells of no change (some network folders), the minute's look at the
    // file's identity still finds it before the minute is checked.
    takeOutsideChanges();
    if (runDueCheck(m_state, minute, *m_presenter, *this, this, &m_tracker) > 0)
        m_progressToTell = true;
}

void TfrmMain::RemindAgainTimerTimer()
{
    runRemindAgainCheck(m_state, *m_presenter, this, minuteOf(m_services.clock->now()));
    remindAgainChanged();
}

void TfrmMain::minutesSkipped(const MinuteRange &range)
{
    takeOutsideChanges(); // as the tick does, before the list is walked
    addMissed(catchUp(range, true));
}

std::vector<MissedReminder> TfrmMain::catchUp(const MinuteRange &range, bool save)
{
    MissedOutcome outcome = findMissed(m_state.alarms, range, &m_tracker);
    bool removed = false;
    for (const QString &key : outcome.deleted) {
        const int at = m_state.alarms.Find(key);
        if (at >= 0) {
            m_state.alarms.Remove(at);
            removed = true;
        }
    }
    // Reminders that came from the calendar server are not missed at times before they came.
    if (m_sync) {
        std::erase_if(outcome.missed, [this](const MissedReminder &m) {
            const QDateTime arrived = m_sync->arrivedAt(SyncSession::uidOf(m.alarm));
            return arrived.isValid() && m.lastDue.isValid() && m.lastDue.toUTC() < arrived;
        });
    }
    if (removed || !outcome.missed.empty())
        m_progressToTell = true;
    if (removed && save)
        saveAndRefresh();
    return std::move(outcome.missed);
}

QDateTime TfrmMain::examinedThrough() const
{
    QDateTime through = m_alarmTimer->examinedThrough();
    if (m_catchUpFrom.isValid())
        through = std::min(through, m_catchUpFrom);
    return through;
}

void TfrmMain::recordProgress(bool now)
{
    if (!running())
        return;
    const QDateTime through = examinedThrough();
    if (!through.isValid() || through == m_lastCheckStored)
        return;
    const bool due = now || m_progressToTell || !m_lastCheckStored.isValid() ||
                     through < m_lastCheckStored ||
                     m_lastCheckStored.secsTo(through) >= 60LL * ProgressMinutes;
    if (!due)
        return;
    // Through the settings routines like every other value; a failure leaves the old value, which
    // costs at most a few reminders listed again, so it is not worth a box of its own.
    Settings(*m_services.registry).writeLastCheck(through);
    m_lastCheckStored = through;
    m_progressToTell = false;
}

QDateTime TfrmMain::nextRemindAgainTick() const
{
    return m_services.clock->now().addMSecs(msecsToRemindAgainTick());
}

void TfrmMain::restoreRemindAgain()
{
    QString why;
    const std::optional<std::vector<KeptRemindAgain>> kept = m_againFile.read(why);
    if (kept) {
        m_againMissed = kestrin::restoreRemindAgain(m_state.remindAgain, *kept,
                                                    m_services.clock->now(), nextRemindAgainTick());
        // The file keeps the twelve fields: a copy of a reminder that is still as it was takes
        // its schedule back, so that its popup says its repeat as the reminder's does.
        const auto scheduleBack = [this](TAlarmInfo &copy) {
            const int at = m_state.alarms.Find(copy.Description);
            if (at < 0 || copy.schedule)
                return;
            const TAlarmInfo &alarm = *m_state.alarms.at(at);
            if (alarm.AlarmTime == copy.AlarmTime && alarm.StartDate == copy.StartDate &&
                alarm.Frequency == copy.Frequency && alarm.Forever == copy.Forever &&
                alarm.UntilDate == copy.UntilDate)
                copy.schedule = alarm.schedule;
        };
        for (int i = 0; i < m_state.remindAgain.Count(); ++i)
            scheduleBack(*m_state.remindAgain.at(i)->Reminder);
        for (MissedReminder &missed : m_againMissed)
            scheduleBack(missed.alarm);
    } else if (!why.isEmpty()) {
        m_services.prompter->error(
            this, QStringLiteral("Kestrin cannot read the reminders to be shown again from %1: %2. "
                                 "It starts without them, and the file is replaced when a "
                                 "reminder is next put off.")
                      .arg(QDir::toNativeSeparators(m_againFile.filePath()), readableReason(why)));
    }
    m_againRestored = true;
}

void TfrmMain::remindAgainChanged()
{
    armRemindAgain();
    if (!m_againRestored || !running())
        return;
    const std::vector<KeptRemindAgain> kept =
        keptRemindAgain(m_state.remindAgain, nextRemindAgainTick());
    keepRemindAgain(kept, true);
    showPendingAgain(kept, m_services.clock->now());
}

bool TfrmMain::keepRemindAgain(const std::vector<KeptRemindAgain> &kept, bool tellFailure)
{
    QString why;
    if (m_againFile.write(kept, why)) {
        m_againFailureTold = false;
        return true;
    }
    if (tellFailure && !m_againFailureTold) {
        // Told once until a write works again, not at every popup.
        m_againFailureTold = true;
        m_services.prompter->error(
            this, QStringLiteral("Kestrin could not keep the reminders to be shown again in %1: "
                                 "%2. They still come while Kestrin runs, but not after it ends.")
                      .arg(QDir::toNativeSeparators(m_againFile.filePath()), readableReason(why)));
    }
    return false;
}

void TfrmMain::showPendingAgain(const std::vector<KeptRemindAgain> &kept, const QDateTime &now)
{
    // Soonest first; an entry whose popup is open now waits for nothing.
    constexpr int MaxTipLines = 10;
    constexpr int MaxPanelEntries = 3;
    QStringList waiting;
    for (const KeptRemindAgain &entry : kept)
        if (entry.due > now)
            waiting << pendingAgainText(entry, now);
    const auto upTo = [&waiting](int most) {
        QStringList shown = waiting.mid(0, most);
        if (waiting.size() > most)
            shown << QStringLiteral("and %1 more").arg(waiting.size() - most);
        return shown;
    };
    m_tipLines = upTo(MaxTipLines);
    m_tray->setTipLines(m_syncNotice.isEmpty() ? m_tipLines
                                               : m_tipLines + QStringList{m_syncNotice});
    m_pendingAgain = upTo(MaxPanelEntries).join(QStringLiteral("; "));
    m_panels[2]->setText(!m_hint.isEmpty()           ? m_hint
                         : !m_pendingAgain.isEmpty() ? m_pendingAgain
                                                     : m_syncNotice);
}

void TfrmMain::addMissed(const std::vector<MissedReminder> &missed)
{
    if (missed.empty())
        return;
    if (!m_missed)
        m_missed = new MissedWindow(
            *m_services.sound,
            [this](const TAlarmInfo &copy) {
                if (running())
                    m_presenter->showCopy(copy);
            },
            this, m_services.notifier);
    m_missed->addMissed(missed);
}

MissedWindow *TfrmMain::missedWindow() const
{
    return m_missed.data();
}

void TfrmMain::MyExceptionHandler(const QString &message)
{
    if (m_endRequested)
        return;
    const Prompter::Answer answer = m_services.prompter->failure(this, FailureMessage(message));
    if (answer != Prompter::Answer::No)
        return;
    // Ends at once: no close steps, so nothing is saved now.
    m_endRequested = true;
    m_exitCode = EXIT_FAILURE;
    stopCommands();
    stopTimers();
    m_tray->setEnabled(false);
    emit finished(m_exitCode);
}

void TfrmMain::DisplayHint(const QString &hint)
{
    // Without a hint to show, the panel tells what waits to be shown again.
    m_hint = hint;
    m_panels[2]->setText(!hint.isEmpty()             ? hint
                         : !m_pendingAgain.isEmpty() ? m_pendingAgain
                                                     : m_syncNotice);
}

void TfrmMain::FormClose(bool tellFailure)
{
    // Taken before the timers stop: a minute still queued, or whose popup is still open, has not
    // been examined, and an entry of the queue comes due after the tick it waits for.
    const QDateTime through = examinedThrough();
    const std::vector<KeptRemindAgain> again =
        keptRemindAgain(m_state.remindAgain, nextRemindAgainTick());
    stopCommands();
    stopTimers();
    // Writes nothing when the list is unchanged since it was read or written.
    updateFormat();
    const SaveOutcome outcome = m_state.store.SaveAlarms(m_state.alarms);
    if (tellFailure && outcome.ok) {
        reportSideSave();
        reportMerge(outcome.merge, true);
    }
    if (through.isValid() && through != m_lastCheckStored)
        Settings(*m_services.registry).writeLastCheck(through);
    if (m_againRestored) {
        // The last chance, as for the data file: told even when an earlier failure was.
        m_againFailureTold = false;
        keepRemindAgain(again, tellFailure);
    }
    m_closed = true;
    if (m_missed)
        m_missed->close();
    // The process ends now and gives all its memory back at once: the reminders are not released
    // one by one.
    m_state.alarms.abandon();
    m_state.store.abandon();
    m_state.remindAgain.Empty();
    m_model->reset();
    m_tray->setEnabled(false);
    // The last save is the last chance: a failure is told even when an earlier one was, since
    // what it did not keep is gone once the program ends.
    if (tellFailure && !outcome.ok)
        m_services.prompter->error(
            this, QStringLiteral("Kestrin could not save your reminders to %1: %2. The changes "
                                 "since the last save are lost.")
                      .arg(QDir::toNativeSeparators(m_state.store.filePath()),
                           readableReason(outcome.error)));
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (running()) {
        FormClose(true);
        emit finished(EXIT_SUCCESS);
    }
    event->accept();
}

void TfrmMain::sessionEnding()
{
    if (!running())
        return;
    // The close steps run here rather than through a close event: a modal window may be open,
    // and the request to end then unwinds its loop without running anything that saves again.
    FormClose(false);
    emit finished(EXIT_SUCCESS);
}

void TfrmMain::commitData()
{
    // Asked while the session may be ending: a box now would hold the log-off up.
    if (!running())
        return;
    // What another program changed is merged in first; the rows follow the list.
    updateFormat();
    if (m_state.store.SaveAlarms(m_state.alarms).merge.merged) {
        m_side.adopt(m_state.alarms);
        showRows();
    }
    recordProgress(true);
    if (m_againRestored)
        keepRemindAgain(keptRemindAgain(m_state.remindAgain, nextRemindAgainTick()), false);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        if (auto *w = qobject_cast<QWidget *>(watched); w && w->window() == this)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace kestrin
