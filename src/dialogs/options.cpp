// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/options.h"

#include "desktop/prompter.h"
#include "platform/autostart.h"
#include "platform/regtools.h"
#include "store/settings.h"
#include "widgets/appicon.h"
#include "widgets/designfont.h"
#include "widgets/fitscreen.h"
#include "widgets/fitting.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace kestrin {

namespace {

// A picture drawn from its icon when the dialog is first painted: the dialog is made at start,
// and reading a picture then would cost the start what only a look at Options needs.
class Picture final : public QLabel
{
public:
    Picture(const QIcon &icon, QWidget *parent) : QLabel(parent), m_icon(icon) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_icon.paint(&painter, contentsRect());
    }

private:
    QIcon m_icon;
};

// The group starts 9 pixels right of the designed panel, which ends at 8 + 317 = 325; with its
// width and a margin of 8 the dialog becomes 334 + 290 + 8 = 632 wide.
constexpr int SyncGroupLeft = 334;
constexpr int SyncGroupWidth = 290;

QLabel *picture(QWidget *parent, const QString &themeName, int x, int y)
{
    auto *label = new Picture(glyph(themeName, appIcon()), parent);
    label->setGeometry(x, y, 32, 32);
    return label;
}

} // namespace

TfrmOptions::TfrmOptions(AppState &state, RegistryBackend &registry, Autostart &autostart,
                         Prompter &prompter, QString executablePath, QWidget *parent)
    : QDialog(parent), m_state(state), m_registry(registry), m_autostart(autostart),
      m_prompter(prompter), m_executablePath(std::move(executablePath))
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The designed 334 x 188, with the Sync group beside the designed panel.
    setFixedSize(SyncGroupLeft + SyncGroupWidth + 8, 188);
    // The weight set outright, so the check boxes in the bold group box do not inherit it.
    const QFont f = designPointFont(QStringLiteral("Arial"), 8, false);
    setFont(f);

    auto *panel1 = new QFrame(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel1->setGeometry(8, 8, 317, 137);

    auto *groupBox1 = new QGroupBox(QStringLiteral(" Warnings "), panel1);
    groupBox1->setObjectName(QStringLiteral("GroupBox1"));
    groupBox1->setGeometry(12, 4, 293, 81);
    QFont bold = f;
    bold.setBold(true);
    groupBox1->setFont(bold);

    picture(groupBox1, QStringLiteral("dialog-warning"), 8, 16)
        ->setObjectName(QStringLiteral("Image2"));

    cbxObsoleteWarn =
        new QCheckBox(QStringLiteral("&Warn about obsolete (out of date) reminders"), groupBox1);
    cbxObsoleteWarn->setObjectName(QStringLiteral("cbxObsoleteWarn"));
    cbxObsoleteWarn->setFont(f);
    cbxObsoleteWarn->setGeometry(48, 24, 241, 17);

    cbxDelete = new QCheckBox(QStringLiteral("Warn before &deleting items from list"), groupBox1);
    cbxDelete->setObjectName(QStringLiteral("cbxDelete"));
    cbxDelete->setFont(f);
    cbxDelete->setGeometry(48, 52, 193, 17);

    picture(panel1, QStringLiteral("system-run"), 16, 93)->setObjectName(QStringLiteral("Image1"));

    cbxRun = new QCheckBox(QStringLiteral("&Run on Windows startup"), panel1);
    cbxRun->setObjectName(QStringLiteral("cbxRun"));
    cbxRun->setFont(f);
    cbxRun->setGeometry(60, 100, 141, 17);

    // Sync: the calendar the list is kept in step with. An addition beside the designed panel,
    // which stays as it is.
    auto *groupSync = new QGroupBox(QStringLiteral(" Sync "), this);
    groupSync->setObjectName(QStringLiteral("GroupSync"));
    groupSync->setGeometry(SyncGroupLeft, 8, SyncGroupWidth, 137);
    groupSync->setFont(bold);
    QList<QLabel *> captions;
    // Makes one caption and its field at height y and returns the field. The buddy link serves the
    // caption's shortcut and later leads from each caption to its field when the widths are
    // adjusted. The accessible name is the caption without shortcut mark and colon: "Ca&lendar
    // address:" is read as "Calendar address".
    const auto field = [&](const QString &caption, const char *name, int y) {
        auto *label = new QLabel(caption, groupSync);
        label->setFont(f);
        label->setGeometry(8, y + 2, 84, 17);
        auto *edit = new QLineEdit(groupSync);
        edit->setObjectName(QLatin1String(name));
        edit->setFont(f);
        edit->setGeometry(94, y, 188, 21);
        label->setBuddy(edit);
        edit->setAccessibleName(QString(caption).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        captions << label;
        return edit;
    };
    edtSyncUrl = field(QStringLiteral("Ca&lendar address:"), "edtSyncUrl", 18);
    edtSyncUrl->setPlaceholderText(QStringLiteral("https://"));
    edtSyncUrl->setToolTip(QStringLiteral("The address of a CalDAV calendar, or of its server "
                                          "to choose or make one there"));
    edtSyncUser = field(QStringLiteral("&User name:"), "edtSyncUser", 44);
    edtSyncPassword = field(QStringLiteral("&Password:"), "edtSyncPassword", 70);
    edtSyncPassword->setEchoMode(QLineEdit::Password);
    edtSyncPassword->setToolTip(
        QStringLiteral("Kept in the desktop's keyring; left empty, the kept one stays"));
    btnSyncNow = new QPushButton(QStringLiteral("Sync &now"), groupSync);
    btnSyncNow->setObjectName(QStringLiteral("btnSyncNow"));
    btnSyncNow->setFont(f);
    btnSyncNow->setAutoDefault(false);
    btnSyncNow->setGeometry(94, 96, 75, 23);
    connect(btnSyncNow, &QPushButton::clicked, this, &TfrmOptions::btnSyncNowClick);
    btnSyncChoose = new QPushButton(QStringLiteral("C&hoose calendar..."), groupSync);
    btnSyncChoose->setObjectName(QStringLiteral("btnSyncChoose"));
    btnSyncChoose->setFont(f);
    btnSyncChoose->setAutoDefault(false);
    btnSyncChoose->setGeometry(174, 96, 108, 23);
    connect(btnSyncChoose, &QPushButton::clicked, this, &TfrmOptions::btnSyncChooseClick);
    lblSyncStatus = new QLabel(groupSync);
    lblSyncStatus->setObjectName(QStringLiteral("lblSyncStatus"));
    lblSyncStatus->setFont(f);
    lblSyncStatus->setGeometry(8, 121, 274, 14);
    lblSyncStatus->setAccessibleName(QStringLiteral("Last sync"));
    for (QPushButton *button : {btnSyncNow, btnSyncChoose})
        growToText(button);
    // The fields start after the widest caption in the font at hand, and end where they did.
    int captionWidth = 84;
    for (QLabel *label : std::as_const(captions))
        captionWidth = qMax(captionWidth, label->sizeHint().width());
    for (QLabel *label : std::as_const(captions)) {
        label->resize(captionWidth, label->height());
        QWidget *edit = label->buddy();
        // QRect::right() is the last pixel inside, x + width - 1, hence the + 1 below. A designed
        // field runs from 94 to 281; with captions 100 wide it moves to 110 and becomes 281 - 110
        // + 1 = 172 wide, so its right edge stays.
        const int right = edit->geometry().right();
        edit->setGeometry(8 + captionWidth + 2, edit->y(), right - (8 + captionWidth + 2) + 1,
                          edit->height());
    }
    // Lines the button's right edge up with the fields: 281 + 1 - 108 = 174, where it already
    // stands. A narrower button moves right; a wider one keeps its left edge, because of qMax, and
    // so reaches past the fields. Sync now is then put 5 pixels before it, at 174 - 5 - 75 = 94.
    btnSyncChoose->move(
        qMax(btnSyncChoose->x(), edtSyncUrl->geometry().right() + 1 - btnSyncChoose->width()),
        btnSyncChoose->y());
    btnSyncNow->move(btnSyncChoose->x() - 5 - btnSyncNow->width(), btnSyncNow->y());

    auto *button1 = new QPushButton(QStringLiteral("&o k"), this);
    button1->setObjectName(QStringLiteral("Button1"));
    button1->setGeometry(88, 156, 75, 25);
    connect(button1, &QPushButton::clicked, this, &TfrmOptions::Button1Click);

    auto *button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    button2->setObjectName(QStringLiteral("Button2"));
    button2->setGeometry(172, 156, 75, 25);
    // Cancel is the default button, so Enter in one of the fields ends the dialog without storing.
    // OK takes that role while it has the focus.
    button2->setDefault(true);
    // Ends with 2, which is neither QDialog::Accepted (1) nor Rejected (0), so a caller of exec()
    // can tell this button from OK and from closing the window by its title bar.
    connect(button2, &QPushButton::clicked, this, [this] { done(2); });

    // Where the designed fonts are present nothing here moves.
    for (QWidget *box : {static_cast<QWidget *>(cbxObsoleteWarn), static_cast<QWidget *>(cbxDelete),
                         static_cast<QWidget *>(cbxRun)})
        growToText(box);
    // From the inside out: groupBox1 lies in panel1, and panel1 and groupSync lie in the dialog,
    // so each container is measured after its contents have their sizes.
    growToHold(groupBox1, 4);
    growToHold(panel1, 12);
    growToHold(groupSync, 4);
    const int designedWidth = width();
    if (growToHold(this, 9) > 0) {
        // Shares the extra width evenly, so the two buttons keep their place relative to the
        // middle: 40 pixels more move each by 20.
        const int shift = (width() - designedWidth) / 2;
        for (QWidget *button : {button1, button2})
            button->move(button->x() + shift, button->y());
    }

    setTabOrder(button1, button2);
    setTabOrder(button2, cbxObsoleteWarn);
    setTabOrder(cbxObsoleteWarn, cbxDelete);
    setTabOrder(cbxDelete, cbxRun);
    setTabOrder(cbxRun, edtSyncUrl);
    setTabOrder(edtSyncUrl, edtSyncUser);
    setTabOrder(edtSyncUser, edtSyncPassword);
    setTabOrder(edtSyncPassword, btnSyncNow);
    setTabOrder(btnSyncNow, btnSyncChoose);
    button1->setFocus();
    fitToScreen(this);
}

// Sets two check boxes from the running state and the third from what the autostart object
// answers. Ticks not yet confirmed with OK are overwritten; the Sync fields are not touched.
void TfrmOptions::FormActivate()
{
    cbxObsoleteWarn->setChecked(m_state.ObsoleteWarn);
    cbxDelete->setChecked(m_state.DeleteWarn);
    cbxRun->setChecked(m_autostart.isEnabled());
}

// The host is kept as a plain pointer and not owned: it has to outlive the dialog or be replaced
// by another call here, with null if there is none. An empty check lets every address pass.
void TfrmOptions::setSyncHost(SyncAccountHost *host, SyncAddressCheck check)
{
    m_syncHost = host;
    m_syncCheck = std::move(check);
}

// The label is one line of 274 pixels, so a long text can be cut off; the tooltip carries the same
// text in full.
void TfrmOptions::showSyncStatus(const QString &text)
{
    lblSyncStatus->setText(text);
    lblSyncStatus->setToolTip(text);
}

// The kept password is not read back into the field. An empty field therefore means that no new
// one was typed, and storeSync() relies on that.
void TfrmOptions::loadSync()
{
    Settings settings(m_registry);
    edtSyncUrl->setText(settings.readSyncUrl());
    edtSyncUser->setText(settings.readSyncUser());
    edtSyncPassword->clear();
    showSyncStatus(m_syncHost ? m_syncHost->syncStatusText() : QString());
}

// Checks, writes and hands over the account, for OK as well as for Sync now. An empty address
// skips the check and is stored as it is, in place of the one kept before. False comes back only
// for a refused address; a failed write of changed values is told to the user but still gives
// true.
bool TfrmOptions::storeSync()
{
    const QString url = edtSyncUrl->text().trimmed();
    if (!url.isEmpty() && m_syncCheck) {
        if (const QString problem = m_syncCheck(url); !problem.isEmpty()) {
            m_prompter.error(this, problem);
            edtSyncUrl->setFocus();
            return false;
        }
    }
    const QString user = edtSyncUser->text().trimmed();
    Settings settings(m_registry);
    // Compared before writing, since afterwards the stored values would equal the new ones. Only a
    // failed write that loses a change is reported.
    const bool changed = settings.readSyncUrl() != url || settings.readSyncUser() != user;
    if (!settings.writeSync(url, user) && changed) {
        if (const std::optional<RegistryProblem> failure = m_registry.lastWriteFailure())
            m_prompter.error(this, RegProblemText(*failure));
    }
    const QString password = edtSyncPassword->text();
    // Emptied once taken, so that an OK after Sync now does not hand the same password over again.
    edtSyncPassword->clear();
    // A new password alone is reason enough to call the host, even with address and user as they
    // were; with nothing new it is left alone.
    if (m_syncHost && (changed || !password.isEmpty()))
        m_syncHost->accountChanged(url, user, password);
    return true;
}

// Stores the fields first, because syncNow() works with what is stored. The values typed so far
// are thus kept even if the dialog is cancelled afterwards.
void TfrmOptions::btnSyncNowClick()
{
    if (edtSyncUrl->text().trimmed().isEmpty()) {
        m_prompter.error(this, QStringLiteral("Give the address of the calendar to sync with."));
        edtSyncUrl->setFocus();
        return;
    }
    if (!storeSync() || !m_syncHost)
        return;
    showSyncStatus(QStringLiteral("Syncing..."));
    m_syncHost->syncNow();
}

// Looks up the calendars with what is in the fields and writes only the chosen or newly made
// address back into the address field. Nothing is stored until OK or Sync now. The work goes on in
// callbacks, which may run after this method has returned.
void TfrmOptions::btnSyncChooseClick()
{
    const QString url = edtSyncUrl->text().trimmed();
    if (url.isEmpty()) {
        m_prompter.error(this, QStringLiteral("Give the address of the calendar server first."));
        edtSyncUrl->setFocus();
        return;
    }
    if (m_syncCheck) {
        if (const QString problem = m_syncCheck(url); !problem.isEmpty()) {
            m_prompter.error(this, problem);
            return;
        }
    }
    if (!m_syncHost)
        return;
    const QString user = edtSyncUser->text().trimmed();
    const QString password = edtSyncPassword->text();
    showSyncStatus(QStringLiteral("Looking for calendars..."));
    // One search at a time. Only the callback enables the button again, so findCalendars() has to
    // call it on failure too.
    btnSyncChoose->setEnabled(false);
    // The callbacks and the input boxes in them can outlast the dialog; the QPointer turns null
    // when it is destroyed, and is tested after each wait.
    QPointer<TfrmOptions> self(this);
    m_syncHost->findCalendars(
        url, user, password,
        [self, user, password](const QList<SyncAccountHost::Calendar> &found, const QString &home,
                               const QString &error) {
            if (!self)
                return;
            self->btnSyncChoose->setEnabled(true);
            self->showSyncStatus(QString());
            if (!error.isEmpty()) {
                self->m_prompter.error(self, error);
                return;
            }
            // The names stand in the order of the found calendars with the entry for a new one
            // last, so a position in this list is also a position in found. With two calendars, 0
            // and 1 pick those and 2 is the new one, which is offered only when there is a home to
            // make it in.
            QStringList names;
            for (const SyncAccountHost::Calendar &c : found)
                names << QStringLiteral("%1 (%2)").arg(c.name, c.url);
            const QString make = QStringLiteral("A new calendar...");
            if (!home.isEmpty())
                names << make;
            if (names.isEmpty()) {
                self->m_prompter.error(self, QStringLiteral("The server offers no calendar for "
                                                            "events, and no place to make one."));
                return;
            }
            bool ok = false;
            const QString chosen = QInputDialog::getItem(self, QStringLiteral("Choose calendar"),
                                                         QStringLiteral("&Calendar to sync with:"),
                                                         names, 0, false, &ok);
            // getItem runs its own event loop, in which the dialog can be destroyed, so self comes
            // first in the test.
            if (!self || !ok)
                return;
            const qsizetype at = names.indexOf(chosen);
            if (at >= 0 && at < found.size()) {
                self->edtSyncUrl->setText(found.at(at).url);
                return;
            }
            const QString name =
                QInputDialog::getText(self, QStringLiteral("New calendar"),
                                      QStringLiteral("&Name of the new calendar:"),
                                      QLineEdit::Normal, QStringLiteral("Reminders"), &ok)
                    .trimmed();
            if (!self || !ok || name.isEmpty())
                return;
            self->m_syncHost->createCalendar(home, name, user, password,
                                             [self](const QString &made, const QString &why) {
                                                 if (!self)
                                                     return;
                                                 if (!why.isEmpty())
                                                     self->m_prompter.error(self, why);
                                                 else
                                                     self->edtSyncUrl->setText(made);
                                             });
        });
}

void TfrmOptions::Button1Click()
{
    // A sync address that may not be used is said before anything is stored, so that an OK
    // either stores everything or nothing.
    if (const QString url = edtSyncUrl->text().trimmed(); !url.isEmpty() && m_syncCheck) {
        if (const QString problem = m_syncCheck(url); !problem.isEmpty()) {
            m_prompter.error(this, problem);
            edtSyncUrl->setFocus();
            return;
        }
    }
    // Taken before m_state is overwritten below, otherwise nothing would ever seem changed.
    const bool changed = m_state.ObsoleteWarn != cbxObsoleteWarn->isChecked() ||
                         m_state.DeleteWarn != cbxDelete->isChecked();
    m_state.ObsoleteWarn = cbxObsoleteWarn->isChecked();
    m_state.DeleteWarn = cbxDelete->isChecked();
    const bool written =
        Settings(m_registry).writeWarnings(m_state.ObsoleteWarn, m_state.DeleteWarn);
    // A settings folder without the right to write is no fault as long as nothing is lost; a
    // change the user made that the next start would not have is told, each time.
    for (const RegistryProblem &problem : m_registry.takeProblems()) {
        // Write failures are passed over here, because the block below tells them, and only when a
        // change is lost.
        if (problem.kind != RegistryProblem::Kind::WriteFailed)
            m_prompter.error(this, RegProblemText(problem));
    }
    if (!written && changed) {
        if (const std::optional<RegistryProblem> failure = m_registry.lastWriteFailure())
            m_prompter.error(this, RegProblemText(*failure));
    }
    QString error;
    // Either branch gives true when it failed, with the reason in error. One of the two runs at
    // each OK that gets this far, also when the box was not changed.
    if (cbxRun->isChecked() ? !m_autostart.enable(m_executablePath, error)
                            : !m_autostart.disable(error))
        m_prompter.error(this, error);
    storeSync();
    done(QDialog::Accepted);
}

void TfrmOptions::showEvent(QShowEvent *event)
{
    centreOnScreen(this, parentWidget() ? parentWidget()->screen() : this->screen());
    QDialog::showEvent(event);
    // The first activation of a showing; loaded here so it holds even where the window manager
    // never activates the dialog.
    m_reloadOnActivation = false;
    FormActivate();
    // The Sync group only here: coming back from its own choice of calendar must not undo it.
    loadSync();
}

void TfrmOptions::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            // Set when one of the program's own windows took the activation away; FormActivate()
            // then reads the check boxes afresh, while the Sync fields keep what was typed.
            if (m_reloadOnActivation)
                FormActivate();
            m_reloadOnActivation = false;
        } else {
            // Coming back from another of our windows (a popup over the dialog) counts as
            // becoming active again; coming back from another program does not, so a switch
            // to another program keeps the user's unconfirmed choices.
            m_reloadOnActivation = QApplication::activeWindow() != nullptr;
        }
    }
    QDialog::changeEvent(event);
}

void TfrmOptions::keyPressEvent(QKeyEvent *event)
{
    // Esc leaves the dialog open: only OK and Cancel end it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Accepting the event without passing it on keeps QDialog from rejecting on Esc. Other
        // keys, Enter among them, still reach it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kestrin
