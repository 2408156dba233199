// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/syncconflicts.h"

#include "widgets/fitscreen.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kestrin {

// Shows a list of sync conflicts and lets the user dismiss them one at a time. The caller fills
// the list through setRows, and a row is then known only by its position, which is what the
// dismiss callback receives. That callback can refuse, in which case the row stays and the reason
// goes to the tell callback. The summary text and the Dismiss button are worked out again from the
// list itself after each fill or removal.
TfrmSyncConflicts::TfrmSyncConflicts(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSyncConflicts"));
    setWindowTitle(QStringLiteral("Sync conflicts"));

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    lvConflicts = new QTreeWidget(this);
    lvConflicts->setObjectName(QStringLiteral("lvConflicts"));
    lvConflicts->setAccessibleName(QStringLiteral("Sync conflicts"));
    lvConflicts->setRootIsDecorated(false);
    lvConflicts->setAllColumnsShowFocus(true);
    lvConflicts->setSelectionMode(QAbstractItemView::SingleSelection);
    lvConflicts->setHeaderLabels({QStringLiteral("Reminder"), QStringLiteral("Field"),
                                  QStringLiteral("Kept"), QStringLiteral("Kept from"),
                                  QStringLiteral("Other value"), QStringLiteral("Found")});
    lblSummary->setBuddy(lvConflicts);

    btnDismiss = new QPushButton(QStringLiteral("&Dismiss"), this);
    btnDismiss->setObjectName(QStringLiteral("btnDismiss"));
    btnDismiss->setToolTip(QStringLiteral("Forget this entry; the reminder stays as it is"));
    connect(btnDismiss, &QPushButton::clicked, this, &TfrmSyncConflicts::btnDismissClick);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(lvConflicts, &QTreeWidget::currentItemChanged, this,
            [this] { btnDismiss->setEnabled(lvConflicts->currentItem() != nullptr); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnDismiss);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    layout->addWidget(lvConflicts, 1);
    layout->addLayout(buttons);
    resize(640, 300);
    fitToScreen(this);
    // Gives an empty window its text and a disabled Dismiss button before setRows is called.
    showSummary();
}

void TfrmSyncConflicts::setRows(const QList<Row> &rows)
{
    lvConflicts->clear();
    // The tree owns each item and appends it, so a row's position equals its index in rows until
    // one is dismissed.
    for (const Row &r : rows)
        new QTreeWidgetItem(lvConflicts,
                            {r.reminder, r.field, r.kept, r.keptFrom, r.other, r.found});
    for (int c = 0; c < lvConflicts->columnCount(); ++c)
        lvConflicts->resizeColumnToContents(c);
    // Making the first row current lets Dismiss work without a click in the list.
    if (lvConflicts->topLevelItemCount() > 0)
        lvConflicts->setCurrentItem(lvConflicts->topLevelItem(0));
    showSummary();
}

void TfrmSyncConflicts::btnDismissClick()
{
    QTreeWidgetItem *item = lvConflicts->currentItem();
    if (!item)
        return;
    // Positions close up after a removal: of rows 0, 1, 2, dismissing 1 passes 1, and the former
    // row 2 then passes 1 as well. The callback's own list has to shrink in step.
    const int index = lvConflicts->indexOfTopLevelItem(item);
    QString why;
    // With no callback set, the row is simply removed. The item is used again below, so the
    // callback must not refill the list.
    if (dismiss && !dismiss(index, why)) {
        if (tell && !why.isEmpty())
            tell(why);
        return;
    }
    // Deleting the item also takes it out of the tree.
    delete item;
    showSummary();
}

void TfrmSyncConflicts::showSummary()
{
    const int n = lvConflicts->topLevelItemCount();
    lblSummary->setText(
        n == 0 ? QStringLiteral("No sync conflicts.")
               : QStringLiteral("Each reminder below was changed both here and elsewhere. The "
                                "later change was kept; the other value is shown beside it."));
    lvConflicts->setAccessibleDescription(lblSummary->text());
    // Set here too, because the current-item signal has not fired when the window is first built.
    btnDismiss->setEnabled(lvConflicts->currentItem() != nullptr);
}

} // namespace kestrin
