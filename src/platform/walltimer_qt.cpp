// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/walltimer.h"

#include <QTimer>
#include <algorithm>

namespace kestrin {

// Runs the wait on one QTimer, whose timeout goes through fired() so that m_active is already
// false when a listener calls start() again.
struct WallTimer::Private
{
    QTimer timer;
};

WallTimer::WallTimer(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer);
    connect(&d->timer, &QTimer::timeout, this, &WallTimer::fired);
}

WallTimer::~WallTimer() = default;

void WallTimer::start(qint64 msecs)
{
    // Clamped to 0 through 86,400,000 ms, which fits an int: a 48-hour wait fires after 24.
    d->timer.start(static_cast<int>(std::clamp<qint64>(msecs, 0, 24LL * 3600 * 1000)));
    m_active = true;
}

void WallTimer::stop()
{
    d->timer.stop();
    m_active = false;
}

bool WallTimer::tellsClockChanges()
{
    return false;
}

void WallTimer::fired()
{
    m_active = false;
    Q_EMIT timeout();
}

void WallTimer::cancelled() {}

} // namespace kestrin
