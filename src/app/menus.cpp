// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace kestrin {

// Builds the Reminders and Help menus on the given bar and a separate popup menu, then finds their
// entries again by object name. The constructor fills each menu through addItem and addSeparator,
// which stamp the name on the action; item() searches those names, and connectTo in the header
// uses it to reach each action it wires to a window handler. No handler is attached here, so
// renaming or dropping an entry means changing the table in connectTo as well.
MainMenus::MainMenus(QMenuBar *bar, QWidget *owner) : QObject(owner)
{
    m_reminders = bar->addMenu(QStringLiteral("&Reminders"));
    m_reminders->setObjectName(QStringLiteral("Reminders1"));
    addItem(m_reminders, "Add1", QStringLiteral("&Add"))->setShortcut(QKeySequence(Qt::Key_Insert));
    addItem(m_reminders, "Remove1", QStringLiteral("&Remove"))
        ->setShortcut(QKeySequence(Qt::Key_Delete));
    addItem(m_reminders, "Edit1", QStringLiteral("&Edit"));
    addItem(m_reminders, "Preview1", QStringLiteral("&Preview"));
    // Calendars in and out, beside the commands on one reminder.
    addSeparator(m_reminders, "N7");
    addItem(m_reminders, "Import1", QStringLiteral("&Import..."));
    addItem(m_reminders, "Export1", QStringLiteral("Expor&t..."));
    // The calendar server the list is kept in step with.
    addItem(m_reminders, "SyncNow1", QStringLiteral("Sy&nc now"));
    addItem(m_reminders, "SyncConflicts1", QStringLiteral("Sync &conflicts..."));
    addSeparator(m_reminders, "N5");
    addItem(m_reminders, "Options1", QStringLiteral("&Options"));
    addSeparator(m_reminders, "N4");
    addItem(m_reminders, "Hide1", QStringLiteral("&Hide"));
    addItem(m_reminders, "Exit1", QStringLiteral("&Exit"));

    m_help = bar->addMenu(QStringLiteral("&Help"));
    m_help->setObjectName(QStringLiteral("Help2"));
    addItem(m_help, "Contents1", QStringLiteral("&Contents"))
        ->setShortcut(QKeySequence(Qt::Key_F1));
    addSeparator(m_help, "N3");
    addItem(m_help, "About2", QStringLiteral("&About"))
        ->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));

    // Parentless: a tray menu must not be clipped to or hidden with the main window.
    m_popup = new QMenu();
    m_popup->setObjectName(QStringLiteral("PopupMenu"));
    QAction *restore = addItem(m_popup, "pmiRestore", QStringLiteral("&Restore"));
    // font() hands back a copy, so the bold version takes effect only once setFont stores it.
    QFont bold = restore->font();
    bold.setBold(true);
    restore->setFont(bold);
    m_popup->setDefaultAction(restore);
    addItem(m_popup, "Closeandexit1", QStringLiteral("Close and e&xit..."));
    addSeparator(m_popup, "N2");
    addItem(m_popup, "Addnewreminder1", QStringLiteral("Add new reminder"));
    addSeparator(m_popup, "N6");
    addItem(m_popup, "Options2", QStringLiteral("&Options"));
    addSeparator(m_popup, "N1");
    addItem(m_popup, "About1", QStringLiteral("&About"));
    addItem(m_popup, "Help1", QStringLiteral("&Help"));
}

MainMenus::~MainMenus()
{
    // The other two menus belong to the bar that created them; this one has no parent, so nothing
    // else in the class frees it.
    delete m_popup;
}

QAction *MainMenus::addItem(QMenu *menu, const char *name, const QString &caption)
{
    // The menu owns the new action, so callers may keep the pointer only as long as the menu
    // lives.
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void MainMenus::addSeparator(QMenu *menu, const char *name)
{
    // A separator is an action too, so item("N7") finds one just as it finds a command.
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

QAction *MainMenus::item(const QString &name) const
{
    // The first match wins, in this order, so names must differ across all three menus: About2 is
    // in Help, About1 in the popup.
    for (QMenu *menu : {m_reminders, m_help, m_popup}) {
        for (QAction *action : menu->actions())
            if (action->objectName() == name)
                return action;
    }
    return nullptr;
}

} // namespace kestrin
