// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/missedwindow.h"

#include "desktop/soundplayer.h"
#include "widgets/fitscreen.h"
#include "widgets/quietwindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kestrin {

MissedWindow::MissedWindow(SoundPlayer &sound, std::function<void(const TAlarmInfo &)> show,
                           QWidget *owner, Notifier *notifier)
    : QDialog(owner), m_sound(sound), m_show(std::move(show)), m_notifier(notifier),
      m_guard(new InputGuard(this))
{
    setObjectName(QStringLiteral("frmMissed"));
    setWindowTitle(QStringLiteral("Missed reminders"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    lstMissed = new QTreeWidget(this);
    lstMissed->setObjectName(QStringLiteral("lstMissed"));
    lstMissed->setAccessibleName(QStringLiteral("Missed reminders"));
    lstMissed->setAccessibleDescription(
        QStringLiteral("The reminders that fell due while they could not be shown"));
    lstMissed->setHeaderLabels(
        {QStringLiteral("Description"), QStringLiteral("Last due"), QStringLiteral("Times")});
    lstMissed->setRootIsDecorated(false);
    lstMissed->setUniformRowHeights(true);
    lstMissed->setSelectionMode(QAbstractItemView::SingleSelection);
    lstMissed->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstMissed->header()->setStretchLastSection(true);
    lstMissed->setColumnWidth(0, 220);
    lstMissed->setColumnWidth(1, 300);

    btnShow = new QPushButton(QStringLiteral("&Show"), this);
    btnShow->setObjectName(QStringLiteral("btnShow"));
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnShow);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lstMissed);
    layout->addLayout(buttons);
    resize(640, 260);
    fitToScreen(this);

    connect(btnShow, &QPushButton::clicked, this, &MissedWindow::btnShowClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(lstMissed, &QTreeWidget::itemDoubleClicked, this, &MissedWindow::btnShowClick);
    connect(lstMissed, &QTreeWidget::itemSelectionChanged, this,
            [this] { btnShow->setEnabled(!lstMissed->selectedItems().isEmpty()); });
    btnShow->setEnabled(false);
}

QString MissedWindow::timesText(int count)
{
    return count > 1 ? QStringLiteral("%1 times").arg(count) : QString();
}

void MissedWindow::addMissed(const std::vector<MissedReminder> &missed)
{
    if (missed.empty())
        return;
    const QLocale locale;
    for (const MissedReminder &m : missed) {
        m_rows.push_back(m.alarm);
        auto *item = new QTreeWidgetItem({m.alarm.Description,
                                          locale.toString(m.lastDue, QLocale::LongFormat),
                                          timesText(m.count)});
        lstMissed->addTopLevelItem(item);
    }
    if (lstMissed->selectedItems().isEmpty())
        lstMissed->setCurrentItem(lstMissed->topLevelItem(0));
    if (!isVisible()) {
        m_sound.playAlert();
        showWindow();
    } else {
        notifyDesktop();
    }
}

MissedWindow::~MissedWindow()
{
    if (m_notifier)
        m_notifier->withdraw(m_notice);
}

void MissedWindow::showWindow()
{
    // It comes up by itself, often while the user types elsewhere: no keyboard, no early clicks.
    prepareQuietWindow(this);
    show();
    raise();
    notifyDesktop();
}

void MissedWindow::notifyDesktop()
{
    if (!m_notifier)
        return;
    m_notifier->withdraw(m_notice);
    QStringList descriptions;
    for (const TAlarmInfo &alarm : m_rows)
        descriptions << alarm.Description.text();
    m_notice = m_notifier->notifyList(QStringLiteral("Missed reminders"), descriptions);
    if (m_notice)
        connect(m_notifier, &Notifier::activated, this, [this, id = m_notice](Notifier::Id which) {
            if (which != id || which != m_notice)
                return;
            m_guard->release(); // the user asked for it
            bringToFront(this);
        });
}

void MissedWindow::btnShowClick()
{
    const QList<QTreeWidgetItem *> selected = lstMissed->selectedItems();
    if (selected.isEmpty() || !m_show)
        return;
    const int row = lstMissed->indexOfTopLevelItem(selected.first());
    if (row < 0 || row >= rowCount())
        return;
    // The popup is modal and this window may be gone when it closes; the copy outlives both.
    const TAlarmInfo copy = m_rows.at(static_cast<size_t>(row));
    m_show(copy);
}

} // namespace kestrin
