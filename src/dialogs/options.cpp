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
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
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
    setFixedSize(334, 188);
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

    auto *button1 = new QPushButton(QStringLiteral("&o k"), this);
    button1->setObjectName(QStringLiteral("Button1"));
    button1->setGeometry(88, 156, 75, 25);
    connect(button1, &QPushButton::clicked, this, &TfrmOptions::Button1Click);

    auto *button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    button2->setObjectName(QStringLiteral("Button2"));
    button2->setGeometry(172, 156, 75, 25);
    button2->setDefault(true);
    connect(button2, &QPushButton::clicked, this, [this] { done(2); });

    // Where the designed fonts are present nothing here moves.
    for (QWidget *box : {static_cast<QWidget *>(cbxObsoleteWarn), static_cast<QWidget *>(cbxDelete),
                         static_cast<QWidget *>(cbxRun)})
        growToText(box);
    growToHold(groupBox1, 4);
    growToHold(panel1, 12);
    const int designedWidth = width();
    if (growToHold(this, 9) > 0) {
        const int shift = (width() - designedWidth) / 2;
        for (QWidget *button : {button1, button2})
            button->move(button->x() + shift, button->y());
    }

    setTabOrder(button1, button2);
    setTabOrder(button2, cbxObsoleteWarn);
    setTabOrder(cbxObsoleteWarn, cbxDelete);
    setTabOrder(cbxDelete, cbxRun);
    button1->setFocus();
    fitToScreen(this);
}

void TfrmOptions::FormActivate()
{
    cbxObsoleteWarn->setChecked(m_state.ObsoleteWarn);
    cbxDelete->setChecked(m_state.DeleteWarn);
    cbxRun->setChecked(m_autostart.isEnabled());
}

void TfrmOptions::Button1Click()
{
    const bool changed = m_state.ObsoleteWarn != cbxObsoleteWarn->isChecked() ||
                         m_state.DeleteWarn != cbxDelete->isChecked();
    m_state.ObsoleteWarn = cbxObsoleteWarn->isChecked();
    m_state.DeleteWarn = cbxDelete->isChecked();
    const bool written =
        Settings(m_registry).writeWarnings(m_state.ObsoleteWarn, m_state.DeleteWarn);
    // A settings folder without the right to write is no fault as long as nothing is lost; a
    // change the user made that the next start would not have is told, each time.
    for (const RegistryProblem &problem : m_registry.takeProblems()) {
        if (problem.kind != RegistryProblem::Kind::WriteFailed)
            m_prompter.error(this, RegProblemText(problem));
    }
    if (!written && changed) {
        if (const std::optional<RegistryProblem> failure = m_registry.lastWriteFailure())
            m_prompter.error(this, RegProblemText(*failure));
    }
    QString error;
    if (cbxRun->isChecked() ? !m_autostart.enable(m_executablePath, error)
                            : !m_autostart.disable(error))
        m_prompter.error(this, error);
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
}

void TfrmOptions::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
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
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kestrin
