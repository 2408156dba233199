// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAction>
#include <QList>
#include <QObject>
#include <utility>

class QMenu;
class QMenuBar;
class QWidget;

namespace kestrin {

// The menu bar MainMenu of the main window and the tray's PopupMenu. Items carry their design
// names as object names (Add1, pmiRestore, ...), so tests and callers find them by name.
class MainMenus final : public QObject
{
    Q_OBJECT
public:
    MainMenus(QMenuBar *bar, QWidget *owner);
    ~MainMenus() override;

    // Connects every item straight to the handler of window that it runs. The connections are
    // handed back so that the window can cut them when it stops taking commands.
    template <class Window> QList<QMetaObject::Connection> connectTo(Window *window) const
    {
        const std::pair<const char *, void (Window::*)()> runs[] = {
            {"Add1", &Window::btnAddClick},
            {"Remove1", &Window::btnDeleteClick},
            {"Edit1", &Window::btnEditClick},
            {"Preview1", &Window::btnPreviewClick},
            {"Import1", &Window::Import1Click},
            {"Export1", &Window::Export1Click},
            {"Options1", &Window::btnOptionsClick},
            {"Hide1", &Window::btnHideClick},
            {"Exit1", &Window::btnExitClick},
            {"Contents1", &Window::Contents1Click},
            {"About2", &Window::btnAboutClick},
            {"pmiRestore", &Window::pmiRestoreClick},
            {"Closeandexit1", &Window::btnExitClick},
            {"Addnewreminder1", &Window::btnAddClick},
            {"Options2", &Window::btnOptionsClick},
            {"About1", &Window::btnAboutClick},
            {"Help1", &Window::btnHelpClick},
            {"SyncNow1", &Window::SyncNow1Click},
            {"SyncConflicts1", &Window::SyncConflicts1Click},
        };
        QList<QMetaObject::Connection> connections;
        for (const auto &[name, handler] : runs)
            connections << connect(item(QString::fromLatin1(name)), &QAction::triggered, window,
                                   handler);
        return connections;
    }

    QMenu *PopupMenu() const { return m_popup; }
    QMenu *Reminders1() const { return m_reminders; }
    QMenu *Help2() const { return m_help; }
    // The item called name in either menu, or nullptr.
    QAction *item(const QString &name) const;

private:
    QAction *addItem(QMenu *menu, const char *name, const QString &caption);
    void addSeparator(QMenu *menu, const char *name);

    QMenu *m_reminders = nullptr;
    QMenu *m_help = nullptr;
    QMenu *m_popup = nullptr;
};

} // namespace kestrin
