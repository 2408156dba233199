// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace kestrin {

// Lets one instance run per data file. The first holds a lock beside the data file; a later
// start finds it held, asks the running instance to show its window and ends.
class InstanceGuard : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        enum class Kind
        {
            Acquired,   // this instance runs
            HandedOver, // the running one was asked to show itself and answered
            Refused,    // the lock is held or in the way, and nobody took the hand-over
        };
        Kind kind = Kind::Refused;
        QString lockFile; // the lock tried last
        QString reason;   // a few words on why, for the message; may be empty
        // Refused although no Kestrin of this user holds the lock: something else is in its
        // way (a folder, another user's file), and the message must not claim a running one.
        bool blocked = false;
        QByteArray reply = {}; // HandedOver with a request: the running instance's answer
    };
    using Reply = std::function<void(const QByteArray &reply)>;
    using StillWanted = std::function<bool()>;

    using QObject::QObject;
    // dataDirectory: the folder of the data file this instance is to work on. Called once the
    // settings have named it and before the file is read.
    virtual Outcome acquire(const QString &dataDirectory) = 0;

Q_SIGNALS:
    // A later start asked this instance to show its window.
    void showRequested();
    // A later start (the command line) handed this instance a request; reply sends the answer
    // back, once, and wanted says whether the sender still waits for it.
    void requestReceived(const QByteArray &request, const kestrin::InstanceGuard::Reply &reply,
                         const kestrin::InstanceGuard::StillWanted &wanted);
};

// What the user is told when the guard refused: never an end without a word, and never a
// running instance where there is none.
inline QString RefusedMessage(const InstanceGuard::Outcome &outcome)
{
    if (outcome.blocked)
        return QStringLiteral("Kestrin cannot start: the lock file %1 %2.")
            .arg(outcome.lockFile, outcome.reason);
    const QString where = outcome.reason.isEmpty()
                              ? outcome.lockFile
                              : QStringLiteral("%1: %2").arg(outcome.lockFile, outcome.reason);
    return QStringLiteral("Kestrin seems to be running already (lock file %1).").arg(where);
}

} // namespace kestrin
