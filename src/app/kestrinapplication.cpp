// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/kestrinapplication.h"

#include "app/commandrun.h"
#include "app/mainwindow.h"
#include "app/remotecontrol.h"
#include "commands/commandline.h"
#include "desktop/busservice.h"
#include "desktop/desktopbus.h"
#include "desktop/desktopshell.h"
#include "desktop/localinstanceguard.h"
#include "desktop/notifier.h"
#include "desktop/secretstore.h"
#include "desktop/sessionplatform.h"
#include "desktop/sleepwatcher.h"
#include "desktop/soundplayer.h"
#include "dialogs/options.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/registrybackend.h"
#include "platform/signalwatcher.h"
#include "widgets/appicon.h"
#include "widgets/lazyiconstyle.h"
#include "widgets/messageboxprompter.h"

#include <QDir>
#include <QSessionManager>
#include <QStyleFactory>
#include <exception>

namespace kestrin {

KestrinApplication::KestrinApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool KestrinApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fail(QStringLiteral("Unknown exception"));
    }
    return false;
}

void KestrinApplication::fail(const QString &message)
{
    if (m_failureHandler) {
        // A copy: the handler may replace itself (the window going away while it asks).
        const FailureHandler handler = m_failureHandler;
        handler(message);
    } else {
        qWarning("Kestrin: %s", qUtf8Printable(message));
    }
}

int runKestrin(int argc, char *argv[])
{
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = parseCommandLine(words, QDir::currentPath());
    if (line.action != CommandLine::Action::Start && line.action != CommandLine::Action::Show)
        return runCommandLine(argc, argv, line);

    // The buses are tried from the first moment, on threads of their own, while the rest starts.
    DesktopBus bus;
    // Qt reads its platform from the command line when the application object is made.
    ApplicationArguments arguments(argc, argv, sessionPlatform(argc, argv));
    KestrinApplication app(arguments.argc(), arguments.argv());
    QApplication::setApplicationName(QStringLiteral("kestrin"));
    // The installed desktop entry's name: a Wayland compositor finds the icon and the name of
    // the window's program through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvane.kestrin"));
    // The title "Kestrin!" is the caption of plain message boxes. It is not the display name:
    // X11 window managers would then get every caption with " — Kestrin!" added to it.
    QApplication::setWindowIcon(appIcon());
    // The style as it is; its standard icons are read when one is drawn (see LazyIconStyle).
    QApplication::setStyle(new LazyIconStyle(QStyleFactory::create(QApplication::style()->name())));
    // The window is hidden most of the time; only closing it ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Watching from the start: a log-off during the start-up questions must not lose the answers.
    // Until the window exists, a request to end only unwinds the open box; start-up then
    // finishes (it saves) and the program ends without entering its loop.
    SignalWatcher signalWatcher;
    TfrmMain *window = nullptr;
    bool endDuringStartup = false;
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &app, [&](int) {
        if (window) {
            window->sessionEnding();
        } else {
            endDuringStartup = true;
            QCoreApplication::exit(EXIT_SUCCESS);
        }
    });

    // Before anything that may reach a bus: one that does not answer is given up here, at most
    // a moment after the start, and never waited for again.
    bus.settle();

    SystemClock clock;
    const std::unique_ptr<RegistryBackend> registry = createRegistryBackend();
    MessageBoxPrompter prompter;
    const std::unique_ptr<SoundPlayer> sound = createSoundPlayer();
    DesktopShell shell;
    const std::unique_ptr<Autostart> autostart = createAutostart();
    LocalInstanceGuard guard;
    const std::unique_ptr<Notifier> notifier = createNotifier(bus);
    const std::unique_ptr<SleepWatcher> sleepWatcher = createSleepWatcher(bus);

    // Asks nothing of the desktop until a sync wants its password.
    const std::unique_ptr<SecretStore> secrets = createSecretStore();
    Services services;
    services.secrets = secrets.get();
    services.clock = &clock;
    services.registry = registry.get();
    services.prompter = &prompter;
    services.sound = sound.get();
    services.shell = &shell;
    services.autostart = autostart.get();
    services.guard = &guard;
    services.notifier = notifier.get();
    services.sleep = sleepWatcher.get();
    services.bus = &bus;
    services.executablePath = executablePath();
    services.defaultDataDirectory = defaultDataDirectory();

    // Requests from outside may come as soon as the guard listens, inside start-up; they wait
    // for its end.
    RemoteControl remote(clock);
    remote.listenTo(guard);
    std::unique_ptr<BusService> busService;
    services.reminderDue = [&busService](const QString &description) {
        if (busService)
            busService->reminderDue(description);
    };

    TfrmMain frmMain(services);
    if (frmMain.endRequested())
        return frmMain.exitCode();
    if (endDuringStartup) {
        frmMain.sessionEnding();
        return EXIT_SUCCESS;
    }
    window = &frmMain;
    frmMain.createOptionsDialog();
    QObject::connect(&frmMain, &TfrmMain::finished, &remote, &RemoteControl::windowGone);
    remote.setWindow(&frmMain);
    // Only the instance that runs offers itself on the bus; a start that handed over never does.
    busService = createBusService(remote, bus);
    if (line.action == CommandLine::Action::Show)
        frmMain.pmiRestoreClick();

    QObject::connect(&frmMain, &TfrmMain::finished, &app,
                     [](int code) { QCoreApplication::exit(code); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &frmMain,
                     [&frmMain](QSessionManager &) { frmMain.commitData(); });
    // Whatever else ends the loop (the desktop session closing the application) still saves.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &frmMain, &TfrmMain::sessionEnding);

    const int code = QApplication::exec();
    window = nullptr;
    return code;
}

} // namespace kestrin
