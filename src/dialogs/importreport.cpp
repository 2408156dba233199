// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/importreport.h"

#include "widgets/fitscreen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrin {

// Tells the user how an import went, in a modal window with a summary above a list that has one
// row for each report entry. The constructor takes the summary's first sentence from importedText,
// which words it by count: 1 gives "1 reminder was imported from", 0 gives "0 reminders were
// imported from".
QString TfrmImportReport::importedText(const QString &file, int imported)
{
    const QString count = imported == 1 ? QStringLiteral("1 reminder was")
                                        : QStringLiteral("%1 reminders were").arg(imported);
    // Both values go in with a single arg call, so a "%1" or "%2" inside the file name is left as
    // it is; chained calls would replace it.
    return QStringLiteral("%1 imported from %2.").arg(count, QDir::toNativeSeparators(file));
}

TfrmImportReport::TfrmImportReport(const QString &file, int imported, const QStringList &report,
                                   bool leftOut, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmImportReport"));
    setWindowTitle(QStringLiteral("Import"));
    setModal(true);

    // leftOut only picks the second sentence; the rows are shown as passed in either case.
    lblSummary = new QLabel(importedText(file, imported) +
                                (leftOut ? QStringLiteral(" What was left out, and why:")
                                         : QStringLiteral(" What was taken otherwise than the "
                                                          "file has it:")),
                            this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    // Without wrapping, the label's minimum width would be the whole text on one line, path
    // included, and would force the window that wide.
    lblSummary->setWordWrap(true);
    lstReport = new QListWidget(this);
    lstReport->setObjectName(QStringLiteral("lstReport"));
    lstReport->setAccessibleName(QStringLiteral("Import report"));
    // A copy taken now: a later change to the summary's text would not reach the list's
    // description.
    lstReport->setAccessibleDescription(lblSummary->text());
    lstReport->setWordWrap(true);
    lstReport->addItems(report);
    // An empty report leaves the list without a current row.
    if (lstReport->count() > 0)
        lstReport->setCurrentRow(0);
    lblSummary->setBuddy(lstReport);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    // The stretch of 1 gives the list the spare height when the window grows.
    layout->addWidget(lstReport, 1);
    layout->addLayout(buttons);
    resize(560, 320);
    fitToScreen(this);
}

} // namespace kestrin
