// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <memory>

namespace kestrin {

// A single-shot timer for the wall clock: it fires once the given time has passed, and says when
// the system's clock is set (by hand or by a time server) while it waits, so that its owner can
// look at the clock again at once instead of at the instant it armed for. On Linux a timerfd on
// CLOCK_REALTIME, armed for an absolute instant and cancelled by the kernel when the clock is set;
// elsewhere a precise timer that is not told of clock changes.
class WallTimer final : public QObject
{
    Q_OBJECT
public:
    explicit WallTimer(QObject *parent = nullptr);
    ~WallTimer() override;

    // Fires timeout() msecs from now (at once for 0), in place of what was armed before.
    void start(qint64 msecs);
    void stop();
    bool isActive() const { return m_active; }

    // Whether clockSet() can come on this system.
    static bool tellsClockChanges();

Q_SIGNALS:
    void timeout();
    // The system's clock was set while the timer waited; it waits no more.
    void clockSet();

private:
    struct Private;
    std::unique_ptr<Private> d;
    bool m_active = false;
    void fired();
    void cancelled();
};

} // namespace kestrin
