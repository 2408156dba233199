#pragma once

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace kestrin {

// What the menu items run; every item is bound to one of these.
struct MenuHandlers
{
    std::function<void()> add, remove, edit, preview, options, hide, exit, contents, about, restore,
        help;
};

// The menu bar MainMenu of the main window and the tray's PopupMenu. Items carry their design
// names as object names (Add1, pmiRestore, ...), so tests and callers find them by name.
class MainMenus final : public QObject
{
    Q_OBJECT
public:
    MainMenus(QMenuBar *bar, QWidget *owner, MenuHandlers handlers);
    ~MainMenus() override;

    QMenu *PopupMenu() const { return m_popup; }
    QMenu *Reminders1() const { return m_reminders; }
    QMenu *Help2() const { return m_help; }
    // The item called name in either menu, or nullptr.
    QAction *item(const QString &name) const;

private:
    QAction *addItem(QMenu *menu, const char *name, const QString &caption,
                     const std::function<void()> &handler);
    void addSeparator(QMenu *menu, const char *name);

    MenuHandlers m_handlers;
    QMenu *m_reminders = nullptr;
    QMenu *m_help = nullptr;
    QMenu *m_popup = nullptr;
};

} // namespace kestrin
