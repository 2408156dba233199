// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/remindercommands.h"
#include "store/alarmlist.h"
#include "sync/caldavclient.h"
#include "sync/modelcodec.h"
#include "sync/syncengine.h"
#include "sync/syncstore.h"

#include <QHash>
#include <QObject>
#include <QUrl>
#include <memory>

namespace kestrin {

class Clock;

// Where the password for user at the calendar url is kept in the desktop's secret store.
QString syncSecretKey(const QString &user, const QString &url);

// Files and programs to open that reminders brought from the calendar server, kept in the sync
// folder (opens.json): each is opened only once the user of this machine has said yes to it.
class ArrivedFiles
{
public:
    explicit ArrivedFiles(const QString &dataDirectory);
    // Paths that came with reminders from the server; those said yes to before stay so.
    bool arrived(const QStringList &paths, QString &why);
    bool isPending(const QString &path) const;
    bool allow(const QString &path, QString &why);

private:
    void load();
    bool save(QString &why);

    QString m_path;
    QStringList m_pending;
    QStringList m_allowed;
};

// Marks the reminders of a List reply with what the store says of them (CommandReply::marks).
void markSynced(CommandReply &reply, const sync::SyncStore &store);

// One run's sync of the list with one calendar: the sync folder beside the data file, the
// protocol client (which keeps the credentials and connections of the run) and the engine, made
// on first use. Both the running program and a command run without one sync through it.
//
// The journal is kept by comparing the list with the one last seen: every change of the list
// that is not the sync's own (the editor, a command, the bus, the due check's and the sweep's
// deletions, another program's change of the data file) is recorded when journal() is called,
// which the program does after each save and before each sync. A list that lost reminders by a
// damaged file is taken as the new baseline instead (setBaseline), so that nothing is removed
// from the calendar that was not removed here.
class SyncSession final : public QObject
{
    Q_OBJECT
public:
    SyncSession(const QString &dataDirectory, const Clock &clock, QObject *parent = nullptr);
    ~SyncSession() override;

    // Reads the sync folder; empty when it read, else what was kept aside.
    QString load();
    sync::SyncStore &store() { return m_store; }
    sync::CalDavClient &client() { return m_client; }
    void setCollection(const QUrl &collection) { m_collection = collection; }
    const QUrl &collection() const { return m_collection; }

    void setBaseline(const TAlarmList &list);
    bool hasBaseline() const { return m_hasBaseline; }
    // Records what changed in list since the baseline, which moves on. Empty when the journal
    // took it, else why not.
    QString journal(const TAlarmList &list);

    // Starts a sync of list; false when one runs already. finished() follows.
    bool start(const TAlarmList &list);
    bool running() const { return m_engine && m_engine->running(); }
    void cancel();

    struct Applied
    {
        QString error;           // the save or the commit failed: nothing moved on
        QStringList notApplied;  // reminders changed here meanwhile: met again next time
        QStringList filesToOpen; // the files and programs to open that arrived
        int changes = 0;
    };
    // Makes the outcome's changes in the list through the command layer, in one save, then
    // lets the store move on. Changes of reminders the journal got an entry for since the sync
    // started are left for the next one.
    Applied apply(const sync::SyncOutcome &outcome, CommandTarget &target);

    // Whether apply() is making its changes now: they are the calendar's, no local ones.
    bool applying() const { return m_applying; }

    // The UID of a reminder; empty for one that has none yet.
    static QString uidOf(const TAlarmInfo &alarm);

signals:
    void finished(const kestrin::sync::SyncOutcome &outcome);

private:
    const Clock &m_clock;
    sync::SyncStore m_store;
    sync::CalDavClient m_client;
    sync::ModelCodec m_codec;
    std::unique_ptr<sync::SyncEngine> m_engine;
    QString m_dataDirectory;
    QUrl m_collection;
    QHash<QString, TAlarmInfo> m_baseline; // by UID
    bool m_hasBaseline = false;
    bool m_applying = false;
    qint64 m_startSeq = 0;
};

} // namespace kestrin
