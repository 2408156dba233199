#pragma once

#include "alarmlist.h"
#include "regionalsettings.h"

#include <QAbstractTableModel>
#include <QTreeView>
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
    TAlarmInfo *alarmAt(const QModelIndex &index) const;
    void takeChecks();

    RegionalSettings m_regional;
    TAlarmList *m_list = nullptr;
    std::vector<char> m_checks;
};

// The report-style view of the reminder list. Tells when a click or a key release has been
// handled, so the check boxes can be copied after the view has toggled one; the space bar
// toggles the box of the focused row whichever cell of it is current.
class AlarmListView final : public QTreeView
{
    Q_OBJECT
public:
    explicit AlarmListView(QWidget *parent = nullptr);

    // Widens the columns that would clip their texts in the view's font (a substituted family
    // is often wider than the one the widths were chosen for); never narrower than designed.
    void fitColumns(const RegionalSettings &regional);

Q_SIGNALS:
    void listClicked();
    void keyReleased();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

} // namespace kestrin
