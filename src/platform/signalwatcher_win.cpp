// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/signalwatcher.h"

#include <QSocketNotifier>

namespace kestrin {

// Windows ends a program at log-off through the session messages that Qt turns into
// commitDataRequest and a quit, so there are no signals to watch.
SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent) {}

SignalWatcher::~SignalWatcher() = default;

void SignalWatcher::readPipe() {}

} // namespace kestrin
