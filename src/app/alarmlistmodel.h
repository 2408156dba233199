// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarmlist.h"
#include "store/regionalsettings.h"

#include <QAbstractTableModel>
#include <functional>
#include <vector>

namespace kestrin {

// The columns of the reminder list view, in their order.
enum AlarmColumn
{
    ColDescription = 0,
    ColTime,
    ColDate,
    ColFrequency,
    ColUntil,
    ColActions,
    AlarmColumnCount
};

// The header text of a column.
QString AlarmColumnHeader(int column);
// The default width of a column in pixels.
int AlarmColumnWidth(int column);

// "Sound", "Exec", "Sound + Exec" or "-": what the reminder does besides its popup.
QString ActionsText(const TAlarmInfo &alarm);
// "Forever" for a repeating reminder without an end, else the until date.
QString UntilText(const TAlarmInfo &alarm, const RegionalSettings &regional);
// The text of one cell of the reminder's row.
QString AlarmCellText(const TAlarmInfo &alarm, int column, const RegionalSettings &regional);

// The reminder list as the rows of the list view: row i is the reminder at position i. The cells
// are read from the list in place; the check boxes are the rows' own, taken from the Enabled
// flags when the rows are rebuilt and copied back by copyChecks(), as a list view's boxes are.
// Whoever changes the list calls reset() afterwards.
class AlarmListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    AlarmListModel(const RegionalSettings &regional, QObject *parent = nullptr);

    // Shows list (nullptr: no rows). The list must outlive the model or be replaced first.
    void setList(TAlarmList *list);
    // Says which reminders came from another program through sync, with parts Kestrin lacks:
    // their rows tell so in a tip. Empty: none do.
    void setForeign(std::function<bool(const TAlarmInfo &)> foreign)
    {
        m_foreign = std::move(foreign);
    }
    // Rebuilds every row from the list.
    void reset();
    // Sets Enabled of the reminder at each row's position to the row's check box. Rows past the
    // end of the list (it shrank under rows not yet rebuilt) are left out.
    void copyChecks();
    // The check box of a row, as the user left it.
    bool isChecked(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const TAlarmInfo *alarmAt(const QModelIndex &index) const;
    void takeChecks();

    RegionalSettings m_regional;
    TAlarmList *m_list = nullptr;
    std::vector<char> m_checks;
    std::function<bool(const TAlarmInfo &)> m_foreign;
};

} // namespace kestrin
