// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

namespace kestrin {

// A button of a notification: the key it reports when chosen, and its caption.
struct NotifierAction
{
    QString key;
    QString label;
};

// The desktop's notifications: a reminder still reaches the user where its popup cannot come to
// the front (a full-screen program, a desktop that keeps new windows behind). Sending never
// blocks and never fails aloud; where the desktop has no notification service nothing is sent.
class Notifier : public QObject
{
    Q_OBJECT

public:
    using Id = quint64; // this program's own number for a notification; 0: none was sent

    // A lasting, urgent notification without a sound of its own (the reminder plays its own).
    virtual Id notify(const QString &summary, const QString &body) = 0;
    // News of the program itself (where it went at a first start): normal urgency, as any
    // program's notice; only what falls due is urgent.
    virtual Id inform(const QString &summary, const QString &body) = 0;
    // A due reminder's notification with buttons beside its default action, where the service
    // shows buttons (it reports the "actions" capability); elsewhere it comes without them.
    virtual Id notifyWithActions(const QString &summary, const QString &body,
                                 const QList<NotifierAction> &actions)
    {
        Q_UNUSED(actions);
        return notify(summary, body);
    }
    // Takes a notification off the screen; an id that is gone or 0 is ignored.
    virtual void withdraw(Id id) = 0;

    // One notification for several reminders: summary over one description a line.
    Id notifyList(const QString &summary, const QStringList &descriptions)
    {
        return notify(summary, descriptions.join(QLatin1Char('\n')));
    }

signals:
    // The user chose the notification itself (its default action): bring up what it tells of.
    void activated(kestrin::Notifier::Id id);
    // The user chose one of its buttons.
    void actionInvoked(kestrin::Notifier::Id id, const QString &key);
    // The desktop's notification service has taken the notification: it is on the screen. Never
    // for one that no service took, nor for one withdrawn before it was.
    void delivered(kestrin::Notifier::Id id);
};

// Sends nothing: systems without a notification service of this kind, and tests.
class NullNotifier final : public Notifier
{
public:
    Id notify(const QString &, const QString &) override { return 0; }
    Id inform(const QString &, const QString &) override { return 0; }
    void withdraw(Id) override {}
};

class DesktopBus;

// The desktop's own, on bus's session bus where it speaks D-Bus, or a NullNotifier where there is
// none.
std::unique_ptr<Notifier> createNotifier(const DesktopBus &bus);

} // namespace kestrin
