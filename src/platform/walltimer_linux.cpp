// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/walltimer.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace kestrin {

struct WallTimer::Private
{
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
};

WallTimer::WallTimer(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (d->fd < 0)
        qFatal("Kestrin: no timer for the wall clock: %s", strerror(errno));
    d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        quint64 expirations = 0;
        const ssize_t n = ::read(d->fd, &expirations, sizeof expirations);
        if (n == sizeof expirations)
            fired();
        else if (n < 0 && errno == ECANCELED)
            cancelled();
    });
}

WallTimer::~WallTimer()
{
    if (d->fd >= 0)
        ::close(d->fd);
}

void WallTimer::start(qint64 msecs)
{
    // An absolute instant on CLOCK_REALTIME: the kernel cancels the wait when the clock is set.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 wait = std::max<qint64>(0, msecs);
    itimerspec at{};
    at.it_value.tv_sec = now.tv_sec + static_cast<time_t>(wait / 1000);
    at.it_value.tv_nsec = now.tv_nsec + static_cast<long>(wait % 1000) * 1000000L;
    if (at.it_value.tv_nsec >= 1000000000L) {
        at.it_value.tv_sec += 1;
        at.it_value.tv_nsec -= 1000000000L;
    }
    // Zero would disarm it: the instant just past is as good as now.
    if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0)
        at.it_value.tv_nsec = 1;
    if (::timerfd_settime(d->fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) == 0) {
        m_active = true;
        return;
    }
    // The clock was set while the wait armed before was still unread: the kernel arms the new
    // wait all the same and says so with ECANCELED. The owner hears of the change as it would
    // have from the wait itself, so the timer neither goes deaf nor loses the clock's change.
    m_active = errno == ECANCELED;
    if (m_active)
        QMetaObject::invokeMethod(this, &WallTimer::cancelled, Qt::QueuedConnection);
}

void WallTimer::stop()
{
    const itimerspec none{};
    ::timerfd_settime(d->fd, 0, &none, nullptr);
    m_active = false;
}

bool WallTimer::tellsClockChanges()
{
    return true;
}

void WallTimer::fired()
{
    if (!m_active)
        return;
    m_active = false;
    Q_EMIT timeout();
}

void WallTimer::cancelled()
{
    if (!m_active)
        return;
    m_active = false;
    Q_EMIT clockSet();
}

} // namespace kestrin
