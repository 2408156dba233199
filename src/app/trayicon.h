// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QMenu;

namespace kestrin {

class DesktopBus;

// The program's icon in the desktop's tray. It is in the tray exactly while it is enabled and the
// desktop has a tray; a tray that appears later is picked up when it announces itself: an X11
// tray with the MANAGER message of its selection, a StatusNotifierItem host through its watcher
// on the session bus. Nothing is looked at on a timer, so an idle program stays asleep.
// A left or right click opens the menu at the pointer, a double click asks to restore the window.
// Where the tray reports no double clicks (a StatusNotifierItem host), a left click restores and
// the host itself shows the menu on a right click.
class TrayIcon final : public QObject
{
    Q_OBJECT
public:
    // available: whether the desktop has a tray now (the system's answer when empty). bus: where
    // trays over D-Bus are asked about and watched for; null: nowhere.
    TrayIcon(const QIcon &icon, QMenu *menu, std::function<bool()> available = {},
             const DesktopBus *bus = nullptr, QObject *parent = nullptr);
    ~TrayIcon() override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // Whether the icon is in the tray now.
    bool isPresent() const { return m_icon.isVisible(); }
    bool isAvailable() const;
    QString tip() const { return m_icon.toolTip(); }
    // Lines shown under the tooltip's own "Your Reminder" (what is waiting to be shown again).
    void setTipLines(const QStringList &lines);

    bool reportsDoubleClick() const { return m_reportsDoubleClick; }
    void setReportsDoubleClick(bool reports) { m_reportsDoubleClick = reports; }

    // What the tray reported about a click on the icon.
    void activate(QSystemTrayIcon::ActivationReason reason);

    // The desktop may have gained a tray: look now.
    void lookAgain();

Q_SIGNALS:
    void restoreRequested();
    // The desktop had no tray and now has one.
    void trayAppeared();

private:
    void sync();
    void checkAvailability();
    void openMenu();
    void askHowClicksAreReported();

    QSystemTrayIcon m_icon;
    QMenu *m_menu;
    std::function<bool()> m_available;
    const DesktopBus *m_bus;
    bool m_enabled = false;
    bool m_wasAvailable = false;
    bool m_reportsDoubleClick = true;
    QTimer m_singleClickTimer;
    std::unique_ptr<QAbstractNativeEventFilter> m_announcements;
};

} // namespace kestrin
