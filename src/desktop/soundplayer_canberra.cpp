// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/soundplayer_canberra.h"

#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <alsa/asoundlib.h>
#include <canberra.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace kestrin {

namespace {

using SteadyClock = std::chrono::steady_clock;

enum RequestKind
{
    PlayFile,
    PlayAlert,
    Stop,
};

struct Request
{
    int kind = Stop;
    QString path;
    bool loop = false;
};

// The rounds of a loop begin at least this far apart, so a file that ends as soon as it starts
// (no samples, a few of them) repeats at a pace, not as fast as the thread can go.
constexpr auto minRound = std::chrono::milliseconds(200);

// ALSA's library writes its complaints to the standard error output (no card, no device named
// "default"): a machine without sound says nothing at every reminder. Kestrin uses ALSA only
// through libcanberra, whose own results tell what could be played.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

// A property list that frees itself.
class Props
{
public:
    Props() { ca_proplist_create(&m_list); }
    ~Props()
    {
        if (m_list)
            ca_proplist_destroy(m_list);
    }
    Props(const Props &) = delete;
    Props &operator=(const Props &) = delete;
    void set(const char *key, const QByteArray &value)
    {
        if (m_list)
            ca_proplist_sets(m_list, key, value.constData());
    }
    ca_proplist *get() const { return m_list; }

private:
    ca_proplist *m_list = nullptr;
};

} // namespace

// What the interface thread, the player's thread and libcanberra's own threads share. The
// player's thread alone touches the library; the mutex is never held while it does, so the
// finish callback (which libcanberra may call from inside a cancel) can always take it.
struct CanberraSoundPlayer::Engine
{
    std::mutex mutex;
    std::condition_variable wake;
    // Under mutex: the newest request not yet taken, the rounds that ended (id, error), and
    // where results go (none once the player is going away).
    std::optional<Request> request;
    std::vector<std::pair<uint32_t, int>> ended;
    CanberraSoundPlayer *reporter = nullptr;
    bool quit = false;
    bool done = false;

    // The player's thread's own.
    ca_context *context = nullptr;
    uint32_t lastId = 0;
    uint32_t current = 0; // the id of what plays; 0 when nothing does
    bool currentIsFile = false;
    bool loop = false;
    int round = 0;
    QFile file; // the reminder's file, held open while it plays
    QByteArray fileName;
    QByteArray mediaName;
    SteadyClock::time_point roundStarted;
    std::optional<SteadyClock::time_point> replayAt;
    xcb_connection_t *display = nullptr;

    static void onFinished(ca_context *, uint32_t id, int error, void *userdata)
    {
        auto *engine = static_cast<Engine *>(userdata);
        {
            const std::lock_guard lock(engine->mutex);
            engine->ended.emplace_back(id, error);
        }
        engine->wake.notify_all();
    }

    void run()
    {
        snd_lib_error_set_handler(&quietAlsa);
        std::unique_lock lock(mutex);
        for (;;) {
            const auto ready = [this] {
                return quit || request || !ended.empty();
            };
            if (replayAt)
                wake.wait_until(lock, *replayAt, ready);
            else
                wake.wait(lock, ready);
            if (quit)
                break;
            std::optional<Request> next = std::exchange(request, std::nullopt);
            std::vector<std::pair<uint32_t, int>> rounds;
            rounds.swap(ended);
            lock.unlock();
            for (const auto &[id, error] : rounds)
                roundEnded(id, error);
            if (next)
                carryOut(*next);
            else if (replayAt && SteadyClock::now() >= *replayAt)
                nextRound();
            lock.lock();
        }
        lock.unlock();
        cancel();
        closeContext();
        if (display)
            xcb_disconnect(display);
        lock.lock();
        done = true;
        wake.notify_all();
    }

    void report(Outcome outcome, const QString &what)
    {
        const std::lock_guard lock(mutex);
        if (!reporter)
            return;
        // Queued to the player's thread of birth: dropped there if the player is gone by then.
        QMetaObject::invokeMethod(
            reporter, [player = reporter, outcome, what] { emit player->played(outcome, what); },
            Qt::QueuedConnection);
    }

    bool openContext()
    {
        if (context)
            return true;
        // The library picks its first backend that is installed, the sound server's where
        // libcanberra-pulse is, and gives up when that server is not running: ALSA is asked
        // then, which plays on the card directly or through the server's own ALSA plugin.
        for (const char *driver : {static_cast<const char *>(nullptr), "alsa"}) {
            if (ca_context_create(&context) != CA_SUCCESS) {
                context = nullptr;
                return false;
            }
            if (driver)
                ca_context_set_driver(context, driver);
            ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Kestrin",
                                    CA_PROP_APPLICATION_ID, "org.orvane.kestrin",
                                    CA_PROP_APPLICATION_ICON_NAME, "kestrin", nullptr);
            if (ca_context_open(context) == CA_SUCCESS)
                return true;
            closeContext();
        }
        return false;
    }

    void closeContext()
    {
        if (context)
            ca_context_destroy(context);
        context = nullptr;
        current = 0;
    }

    void cancel()
    {
        replayAt.reset();
        if (current && context)
            ca_context_cancel(context, current);
        current = 0;
        loop = false;
        file.close();
    }

    void carryOut(const Request &request)
    {
        cancel();
        if (request.kind == PlayFile)
            startFile(request.path, request.loop);
        else if (request.kind == PlayAlert)
            alert();
    }

    void startFile(const QString &path, bool looped)
    {
        QString why;
        if (!openRegularFileForReading(file, path, why)) {
            alert();
            return;
        }
        // The library opens the file by name: the name of the descriptor just checked where the
        // system has one, so that a file swapped for a pipe or a device since is never read.
        const QString byDescriptor = QStringLiteral("/proc/self/fd/%1").arg(file.handle());
        fileName = QFile::encodeName(QFileInfo::exists(byDescriptor) ? byDescriptor : path);
        mediaName = QFileInfo(path).fileName().toUtf8();
        loop = looped;
        round = 0;
        if (!playRound()) {
            // A format the library does not read, a damaged file, or no way to play at all.
            file.close();
            loop = false;
            alert();
            return;
        }
        report(Outcome::File, path);
    }

    bool playRound()
    {
        if (!openContext())
            return false;
        Props props;
        props.set(CA_PROP_MEDIA_FILENAME, fileName);
        props.set(CA_PROP_MEDIA_NAME, mediaName);
        props.set(CA_PROP_MEDIA_ROLE, "event");
        props.set(CA_PROP_EVENT_DESCRIPTION, "Reminder");
        // The user's own file is read afresh each time, never kept by the sound server.
        props.set(CA_PROP_CANBERRA_CACHE_CONTROL, "never");
        const uint32_t id = ++lastId;
        if (!props.get() ||
            ca_context_play_full(context, id, props.get(), &Engine::onFinished, this) != CA_SUCCESS)
            return false;
        current = id;
        currentIsFile = true;
        ++round;
        roundStarted = SteadyClock::now();
        replayAt.reset();
        return true;
    }

    void nextRound()
    {
        replayAt.reset();
        if (playRound())
            return;
        // The file went on playing before and cannot now: the server went away, the file was
        // cut short. The loop ends; the next sound looks for a way to play anew.
        cancel();
        closeContext();
    }

    void roundEnded(uint32_t id, int error)
    {
        if (id != current)
            return; // replaced, stopped, or an alert that was given up
        current = 0;
        if (error == CA_SUCCESS) {
            if (loop && currentIsFile)
                replayAt = std::max(SteadyClock::now(), roundStarted + minRound);
            else
                file.close();
            return;
        }
        if (error == CA_ERROR_CANCELED || error == CA_ERROR_DESTROYED)
            return;
        // The stream failed: a file that never played through once gives the alert; a theme
        // sound that failed gives the bell.
        const bool firstRound = currentIsFile && round == 1;
        file.close();
        loop = false;
        closeContext();
        if (firstRound)
            alert();
        else if (!currentIsFile)
            ringBell();
    }

    void alert()
    {
        for (const QString &name : alertSounds()) {
            if (!openContext())
                break;
            Props props;
            props.set(CA_PROP_EVENT_ID, name.toUtf8());
            props.set(CA_PROP_EVENT_DESCRIPTION, "Reminder");
            const uint32_t id = ++lastId;
            if (props.get() && ca_context_play_full(context, id, props.get(), &Engine::onFinished,
                                                    this) == CA_SUCCESS) {
                current = id;
                currentIsFile = false;
                loop = false;
                report(Outcome::Theme, name);
                return;
            }
        }
        // Nothing could be played: the next sound opens the library anew, and finds a sound
        // server that has started since.
        closeContext();
        ringBell();
    }

    void ringBell()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            report(Outcome::Nothing, QString());
            return;
        }
        if (display && xcb_connection_has_error(display)) {
            xcb_disconnect(display);
            display = nullptr;
        }
        if (!display)
            display = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(display)) {
            report(Outcome::Nothing, QString());
            return;
        }
        xcb_bell(display, 0);
        xcb_flush(display);
        report(Outcome::XBell, QString());
    }
};

CanberraSoundPlayer::CanberraSoundPlayer(QObject *parent)
    : QObject(parent), m_engine(std::make_shared<Engine>())
{
    m_engine->reporter = this;
}

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    std::unique_lock lock(m_engine->mutex);
    m_engine->reporter = nullptr;
    m_engine->quit = true;
    m_engine->wake.notify_all();
    if (!m_thread.joinable())
        return;
    const bool ended = m_engine->wake.wait_for(lock, std::chrono::milliseconds(exitWaitMs),
                                               [this] { return m_engine->done; });
    lock.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach(); // it holds the engine, which goes with it
}

QStringList CanberraSoundPlayer::alertSounds()
{
    return {QStringLiteral("dialog-warning"), QStringLiteral("alarm-clock-elapsed"),
            QStringLiteral("bell")};
}

void CanberraSoundPlayer::post(int kind, const QString &path, bool loop)
{
    {
        const std::lock_guard lock(m_engine->mutex);
        m_engine->request = Request{kind, path, loop};
    }
    m_engine->wake.notify_all();
    // The thread, and with it the sound stack, comes with the first sound.
    if (!m_thread.joinable())
        m_thread = std::thread([engine = m_engine] { engine->run(); });
}

void CanberraSoundPlayer::playFile(const QString &path, bool loop)
{
    post(PlayFile, path, loop);
}

void CanberraSoundPlayer::playAlert()
{
    post(PlayAlert, QString(), false);
}

void CanberraSoundPlayer::stop()
{
    post(Stop, QString(), false);
}

std::unique_ptr<SoundPlayer> createSoundPlayer()
{
    return std::make_unique<CanberraSoundPlayer>();
}

} // namespace kestrin
