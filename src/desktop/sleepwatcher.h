// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <memory>

namespace kestrin {

// Tells when the machine wakes from sleep or hibernation. The base class tells nothing by itself:
// tests call notifyResumed(), and each OS has a watcher that does (where it can).
class SleepWatcher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void notifyResumed() { Q_EMIT resumed(); }

Q_SIGNALS:
    void resumed();
};

class DesktopBus;

// The watcher of this OS (on Linux logind's word on bus's system bus); one that never reports
// where the OS offers no notice.
std::unique_ptr<SleepWatcher> createSleepWatcher(const DesktopBus &bus);

} // namespace kestrin
