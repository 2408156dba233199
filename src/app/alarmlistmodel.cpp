// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/alarmlistmodel.h"

#include "calendar/ruletext.h"

#include <array>

namespace kestrin {

namespace {

// Turns a borrowed reminder list into a flat table of text cells with a check box in the first
// column. Cell text is computed from the list at each request, while the boxes live in m_checks, a
// separate copy of the Enabled flags. takeChecks() fills that copy on setList() and reset(),
// setData() alters it when the user toggles a box, and copyChecks() carries it back into the list.
// Call copyChecks() before reset() if toggles are to survive, because a reset reads the flags from
// the list again.
struct ColumnInfo
{
    const char *header;
    int width;
};

// Indexed by AlarmColumn, so the entries must stay in the order of that enum. An enum value added
// without an entry here still compiles, and leaves that column with a null header and width 0.
constexpr std::array<ColumnInfo, AlarmColumnCount> Columns = {{
    {"Desciption", 150},
    {"Time", 75},
    {"Date", 70},
    {"Frequency", 70},
    {"Until", 70},
    {"Action(s)", 96},
}};

// Guards the casts to size_t before Columns is indexed: a column of -1 would otherwise become a
// huge index.
bool validColumn(int column)
{
    return column >= 0 && column < AlarmColumnCount;
}

} // namespace

QString AlarmColumnHeader(int column)
{
    return validColumn(column) ? QString::fromLatin1(Columns[static_cast<size_t>(column)].header)
                               : QString();
}

int AlarmColumnWidth(int column)
{
    return validColumn(column) ? Columns[static_cast<size_t>(column)].width : 0;
}

// With both files set, text goes from "Sound" to "Sound + Exec"; with ExecFile alone it is "Exec",
// without the plus sign.
QString ActionsText(const TAlarmInfo &alarm)
{
    QString text;
    if (!alarm.SoundFile.isEmpty())
        text = QStringLiteral("Sound");
    if (!alarm.ExecFile.isEmpty())
        text = text.isEmpty() ? QStringLiteral("Exec") : text + QStringLiteral(" + Exec");
    if (text.isEmpty())
        text = QStringLiteral("-");
    return text;
}

QString UntilText(const TAlarmInfo &alarm, const RegionalSettings &regional)
{
    // Forever counts for repeating reminders alone: a FreqOnce reminder with the flag set still
    // shows its until date.
    if (alarm.Forever && alarm.Frequency > FreqOnce)
        return QStringLiteral("Forever");
    return regional.formatDate(valueToDate(alarm.UntilDate));
}

QString AlarmCellText(const TAlarmInfo &alarm, int column, const RegionalSettings &regional)
{
    switch (column) {
    case ColDescription:
        return alarm.Description;
    case ColTime:
        return regional.formatTime(valueToTime(alarm.AlarmTime));
    case ColDate:
        return regional.formatDate(valueToDate(alarm.StartDate));
    case ColFrequency: {
        // A repeat beyond the five kinds in words; the five keep their names.
        const QString words = scheduleInWords(alarm);
        return words.isEmpty() ? FrequencyName(alarm.Frequency) : words;
    }
    case ColUntil:
        return UntilText(alarm, regional);
    case ColActions:
        return ActionsText(alarm);
    default:
        return QString();
    }
}

AlarmListModel::AlarmListModel(const RegionalSettings &regional, QObject *parent)
    : QAbstractTableModel(parent), m_regional(regional)
{
}

void AlarmListModel::setList(TAlarmList *list)
{
    // The list pointer and the boxes change inside one reset, so a view never sees the new list
    // with the old row count.
    beginResetModel();
    m_list = list;
    takeChecks();
    endResetModel();
}

void AlarmListModel::reset()
{
    beginResetModel();
    takeChecks();
    endResetModel();
}

void AlarmListModel::takeChecks()
{
    // Without a list the count is 0, which empties m_checks and so leaves the model with no rows.
    const int count = m_list ? m_list->Count() : 0;
    m_checks.assign(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i)
        m_checks[static_cast<size_t>(i)] = m_list->at(i)->Enabled ? 1 : 0;
}

void AlarmListModel::copyChecks()
{
    if (!m_list)
        return;
    // The two sizes differ when the list changed after the last reset. With 4 boxes and 5
    // reminders, the fifth keeps its Enabled flag untouched.
    const int rows = qMin(static_cast<int>(m_checks.size()), m_list->Count());
    // Every click copies every row: only a box that differs is a change of the list.
    for (int i = 0; i < rows; ++i) {
        const bool checked = m_checks[static_cast<size_t>(i)] != 0;
        if (m_list->at(i)->Enabled != checked)
            m_list->edit(i)->Enabled = checked;
    }
}

bool AlarmListModel::isChecked(int row) const
{
    return row >= 0 && row < static_cast<int>(m_checks.size()) &&
           m_checks[static_cast<size_t>(row)] != 0;
}

int AlarmListModel::rowCount(const QModelIndex &parent) const
{
    // Counts the boxes, not the list, so the number of rows stays what the view was last told
    // until the next reset. A valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_checks.size());
}

int AlarmListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : AlarmColumnCount;
}

const TAlarmInfo *AlarmListModel::alarmAt(const QModelIndex &index) const
{
    // The list may have shrunk under rows not rebuilt yet (a box shown between a change and its
    // refresh): such a row shows nothing rather than reading past the list.
    if (!m_list || !index.isValid() || index.row() >= m_list->Count())
        return nullptr;
    return m_list->at(index.row());
}

QVariant AlarmListModel::data(const QModelIndex &index, int role) const
{
    const TAlarmInfo *alarm = alarmAt(index);
    if (!alarm)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return AlarmCellText(*alarm, index.column(), m_regional);
    case Qt::CheckStateRole:
        // Other columns return an empty value for this role, which keeps a view from drawing a box
        // in them.
        if (index.column() == ColDescription)
            return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ToolTipRole:
        if (m_foreign && m_foreign(*alarm))
            return QStringLiteral("From another program's calendar entry: Kestrin writes back only "
                                  "what you change here, and keeps the rest as it is.");
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == ColActions)
            return QVariant::fromValue(Qt::AlignCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool AlarmListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // A reminder added since the last reset passes alarmAt() but has no box yet, hence the
    // separate check against m_checks.
    if (!alarmAt(index) || role != Qt::CheckStateRole || index.column() != ColDescription ||
        index.row() >= static_cast<int>(m_checks.size()))
        return false;
    // Only the row's box changes; the click or key release that follows copies it into the list.
    m_checks[static_cast<size_t>(index.row())] = value.value<Qt::CheckState>() == Qt::Checked;
    // Attached views repaint the box on this signal; Enabled in the list is still the old value at
    // this point.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags AlarmListModel::flags(const QModelIndex &index) const
{
    if (!alarmAt(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ColDescription)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !validColumn(section))
        return {};
    if (role == Qt::DisplayRole)
        return AlarmColumnHeader(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == ColActions ? Qt::AlignCenter
                                                         : Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

} // namespace kestrin
