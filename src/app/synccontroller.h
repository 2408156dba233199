// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/syncsession.h"
#include "desktop/shell.h"
#include "dialogs/options.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

class Clock;
class Notifier;
class Shell;
class Prompter;
class RegistryBackend;
class SecretStore;
class TfrmMain;

// The desktop's shell for what reminders open, asking first where a file or program came from
// the calendar server (allowed says whether it may be opened).
class ArrivedFileShell final : public Shell
{
public:
    ArrivedFileShell(Shell &inner, std::function<bool(const QString &)> allowed)
        : m_inner(inner), m_allowed(std::move(allowed))
    {
    }
    void open(const QString &path) override
    {
        if (m_allowed(path))
            m_inner.open(path);
    }
    bool openUrl(const QString &url) override { return m_inner.openUrl(url); }

private:
    Shell &m_inner;
    std::function<bool(const QString &)> m_allowed;
};

// The running program's sync: when to sync (at start, about ten seconds after a change of the
// list, every fifteen minutes, when the network comes back, on "Sync now" and --sync), the
// password (from the desktop's secret store, else asked once per run), what a sync's outcome
// changes in the list (through the command layer, in one save) and what is said of it. Made
// only where SyncUrl is set: without it Kestrin makes no request at all.
class SyncController final : public QObject, public SyncAccountHost
{
    Q_OBJECT
public:
    static constexpr int ChangeDelayMs = 10 * 1000;
    static constexpr int PeriodMs = 15 * 60 * 1000;
    static constexpr qint64 QuietFailureSecs = 60 * 60;

    struct Parts
    {
        const Clock *clock = nullptr;
        RegistryBackend *registry = nullptr;
        Prompter *prompter = nullptr;
        Notifier *notifier = nullptr;   // null: none
        SecretStore *secrets = nullptr; // null: the password is asked for each run
        // Asks for the password; nothing when the user declines. Empty: a dialog.
        std::function<std::optional<QString>(const QString &prompt)> askPassword;
    };
    SyncController(TfrmMain &window, const QString &dataDirectory, Parts parts);
    ~SyncController() override;

    // Reads the settings; false when SyncUrl is empty (the caller then drops the controller).
    bool configure();
    // The list as loaded: where journaled changes are measured from.
    void listLoaded();
    // The list changed and was saved (or another program changed it): journal, and sync soon.
    void listChanged();
    // A popup of the reminder was closed for good: its occurrence is done everywhere.
    void popupClosed(const TAlarmInfo &shown);
    // A sync now; done, when given, is called with its result (empty: it worked).
    void syncNow(std::function<void(const QString &error)> done = {});
    // When the reminder with uid last came from the server; invalid when it never did.
    QDateTime arrivedAt(const QString &uid) const;
    bool running() const { return m_session && m_session->running(); }
    // The conflicts kept, newest last; dismissing one forgets it.
    QList<sync::SyncConflict> conflicts() const;
    bool dismissConflict(int index, QString &why);
    // Whether the file or program at path may be opened: one that arrived from the calendar
    // server is asked about once on this machine ("This reminder came from another device and
    // opens ...").
    bool mayOpen(const QString &path);
    // A List reply's reminders marked with what sync says of them.
    void markList(CommandReply &reply) const;
    // Whether the reminder came from another client with parts Kestrin lacks.
    bool isForeign(const QString &uid) const;

    // SyncAccountHost, for Options.
    QString syncStatusText() const override;
    void accountChanged(const QString &url, const QString &user, const QString &password) override;
    void syncNow() override { syncNow({}); }
    void findCalendars(const QString &url, const QString &user, const QString &password,
                       Found done) override;
    void createCalendar(const QString &home, const QString &name, const QString &user,
                        const QString &password, Made done) override;

signals:
    // The time and result of the last sync changed; the notice for the tray and status bar
    // ("Not synced since ...") is empty while syncs work.
    void statusChanged(const QString &status, const QString &notice);

private:
    void begin();
    void finished(const sync::SyncOutcome &outcome);
    void finishWaiting(const QString &error);
    void say(const QString &text);
    void askPassword(bool refused);
    QString secretKey() const;
    void publishStatus();
    // A client for Options' look at a server, apart from the sync's own.
    sync::CalDavClient &probe(const QString &user, const QString &password);

    TfrmMain &m_window;
    QString m_dataDirectory;
    Parts m_parts;
    QString m_url;
    QString m_user;
    std::optional<QString> m_password; // once known this run
    bool m_passwordAsked = false;      // the store was asked, or the user
    bool m_passwordDeclined = false;   // the user would not give it: asked again on request
    bool m_stopped = false;            // the calendar is gone: no more syncs until Options
    std::unique_ptr<SyncSession> m_session;
    std::unique_ptr<sync::CalDavClient> m_probe;
    QTimer m_changeTimer;
    QTimer m_periodTimer;
    bool m_again = false; // a sync was asked for while one ran
    QList<std::function<void(const QString &)>> m_waiting;
    QString m_lastResult;
    bool m_networkWatched = false;
    ArrivedFiles m_arrivedFiles;
};

} // namespace kestrin
