// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/helpwindow.h"
#include "dialogs/about.h"
#include "dialogs/alarm.h"
#include "dialogs/alarm_ev.h"
#include "dialogs/missedwindow.h"
#include "dialogs/options.h"
#include "dialogs/repeat.h"
#include "dialogs/syncconflicts.h"
#include "mainwindowharness.h"
#include "platform/autostart_xdg.h"
#include "platform/regfilebackend.h"
#include "reminders.h"
#include "store/appstate.h"
#include "testsupport.h"
#include "widgets/aolbutton.h"
#include "widgets/overbutton.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A daily reminder due at 14:05 from 20 March 2001, shared by the main window, the popup and the
// missed window, so that each has real content to describe.
TAlarmInfo reminder()
{
    return test::makeReminder({.description = QStringLiteral("Dentist"),
                               .at = QTime(14, 5),
                               .start = QDate(2001, 3, 20),
                               .frequency = FreqDaily,
                               .popupText = QStringLiteral("Call the dentist")});
}

// Labels an interface for a failure message: the object name, else the class name, else "(item)"
// for an interface with no QObject behind it. A push button called btnAdd gives "btnAdd (role
// 0x2b)".
QString where(QAccessibleInterface *iface)
{
    const QObject *o = iface->object();
    const QString who = !o ? QStringLiteral("(item)")
                        : o->objectName().isEmpty()
                            ? QString::fromLatin1(o->metaObject()->className())
                            : o->objectName();
    return QStringLiteral("%1 (role 0x%2)").arg(who).arg(int(iface->role()), 0, 16);
}

// What a user can land on or set off: by the keyboard, or by a screen reader's actions.
bool reachable(QAccessibleInterface *iface)
{
    // The roles listed count even when the control takes no keyboard focus, because a screen
    // reader can still act on them. For any other role the focusable state decides.
    switch (iface->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Link:
    case QAccessible::MenuItem:
        return true;
    default:
        return iface->state().focusable;
    }
}

// Walks the accessible tree depth first from the given interface and appends each reachable
// control without a name to the list. A null child is tolerated, so callers need not check before
// passing one in.
void collectUnnamed(QAccessibleInterface *iface, QStringList &unnamed)
{
    // An invisible node ends the walk for its whole subtree, so a control is judged only if it is
    // showing when the window is built.
    if (!iface || iface->state().invisible)
        return;
    // Trimmed, so that a name made only of spaces counts as missing.
    if (reachable(iface) && iface->text(QAccessible::Name).trimmed().isEmpty())
        unnamed << where(iface);
    // Rows and cells are named by what they show, not by the window.
    switch (iface->role()) {
    // The list, table or tree itself has already been checked above; only its contents are left
    // out.
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
        return;
    default:
        break;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), unnamed);
}

// Finds a control by object name and returns its interface, or null when there is no such widget,
// which callers must check.
QAccessibleInterface *accessible(QWidget *window, const QString &name)
{
    // findChild looks only at descendants, so the window's own name is compared first.
    QWidget *w = window->objectName() == name ? window : window->findChild<QWidget *>(name);
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
}

} // namespace

// Each test has build() make and show one window, then reads it through Qt's accessibility
// interfaces as a screen reader would. init() gives every data row a fresh home, registry file and
// autostart entry, and cleanup() takes the window down before them, so no window outlives what it
// was constructed with. The table of windows in windows() and the branches in build() go together:
// a new window needs an entry in both.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyReachableControlHasAName_data();
    void everyReachableControlHasAName();
    void namesAndDescriptions_data();
    void namesAndDescriptions();
    void minutesListIsLabelledByItsCaptions();
    void customButtonsAreButtonsWithAPressAction();
    void pressActionClicksCustomButtons();
    void aboutLinksAreLinksThatOpen_data();
    void aboutLinksAreLinksThatOpen();

private:
    // Makes and shows the window called by that name. The result is not the caller's to delete:
    // m_main owns the main window, m_window owns the others.
    QWidget *build(const QString &which);
    static void windows();

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<RegFileBackend> m_registry;
    std::unique_ptr<XdgAutostart> m_autostart;
    std::unique_ptr<MainWindowHarness> m_main;
    FakePrompter m_prompter;
    FakeShell m_shell;
    FakeSoundPlayer m_sound;
    AppState m_state;
    // Declared last so that it is destroyed first, ahead of the fakes and backends above that the
    // windows were constructed with.
    std::unique_ptr<QWidget> m_window;
};

void TestAccessibility::initTestCase()
{
    // Interfaces are only made, and kept up to date, while an assistive client listens.
    QAccessible::setActive(true);
}

void TestAccessibility::init()
{
    // The popup takes its regional settings from the default locale, and the expected texts are
    // English, so the machine's own locale must not show through.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The home comes first, because the registry and autostart paths below are built from its
    // config directory.
    m_home = std::make_unique<TempHome>();
    m_registry =
        std::make_unique<RegFileBackend>(m_home->configHome() + QStringLiteral("/registry.reg"));
    m_autostart = std::make_unique<XdgAutostart>(m_home->configHome() +
                                                 QStringLiteral("/autostart/k.desktop"));
    // Drops the addresses opened by an earlier row; aboutLinksAreLinksThatOpen() compares the
    // whole list with a single entry.
    m_shell = FakeShell();
}

void TestAccessibility::cleanup()
{
    // Windows go before the registry and autostart objects handed to them, and the home directory
    // that holds the files goes last.
    m_window.reset();
    m_main.reset();
    m_autostart.reset();
    m_registry.reset();
    m_home.reset();
}

QWidget *TestAccessibility::build(const QString &which)
{
    if (which == QLatin1String("main window")) {
        // The file is written before the window starts, so the list opens with one reminder. This
        // branch returns early and leaves m_window null, since the harness keeps the window.
        m_main = std::make_unique<MainWindowHarness>(MainWindowHarness::NoSweep);
        m_main->writeFile({reminder()});
        return &m_main->startShown();
    }
    if (which == QLatin1String("editor")) {
        m_window = std::make_unique<TfrmAlarm>(m_prompter);
    } else if (which == QLatin1String("repeat")) {
        // Kept under its own type until it is filled, then moved into the plain QWidget pointer,
        // which no longer offers setRepeat(). The popup, missed and sync conflicts branches do the
        // same.
        auto repeat = std::make_unique<TfrmRepeat>(m_prompter);
        // Weekly from 20 March 2001, a Tuesday, at 14:05: this is where the summary "Every Tuesday
        // at 14:05" expected by namesAndDescriptions() comes from.
        repeat->setRepeat(std::nullopt, FreqWeekly, true, {}, QDate(2001, 3, 20), QTime(14, 5),
                          {15});
        m_window = std::move(repeat);
    } else if (which == QLatin1String("options")) {
        m_window = std::make_unique<TfrmOptions>(m_state, *m_registry, *m_autostart, m_prompter,
                                                 QStringLiteral("/usr/bin/kestrin"));
    } else if (which == QLatin1String("about")) {
        m_window = std::make_unique<TfrmAbout>(m_shell);
    } else if (which == QLatin1String("popup")) {
        auto popup = std::make_unique<TfrmAlarmEvent>(m_state, nullptr);
        popup->setAllowAgain(true);
        popup->fill(reminder(), RegionalSettings::fromLocale(QLocale()));
        m_window = std::move(popup);
    } else if (which == QLatin1String("missed")) {
        auto missed = std::make_unique<MissedWindow>(m_sound, nullptr, nullptr);
        MissedReminder row;
        row.alarm = reminder();
        row.count = 2;
        row.lastDue = QDateTime(QDate(2001, 3, 15), QTime(10, 30));
        missed->addMissed({row});
        m_window = std::move(missed);
    } else if (which == QLatin1String("sync conflicts")) {
        auto conflicts = std::make_unique<TfrmSyncConflicts>();
        conflicts->setRows({{QStringLiteral("Dentist"), QStringLiteral("Popup text"),
                             QStringLiteral("From the laptop"), QStringLiteral("the server"),
                             QStringLiteral("From here"), QStringLiteral("2001-03-15 10:30")}});
        m_window = std::move(conflicts);
    } else if (which == QLatin1String("help")) {
        showHelpTopic(nullptr, HelpFrontPage);
        // The call above hands back no window here, so it is looked up among the top-level widgets
        // by object name. m_window then owns it, and cleanup() deletes it like the others.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("HelpWindow"))
                m_window.reset(w);
        if (!m_window)
            qFatal("no help window");
    } else {
        // A misspelt window name in a data row stops the whole run here instead of handing a null
        // window to the test.
        qFatal("no window %s", qPrintable(which));
    }
    // Not exec(): the tree is the same, and no modal loop has to be left.
    m_window->show();
    // Only a warning, because the accessible tree can be read even when the platform does not
    // report the window as exposed.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("%s not exposed", qPrintable(which));
    return m_window.get();
}

void TestAccessibility::windows()
{
    // Each row's name is also its value, the string that build() compares against.
    QTest::addColumn<QString>("window");
    for (const char *w : {"main window", "editor", "repeat", "options", "about", "popup", "help",
                          "missed", "sync conflicts"})
        QTest::newRow(w) << QString::fromLatin1(w);
}

void TestAccessibility::everyReachableControlHasAName_data()
{
    windows();
}

void TestAccessibility::everyReachableControlHasAName()
{
    QFETCH(QString, window);
    QWidget *w = build(window);
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(w), unnamed);
    // All the nameless controls are gathered before this check, so one failure lists every one of
    // them in that window.
    QVERIFY2(unnamed.isEmpty(),
             qPrintable(QStringLiteral("without a name: ") + unnamed.join(QStringLiteral(", "))));
}

void TestAccessibility::namesAndDescriptions_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description"); // null: whatever it is

    // A null string means the description is not compared. The test asks isNull(), so an expected
    // description that is empty but not null would still be compared.
    const QString any;
    auto row = [](const char *window, const char *control, const QString &name,
                  const QString &description) {
        // The row is named after window and control, for example "editor btnOK", which keeps rows
        // apart when a window appears several times.
        QTest::addRow("%s %s", window, control)
            << QString::fromLatin1(window) << QString::fromLatin1(control) << name << description;
    };
    row("main window", "ListViewAlarm", QStringLiteral("Reminders"),
        QStringLiteral("This is the list of your reminders"));
    // The hints never show as tooltips, so the status bar is the only other place they are read.
    row("main window", "btnAdd", QStringLiteral("Add"),
        QStringLiteral("Adding new reminders into list"));
    row("main window", "btnDelete", QStringLiteral("Remove"),
        QStringLiteral("Removing selected item from the list"));
    row("main window", "btnAbout", QStringLiteral("About"), QStringLiteral("About Kestrin!"));
    row("main window", "btnExit", QStringLiteral("Exit..."), QStringLiteral("Close and exit..."));
    row("editor", "UDatePicker", QStringLiteral("Until date"), any);
    row("editor", "btnBrowse1", QStringLiteral("Choose a sound file"), any);
    row("editor", "btnBrowse2", QStringLiteral("Choose a file to open"), any);
    row("editor", "btnOK", QStringLiteral("o k"), any);
    row("editor", "DescEdit", QStringLiteral("Description:"), any);
    row("editor", "SEEdit", QStringLiteral("Play sound:"), any);
    row("repeat", "cbxDay1", QStringLiteral("Monday"), any);
    row("repeat", "edtTimes", QStringLiteral("At times"),
        QStringLiteral("Times of day as HH:MM, separated by commas"));
    row("repeat", "lblSummary", QStringLiteral("Repeat summary"),
        QStringLiteral("Every Tuesday at 14:05"));
    row("help", "HelpBrowser", QStringLiteral("Help topic"), any);
    row("options", "cbxRun", QStringLiteral("Run on Windows startup"), any);
    row("popup", "memoText", QStringLiteral("Reminder text"), any);
    row("popup", "cobMin", QStringLiteral("Remind me again in minutes"), any);
    row("about", "Label4", Maker::webAddress(), QStringLiteral("Open the web page"));
    row("about", "Label5", Maker::name(), QStringLiteral("Write an e-mail to ") + Maker::email());
}

void TestAccessibility::namesAndDescriptions()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QAccessibleInterface *iface = accessible(build(window), control);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
    if (!description.isNull())
        QCOMPARE(iface->text(QAccessible::Description), description);
}

// On Linux a drop-down list is named by the item it shows, once one is chosen; its captions
// then reach the screen reader as the labels it is labelled by.
void TestAccessibility::minutesListIsLabelledByItsCaptions()
{
    // The cast holds because the "popup" branch of build() makes exactly this type.
    auto *popup = static_cast<TfrmAlarmEvent *>(build(QStringLiteral("popup")));
    // This is the name set on the widget itself. The interface may report the chosen item instead,
    // which is why the two are looked at separately.
    QCOMPARE(popup->cobMin->accessibleName(), QStringLiteral("Remind me again in minutes"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(popup->cobMin);
    QStringList labels;
    for (const auto &relation : iface->relations(QAccessible::Label))
        labels << relation.first->text(QAccessible::Name);
    // Order counts: the captions must come as they are read around the list, the one before it and
    // then the one after it.
    QCOMPARE(labels,
             (QStringList{QStringLiteral("Remind me again in"), QStringLiteral("minutes.")}));

    // With an item chosen the name may be that item's text, which differs by platform, so it only
    // has to be something.
    popup->cobMin->setCurrentIndex(2);
    QVERIFY(!iface->text(QAccessible::Name).isEmpty());
}

void TestAccessibility::customButtonsAreButtonsWithAPressAction()
{
    QWidget *w = build(QStringLiteral("main window"));
    QList<QAbstractButton *> buttons;
    for (auto *b : w->findChildren<TOverButton *>())
        buttons << b;
    for (auto *b : w->findChildren<TAOLButton *>())
        buttons << b;
    // The exact number keeps the loop below from passing over an empty or shortened list. It has
    // to follow when the main window gains or loses such a button.
    QCOMPARE(buttons.size(), 9);
    for (QAbstractButton *b : buttons) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(b);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        // The ampersand only marks the shortcut letter, so a text of "&Add" must be announced as
        // "Add".
        QCOMPARE(iface->text(QAccessible::Name), QString(b->text()).remove(QLatin1Char('&')));
        // Only the letter that works: Remove gave Alt+R to the Reminders menu.
        QCOMPARE(iface->text(QAccessible::Accelerator),
                 b->shortcut().toString(QKeySequence::NativeText));
        QVERIFY(iface->actionInterface());
        QVERIFY2(iface->actionInterface()->actionNames().contains(
                     QAccessibleActionInterface::pressAction()),
                 qPrintable(b->objectName()));
    }
}

void TestAccessibility::pressActionClicksCustomButtons()
{
    // A bare window of its own, so that pressing the buttons sets off none of the main window's
    // commands.
    QWidget window;
    auto *over = new TOverButton(QStringLiteral("&Preview"), QIcon(), &window);
    auto *flat = new TAOLButton(QStringLiteral("Hide"), &window);
    // Moved down so that the two buttons do not both sit at the window's top left corner.
    flat->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QAbstractButton *b :
         {static_cast<QAbstractButton *>(over), static_cast<QAbstractButton *>(flat)}) {
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        QAccessible::queryAccessibleInterface(b)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        // Polls while events run, because the click may arrive only after doAction() has returned.
        QTRY_COMPARE(clicked.count(), 1);
    }
}

void TestAccessibility::aboutLinksAreLinksThatOpen_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("opens");
    QTest::newRow("web page") << QStringLiteral("Label4") << Maker::webAddress();
    QTest::newRow("e-mail") << QStringLiteral("Label5")
                            << QStringLiteral("mailto:") + Maker::email();
}

void TestAccessibility::aboutLinksAreLinksThatOpen()
{
    QFETCH(QString, control);
    QFETCH(QString, opens);
    QWidget *box = build(QStringLiteral("about"));
    QAccessibleInterface *iface = accessible(box, control);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Link);
    QVERIFY(iface->state().linked);
    QAccessibleActionInterface *actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Comparing the whole list shows that one press opens one address, once. For Label5 that is
    // the mail address with "mailto:" in front.
    QCOMPARE(m_shell.urls, QStringList{opens});
    // Following a link must not close the box.
    QVERIFY(box->isVisible());
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
