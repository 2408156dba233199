// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace kestrin {

// What an import through the menu took and what it left out, item by item with the reason
// ("Dentist: not imported, a reminder with this description is already in the list").
class TfrmImportReport final : public QDialog
{
    Q_OBJECT
public:
    // file: the calendar, as the user chose it; imported: how many reminders were added;
    // leftOut: whether anything of the file was not taken (else the lines are notes only).
    TfrmImportReport(const QString &file, int imported, const QStringList &report, bool leftOut,
                     QWidget *parent = nullptr);

    QLabel *lblSummary = nullptr;
    QListWidget *lstReport = nullptr;
    QPushButton *btnClose = nullptr;

    // "3 reminders were imported from /home/me/holidays.ics."
    static QString importedText(const QString &file, int imported);
};

} // namespace kestrin
