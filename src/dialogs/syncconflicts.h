// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace kestrin {

// "Sync conflicts": the values a sync did not keep because the same field was changed both here
// and elsewhere (the later change was kept), one row each: the reminder, the field, the value
// kept and where it came from, the other value and when it was found. Dismissing a row forgets
// it; the reminder itself is not touched.
class TfrmSyncConflicts final : public QDialog
{
    Q_OBJECT
public:
    struct Row
    {
        QString reminder;
        QString field;
        QString kept;
        QString keptFrom; // "here" or "the server"
        QString other;
        QString found;
    };
    explicit TfrmSyncConflicts(QWidget *parent = nullptr);

    void setRows(const QList<Row> &rows);
    // Forgets the row at index; false, with why, when it could not be kept so.
    std::function<bool(int index, QString &why)> dismiss;
    // Says why a dismissal failed.
    std::function<void(const QString &why)> tell;

    void btnDismissClick();

    QLabel *lblSummary = nullptr;
    QTreeWidget *lvConflicts = nullptr;
    QPushButton *btnDismiss = nullptr;
    QPushButton *btnClose = nullptr;

private:
    void showSummary();
};

} // namespace kestrin
