#include "trayicon.h"

#include "trayhost.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace kestrin {

TrayIcon::TrayIcon(const QIcon &icon, QMenu *menu, std::function<bool()> available, QObject *parent)
    : QObject(parent), m_icon(icon), m_menu(menu), m_available(std::move(available))
{
    m_icon.setToolTip(QStringLiteral("Your Reminder"));
    m_icon.setContextMenu(menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activate);

    // A left press opens the menu only once it is clear that no double click follows; the menu
    // would otherwise swallow the double click's second press.
    m_singleClickTimer.setSingleShot(true);
    m_singleClickTimer.setInterval(QApplication::doubleClickInterval());
    connect(&m_singleClickTimer, &QTimer::timeout, this, &TrayIcon::openMenu);

    m_availabilityTimer.setInterval(AvailabilityCheckMs);
    connect(&m_availabilityTimer, &QTimer::timeout, this, &TrayIcon::checkAvailability);
    m_wasAvailable = isAvailable();
    if (m_wasAvailable)
        m_reportsDoubleClick = trayReportsDoubleClick();
    else
        m_availabilityTimer.start();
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
    m_availabilityTimer.stop();
    m_wasAvailable = true;
    m_reportsDoubleClick = trayReportsDoubleClick();
    sync();
    emit trayAppeared();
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
