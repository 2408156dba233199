// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/synccontroller.h"

#include "app/mainwindow.h"
#include "app/windowtarget.h"
#include "desktop/notifier.h"
#include "desktop/prompter.h"
#include "desktop/secretstore.h"
#include "platform/clock.h"
#include "store/settings.h"
#include "sync/serveraddress.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QNetworkInformation>
#include <cstdio>

namespace kestrin {

using namespace sync;

namespace {

// The sync state's times are in UTC. Two hours east of it, 22:30 UTC reads 00:30 on the following
// day.
QString localTimeText(const QDateTime &utc)
{
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// The window is the QObject parent, so the controller is deleted with it at the latest. Both
// timers lead to begin(), which every sync goes through, and its result comes back in finished().
// Neither timer runs yet: configure() starts the period, a change of the list starts the delay.
SyncController::SyncController(TfrmMain &window, const QString &dataDirectory, Parts parts)
    : QObject(&window), m_window(window), m_dataDirectory(dataDirectory), m_parts(std::move(parts)),
      m_arrivedFiles(dataDirectory)
{
    // Single shot and started anew by each change, so a burst of edits gives one sync: edits at 0,
    // 4 and 9 seconds sync at 19.
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(ChangeDelayMs);
    connect(&m_changeTimer, &QTimer::timeout, this, &SyncController::begin);
    m_periodTimer.setInterval(PeriodMs);
    connect(&m_periodTimer, &QTimer::timeout, this, &SyncController::begin);
}

SyncController::~SyncController()
{
    if (m_session)
        m_session->cancel();
    // Whoever waits in syncNow() still gets an answer when the program ends.
    finishWaiting(QStringLiteral("Kestrin is closing."));
}

// May be called again at any time, as accountChanged() does: an existing session is kept and only
// pointed at the new address. It starts no sync itself; that is left to the caller's begin().
bool SyncController::configure()
{
    Settings settings(*m_parts.registry);
    const QString url = settings.readSyncUrl();
    const QString user = settings.readSyncUser();
    if (url.isEmpty()) {
        if (m_session)
            m_session->cancel();
        m_session.reset();
        m_changeTimer.stop();
        m_periodTimer.stop();
        // Forgetting the address makes a later configure() see even the same one as new, and so
        // look for its password afresh.
        m_url.clear();
        finishWaiting(QStringLiteral("Sync is not set up: give a calendar address in Options."));
        publishStatus();
        return false;
    }
    // A password belongs to one user at one address. Clearing m_passwordAsked as well lets begin()
    // ask the secret store about the new pair.
    if (url != m_url || user != m_user) {
        m_password.reset();
        m_passwordAsked = false;
    }
    m_url = url;
    m_user = user;
    m_stopped = false;
    // Connected only where the session is made; connecting on each call would deliver every
    // outcome several times.
    if (!m_session) {
        m_session = std::make_unique<SyncSession>(m_dataDirectory, *m_parts.clock);
        connect(m_session.get(), &SyncSession::finished, this, &SyncController::finished);
        if (const QString said = m_session->load(); !said.isEmpty())
            say(said);
        m_session->setBaseline(m_window.state().alarms);
    }
    m_session->setCollection(QUrl(m_url));
    m_periodTimer.start();
    // This flag outlives the session, so turning sync off and on again does not connect a second
    // time. While there is no session, begin() ignores the signal.
    if (!m_networkWatched) {
        m_networkWatched = true;
        // Where the system tells of its network, a sync follows its return; elsewhere the
        // fifteen minutes do.
        if (QNetworkInformation::loadBackendByFeatures(
                QNetworkInformation::Feature::Reachability)) {
            connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
                    this, [this](QNetworkInformation::Reachability r) {
                        // Site counts as well as Online, as a calendar server may stand in the
                        // local network.
                        if (r == QNetworkInformation::Reachability::Online ||
                            r == QNetworkInformation::Reachability::Site)
                            begin();
                    });
        }
    }
    publishStatus();
    return true;
}

void SyncController::listLoaded()
{
    if (m_session)
        m_session->setBaseline(m_window.state().alarms);
}

void SyncController::listChanged()
{
    // While apply() puts the server's changes into the list, they must not be journaled as changes
    // made here.
    if (!m_session || m_session->applying())
        return;
    if (const QString why = m_session->journal(m_window.state().alarms); !why.isEmpty())
        say(QStringLiteral("Kestrin could not note a change for the calendar: %1. It is found "
                           "again at the next sync, but a removal may come back.")
                .arg(why));
    // Started even when the note failed, because the sync itself finds the change again.
    m_changeTimer.start();
}

void SyncController::popupClosed(const TAlarmInfo &shown)
{
    // Without a UID there is nothing by which the calendar could know the reminder.
    if (!m_session || SyncSession::uidOf(shown).isEmpty())
        return;
    QString why;
    if (!m_session->store().record(ModelCodec::acknowledged(shown, m_parts.clock->now().toUTC()),
                                   why))
        say(QStringLiteral("Kestrin could not note for the calendar that \"%1\" was closed: %2")
                .arg(shown.Description.text(), why));
    m_changeTimer.start();
}

void SyncController::syncNow(std::function<void(const QString &)> done)
{
    // Without a session the settings are read once more, so an address set since then is picked
    // up. If there is still none, done is answered here, as it has not joined m_waiting.
    if (!m_session && !configure()) {
        if (done)
            done(QStringLiteral("Sync is not set up: give a calendar address in Options."));
        return;
    }
    if (done)
        m_waiting << std::move(done);
    // Lifts the stop set for a calendar that was gone, so a request by the user tries the address
    // again.
    m_stopped = false;
    m_passwordDeclined = false; // asked for by the user: a password may be asked for again
    begin();
}

QDateTime SyncController::arrivedAt(const QString &uid) const
{
    return m_session ? m_session->store().arrivedAt(uid) : QDateTime();
}

QList<SyncConflict> SyncController::conflicts() const
{
    return m_session ? m_session->store().state().conflicts : QList<SyncConflict>();
}

bool SyncController::dismissConflict(int index, QString &why)
{
    if (!m_session)
        return false;
    // A reference, unlike the copy conflicts() returns: the removal has to reach the store's own
    // state for saveState() to write it.
    QList<SyncConflict> &all = m_session->store().state().conflicts;
    if (index < 0 || index >= all.size())
        return false;
    all.removeAt(index);
    return m_session->store().saveState(why);
}

bool SyncController::mayOpen(const QString &path)
{
    if (!m_arrivedFiles.isPending(path))
        return true;
    const Prompter::Answer answer = m_parts.prompter->confirm(
        &m_window, QStringLiteral("This reminder came from another device and opens %1. Open it "
                                  "now and whenever it falls due?")
                       .arg(path));
    // A refusal is not stored, so the same path is asked about again the next time.
    if (answer != Prompter::Answer::Yes)
        return false;
    QString why;
    // Failing to store the answer does not undo it: the file opens this time.
    if (!m_arrivedFiles.allow(path, why))
        say(QStringLiteral("Kestrin could not keep your answer (%1): it asks again next time.")
                .arg(why));
    return true;
}

void SyncController::markList(CommandReply &reply) const
{
    if (m_session)
        markSynced(reply, m_session->store());
}

bool SyncController::isForeign(const QString &uid) const
{
    if (!m_session || uid.isEmpty())
        return false;
    const SyncState &state = m_session->store().state();
    // Items are filed under a key, not under the UID, hence the two steps. An empty key means sync
    // has no item for this reminder, so it is not foreign.
    const QString key = state.keyOfUid(uid);
    return !key.isEmpty() && state.items.value(key).foreign;
}

QString SyncController::secretKey() const
{
    return syncSecretKey(m_user, m_url);
}

// Every sync starts here, whether from a timer, the network, the user or a new password. The
// checks run in order: is there a calendar, is a sync already running, has the secret store been
// asked. It may return early and be called again once the store answers.
void SyncController::begin()
{
    if (!m_session)
        return;
    // Those waiting get the last result, rather than being left without an answer.
    if (m_stopped) {
        finishWaiting(m_lastResult);
        return;
    }
    if (m_session->running()) {
        // finished() sees this and syncs once more, so a change made during the run does not wait
        // for the next period.
        m_again = true;
        return;
    }
    // This sync takes the pending change along, so the delayed one is not needed.
    m_changeTimer.stop();
    if (!m_passwordAsked) {
        // Set before the read, because the callback calls begin() again; otherwise the two would
        // call each other without end. The callback may come after the controller is gone, hence
        // the QPointer.
        m_passwordAsked = true;
        if (m_parts.secrets && !m_user.isEmpty()) {
            m_parts.secrets->read(secretKey(), [self = QPointer<SyncController>(this)](
                                                   std::optional<QString> secret, const QString &) {
                // No store to ask: the server says whether it wants a password.
                if (!self)
                    return;
                if (secret)
                    self->m_password = secret;
                self->begin();
            });
            return;
        }
    }
    // With no password known an empty one is set; if the server wants another, its error brings
    // finished() to askPassword().
    m_session->client().setCredentials(m_user, m_password.value_or(QString()));
    TAlarmList &list = m_window.state().alarms;
    // Made since the last load: their UIDs are the calendar file's to give.
    for (int i = 0; i < list.Count(); ++i)
        if (!list.at(i)->schedule) {
            // One reminder without a schedule is enough, since adopt() takes the whole list.
            m_window.sideFile().adopt(list);
            break;
        }
    // Runs after adopt(), so new reminders are journaled with their UIDs, and it picks up what
    // listChanged() could not note.
    m_session->journal(list);
    // Cleared right before the start, so that only requests made during this run ask for another.
    m_again = false;
    m_session->start(list);
}

void SyncController::finished(const SyncOutcome &outcome)
{
    if (outcome.ok) {
        WindowTarget target(m_window);
        const SyncSession::Applied applied = m_session->apply(outcome, target);
        if (applied.changes > 0)
            m_window.finishRequestedChange();
        // The exchange with the server worked, but the list could not be saved here: those waiting
        // are told it failed.
        if (!applied.error.isEmpty()) {
            m_lastResult =
                QStringLiteral("The calendar's changes could not be saved: %1").arg(applied.error);
            say(m_lastResult);
            finishWaiting(m_lastResult);
        } else {
            m_window.syncApplied(outcome, applied.filesToOpen);
            // Everything to be said of one sync is gathered, a line each, into a single message.
            QStringList said;
            for (const ItemProblem &p : outcome.notHeld)
                said << QStringLiteral("\"%1\" stays on the server only: %2")
                            .arg(p.label, p.problem);
            for (const ItemProblem &p : outcome.refused)
                said << QStringLiteral("The server refused \"%1\": %2").arg(p.label, p.problem);
            said << outcome.notes;
            if (!outcome.conflicts.isEmpty())
                said << QStringLiteral("%1 change(s) made both here and elsewhere: the later one "
                                       "was kept, the other is in Sync conflicts.")
                            .arg(outcome.conflicts.size());
            if (!said.isEmpty())
                say(said.join(QLatin1Char('\n')));
            m_lastResult = QStringLiteral("synced");
            // An empty error tells those waiting that it worked.
            finishWaiting(QString());
        }
    } else {
        const DavError &e = outcome.error;
        m_lastResult = e.message;
        if (e.kind == ErrorKind::PasswordNeeded || e.kind == ErrorKind::PasswordRefused) {
            // Asked again by a sync of the user's own (Sync now, --sync, Options), not by every
            // quarter of an hour once the user has declined.
            if (!m_passwordDeclined) {
                // Returns without answering those waiting: askPassword() either starts the sync
                // again, whose end answers them, or answers them itself when the user declines.
                askPassword(e.kind == ErrorKind::PasswordRefused);
                return;
            }
            finishWaiting(m_lastResult);
            publishStatus();
            return;
        }
        if (e.kind == ErrorKind::NotFound) {
            // The calendar is gone: asking again every quarter of an hour would say so each time.
            m_stopped = true;
            m_lastResult = QStringLiteral("The calendar %1 is gone (%2). Sync stops until the "
                                          "address is given again in Options.")
                               .arg(m_url, e.message);
            say(m_lastResult);
        } else if (outcome.sayError && m_waiting.isEmpty()) {
            say(QStringLiteral("Sync with %1 failed: %2").arg(m_url, e.message));
        }
        finishWaiting(m_lastResult);
    }
    publishStatus();
    // Queued rather than called, so this handler returns before the next sync starts. A calendar
    // that is gone is not tried again.
    if (m_again && !m_stopped)
        QTimer::singleShot(0, this, &SyncController::begin);
}

void SyncController::askPassword(bool refused)
{
    const QString prompt =
        refused ? QStringLiteral("The calendar server refused the password for %1. Password:")
                      .arg(m_user.isEmpty() ? m_url : m_user)
                : QStringLiteral("The calendar server %1 asks for a password%2. Password:")
                      .arg(QUrl(m_url).host(),
                           m_user.isEmpty() ? QString() : QStringLiteral(" for ") + m_user);
    std::optional<QString> given;
    if (m_parts.askPassword) {
        given = m_parts.askPassword(prompt);
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(&m_window, QStringLiteral("Sync"), prompt,
                                                   QLineEdit::Password, QString(), &ok);
        // In the dialog, cancelling and leaving the field empty both count as declining.
        if (ok && !text.isEmpty())
            given = text;
    }
    // While this is set, finished() no longer asks; syncNow() clears it.
    m_passwordDeclined = !given;
    if (!given) {
        m_lastResult = refused ? QStringLiteral("The server refused the password.")
                               : QStringLiteral("The server asks for a password.");
        finishWaiting(m_lastResult);
        publishStatus();
        return;
    }
    m_password = given;
    // Kept before the server has accepted it; if it is refused, the next answer is written under
    // the same key. Without a user name nothing is stored, just as begin() then reads nothing.
    if (m_parts.secrets && !m_user.isEmpty())
        m_parts.secrets->write(secretKey(), *given, [](const QString &) {
            // Without a secret store it is asked for again at the next start.
        });
    begin();
}

void SyncController::finishWaiting(const QString &error)
{
    // The list is emptied before the callbacks run, so one that calls syncNow() joins a fresh list
    // instead of changing the one being walked.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &done : waiting)
        done(error);
}

void SyncController::say(const QString &text)
{
    std::fprintf(stderr, "kestrin: %s\n", qUtf8Printable(text));
    if (m_parts.notifier) {
        m_parts.notifier->inform(QStringLiteral("Kestrin sync"), text);
        return;
    }
    // Without a notifier a message box is shown, from the event loop, so it does not hold up the
    // caller midway. The window may have closed by then, so that is checked when it runs.
    QTimer::singleShot(0, this, [this, text] {
        if (!m_window.isClosed())
            m_parts.prompter->message(&m_window, text);
    });
}

QString SyncController::syncStatusText() const
{
    if (!m_session)
        return QStringLiteral("Not set up.");
    const SyncStatus &status = m_session->store().status();
    if (running())
        return QStringLiteral("Syncing...");
    QString text = status.lastSuccess.isValid()
                       ? QStringLiteral("Last sync: %1").arg(localTimeText(status.lastSuccess))
                       : QStringLiteral("Not synced yet");
    // A recorded error comes first; the last result is added only where none is recorded, so the
    // failure is not told twice.
    if (!status.lastError.isEmpty())
        text += QStringLiteral("; failing: %1").arg(status.lastError);
    else if (m_stopped && !m_lastResult.isEmpty())
        text += QStringLiteral("; ") + m_lastResult;
    return text;
}

void SyncController::publishStatus()
{
    QString notice;
    if (m_session) {
        const SyncStatus &status = m_session->store().status();
        const QDateTime now = m_parts.clock->now().toUTC();
        // Failing since 10:00 gives no notice at 10:59 and one at 11:00. If the last success was
        // at 09:45, the notice names that time, not 10:00. Without a session the notice is empty,
        // which clears an old one.
        if (status.failingSince.isValid() && status.failingSince.secsTo(now) >= QuietFailureSecs) {
            notice =
                status.lastSuccess.isValid()
                    ? QStringLiteral("Not synced since %1").arg(localTimeText(status.lastSuccess))
                    : QStringLiteral("Not synced since %1").arg(localTimeText(status.failingSince));
        }
    }
    emit statusChanged(syncStatusText(), notice);
}

void SyncController::accountChanged(const QString &url, const QString &user,
                                    const QString &password)
{
    if (!password.isEmpty()) {
        m_password = password;
        m_passwordAsked = true;
        if (m_parts.secrets && !user.isEmpty()) {
            // Made from the arguments, not by secretKey(), because m_user and m_url still hold the
            // old account until configure() runs.
            const QString key = syncSecretKey(user, url);
            m_parts.secrets->write(
                key, password, [self = QPointer<SyncController>(this)](const QString &error) {
                    if (self && !error.isEmpty())
                        self->say(QStringLiteral("The desktop's keyring could not keep the sync "
                                                 "password (%1): it is asked for again at the next "
                                                 "start.")
                                      .arg(error));
                });
        }
    }
    // configure() forgets the password when the address or user differs. This copy brings the new
    // one back below, so begin() need not read a store that may still be writing it.
    const std::optional<QString> keep = m_password;
    // A sync under way still uses the old account, so it is ended before the settings are read.
    if (m_session && m_session->running())
        m_session->cancel();
    if (!configure())
        return;
    if (!password.isEmpty()) {
        m_password = keep;
        m_passwordAsked = true;
    }
    begin();
}

CalDavClient &SyncController::probe(const QString &user, const QString &password)
{
    if (!m_probe)
        m_probe = std::make_unique<CalDavClient>();
    QString pass = password;
    // An empty field in Options stands for the password already known, but only for the same user.
    if (pass.isEmpty() && user == m_user && m_password)
        pass = *m_password;
    m_probe->setCredentials(user, pass);
    return *m_probe;
}

void SyncController::findCalendars(const QString &url, const QString &user, const QString &password,
                                   Found done)
{
    probe(user, password).discover(QUrl(url), [done](const DavError &e, const Discovery &d) {
        if (!e.ok()) {
            // A failure gives an empty list and the message; success gives the list, the home
            // address and an empty error.
            done({}, {}, e.message);
            return;
        }
        QList<Calendar> found;
        // A calendar without a display name is listed by the path of its address.
        for (const CollectionInfo &c : d.calendars)
            found << Calendar{c.displayName.isEmpty() ? c.url.path() : c.displayName,
                              c.url.toString()};
        done(found, d.home.toString(), {});
    });
}

void SyncController::createCalendar(const QString &home, const QString &name, const QString &user,
                                    const QString &password, Made done)
{
    probe(user, password).makeCalendar(QUrl(home), name, [done](const DavError &e, const QUrl &u) {
        // An empty address tells the caller that nothing was made.
        done(e.ok() ? u.toString() : QString(), e.message);
    });
}

} // namespace kestrin
