// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace kestrin {

class CommandSink;
class DesktopBus;

// Kestrin's own name on the user's session bus, org.orvane.Kestrin. At /org/orvane/Kestrin,
// interface org.orvane.Kestrin1 lets other programs of the same user Add(a{sv}),
// Edit(s, a{sv}), Remove(s), List() -> aa{sv} and Show(), and tells them of each reminder that
// falls due (signal ReminderDue(s)); org.freedesktop.Application's Activate shows the window.
// The keys of a{sv} are those of "kestrin --list --json" ("until" is "" for no end); refusals
// are the errors org.orvane.Kestrin1.Error.DescriptionTaken, .NotFound, .InvalidArgument and
// .Failed, with the reason as their message. Requests go to the sink; the bus is never waited
// for (every call on it is asynchronous). Where there is no session bus (or it was given up as
// silent), or another Kestrin has the name, nothing is offered.
class BusService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // A reminder is being presented.
    virtual void reminderDue(const QString &description) = 0;
};

// The service on bus's session bus (settled) where the system has one; else one that offers
// nothing.
std::unique_ptr<BusService> createBusService(CommandSink &sink, const DesktopBus &bus);

} // namespace kestrin
