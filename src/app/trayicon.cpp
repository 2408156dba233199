// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/trayicon.h"

#include "desktop/trayhost.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace kestrin {

namespace {

const QString TipTitle = QStringLiteral("Your Reminder");

// An X11 tray announces itself with a MANAGER client message to the root window, which Qt
// listens to; client messages are rare, so any of them is a cheap cue to look again.
class TrayAnnouncementFilter final : public QAbstractNativeEventFilter
{
public:
    explicit TrayAnnouncementFilter(TrayIcon *tray) : m_tray(tray) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        constexpr quint8 ClientMessage = 33;
        if (eventType == "xcb_generic_event_t" &&
            (static_cast<const quint8 *>(message)[0] & 0x7f) == ClientMessage)
            QMetaObject::invokeMethod(m_tray, &TrayIcon::lookAgain, Qt::QueuedConnection);
        return false;
    }

private:
    TrayIcon *m_tray;
};

} // namespace

TrayIcon::TrayIcon(const QIcon &icon, QMenu *menu, std::function<bool()> available,
                   const DesktopBus *bus, QObject *parent)
    : QObject(parent), m_icon(icon), m_menu(menu), m_available(std::move(available)), m_bus(bus)
{
    m_icon.setToolTip(TipTitle);
    m_icon.setContextMenu(menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activate);

    // A left press opens the menu only once it is clear that no double click follows; the menu
    // would otherwise swallow the double click's second press.
    m_singleClickTimer.setSingleShot(true);
    m_singleClickTimer.setInterval(QApplication::doubleClickInterval());
    connect(&m_singleClickTimer, &QTimer::timeout, this, &TrayIcon::openMenu);

    m_wasAvailable = isAvailable();
    if (m_wasAvailable) {
        askHowClicksAreReported();
    } else {
        m_announcements = std::make_unique<TrayAnnouncementFilter>(this);
        QCoreApplication::instance()->installNativeEventFilter(m_announcements.get());
        watchTrayHosts(m_bus, this, [this] { lookAgain(); });
    }
}

TrayIcon::~TrayIcon()
{
    if (m_announcements)
        QCoreApplication::instance()->removeNativeEventFilter(m_announcements.get());
}

void TrayIcon::lookAgain()
{
    if (!m_wasAvailable)
        checkAvailability();
}

bool TrayIcon::isAvailable() const
{
    return m_available ? m_available() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setEnabled(bool enabled)
{
    m_enabled = enabled;
    sync();
}

void TrayIcon::setTipLines(const QStringList &lines)
{
    const QString tip = (QStringList{TipTitle} + lines).join(QLatin1Char('\n'));
    if (m_icon.toolTip() != tip)
        m_icon.setToolTip(tip);
}

void TrayIcon::sync()
{
    const bool show = m_enabled && m_wasAvailable;
    if (m_icon.isVisible() != show)
        m_icon.setVisible(show);
    if (!show)
        m_singleClickTimer.stop();
}

void TrayIcon::checkAvailability()
{
    if (!isAvailable())
        return;
    if (m_announcements) {
        QCoreApplication::instance()->removeNativeEventFilter(m_announcements.get());
        m_announcements.reset();
    }
    m_wasAvailable = true;
    askHowClicksAreReported();
    sync();
    emit trayAppeared();
}

void TrayIcon::askHowClicksAreReported()
{
    // Until the answer comes (a moment), clicks are taken as the last answer (at first: as an
    // XEmbed tray reports them).
    askTrayReportsDoubleClick(m_bus, this,
                              [this](bool reports) { m_reportsDoubleClick = reports; });
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (m_reportsDoubleClick)
            m_singleClickTimer.start();
        else
            emit restoreRequested();
        break;
    case QSystemTrayIcon::DoubleClick:
        m_singleClickTimer.stop();
        emit restoreRequested();
        break;
    case QSystemTrayIcon::Context:
        // Most trays open the context menu themselves; this covers those that only report it.
        if (m_reportsDoubleClick)
            openMenu();
        break;
    default:
        break;
    }
}

void TrayIcon::openMenu()
{
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

} // namespace kestrin
