// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/missedwindow.h"

#include "desktop/soundplayer.h"
#include "widgets/fitscreen.h"
#include "widgets/quietwindow.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kestrin {

// The window's rows: each missed reminder as it was, its texts made only when the view shows its
// row. After a month away a long list has thousands of rows, and each date in the locale's long
// form (with the time zone's name) costs a time zone lookup.
class MissedRows final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Appends behind the rows already there, so earlier row numbers keep their meaning. The list
    // must not be empty: the last row would then come before the first, which beginInsertRows does
    // not allow, and addMissed() returns early for that case. With 4 rows present and 3 added, the
    // announced range is 4 to 6.
    void add(const std::vector<MissedReminder> &missed)
    {
        const int first = static_cast<int>(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(missed.size()) - 1);
        m_rows.insert(m_rows.end(), missed.begin(), missed.end());
        endInsertRows();
    }
    const MissedReminder &at(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    const std::vector<MissedReminder> &rows() const { return m_rows; }

    QString text(int row, int column) const
    {
        const MissedReminder &m = at(row);
        switch (column) {
        case 0:
            return m.alarm.Description;
        case 1:
            return m_locale.toString(m.lastDue.toLocalTime(), QLocale::LongFormat);
        case 2:
            return MissedWindow::timesText(m.count);
        default:
            return QString();
        }
    }

    // The rows are a flat table: a valid parent is itself a row and has no children, so the tree
    // view gets 0 for it.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The column needs no check here, since text() gives an empty string for one it does not
        // know.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
            return {};
        return text(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const headers[] = {"Description", "Last due", "Times"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2)
            return {};
        return QString::fromLatin1(headers[section]);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }

private:
    std::vector<MissedReminder> m_rows;
    QLocale m_locale;
};

MissedWindow::MissedWindow(SoundPlayer &sound, std::function<void(const TAlarmInfo &)> show,
                           QWidget *owner, Notifier *notifier)
    : QDialog(owner), m_sound(sound), m_show(std::move(show)), m_rows(new MissedRows(this)),
      m_notifier(notifier), m_guard(new InputGuard(this))
{
    setObjectName(QStringLiteral("frmMissed"));
    setWindowTitle(QStringLiteral("Missed reminders"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    lstMissed = new QTreeView(this);
    lstMissed->setObjectName(QStringLiteral("lstMissed"));
    lstMissed->setAccessibleName(QStringLiteral("Missed reminders"));
    lstMissed->setAccessibleDescription(
        QStringLiteral("The reminders that fell due while they could not be shown"));
    // The model has to be set before the column widths and the selection connection below: it
    // gives the header its columns, and setModel replaces the view's selection model.
    lstMissed->setModel(m_rows);
    lstMissed->setRootIsDecorated(false);
    lstMissed->setItemsExpandable(false);
    lstMissed->setAllColumnsShowFocus(true);
    lstMissed->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view can take one row's height for all, instead of asking for the contents of thousands
    // of rows, which would make the texts the model puts off.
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
    connect(lstMissed, &QAbstractItemView::doubleClicked, this, &MissedWindow::btnShowClick);
    connect(lstMissed->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { btnShow->setEnabled(lstMissed->selectionModel()->hasSelection()); });
    btnShow->setEnabled(false);
}

QString MissedWindow::timesText(int count)
{
    return count > 1 ? QStringLiteral("%1 times").arg(count) : QString();
}

// The rows are added before the window is shown, so that the notification made by showWindow()
// lists them. A selection the user has made survives later additions; row 0 is chosen only when
// nothing is selected, which also enables Show.
void MissedWindow::addMissed(const std::vector<MissedReminder> &missed)
{
    if (missed.empty())
        return;
    m_rows->add(missed);
    if (!lstMissed->selectionModel()->hasSelection())
        selectRow(0);
    // A covered or minimised window still counts as visible to Qt, so then only the notification
    // is renewed, without the sound.
    if (!isVisible()) {
        m_sound.playAlert();
        showWindow();
    } else {
        notifyDesktop();
    }
}

int MissedWindow::rowCount() const
{
    return m_rows->rowCount();
}

const TAlarmInfo &MissedWindow::rowAlarm(int row) const
{
    return m_rows->at(row).alarm;
}

QString MissedWindow::cellText(int row, int column) const
{
    return m_rows->text(row, column);
}

void MissedWindow::selectRow(int row)
{
    lstMissed->setCurrentIndex(m_rows->index(row, 0));
}

// The notification must not outlive the window it would bring forward. m_notifier is a QPointer,
// so a notifier destroyed earlier reads as null here.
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

// Withdraws the notification posted so far and posts one that lists the descriptions of all rows,
// not just the new ones. m_notice holds the id of the current one, 0 for none.
void MissedWindow::notifyDesktop()
{
    if (!m_notifier)
        return;
    m_notifier->withdraw(m_notice);
    QStringList descriptions;
    for (const MissedReminder &m : m_rows->rows())
        descriptions << m.alarm.Description.text();
    m_notice = m_notifier->notifyList(QStringLiteral("Missed reminders"), descriptions);
    // Each posting adds its own connection, which lasts as long as the window. The captured id is
    // compared with both the activated one and m_notice, so a click takes effect only through the
    // connection of the current notification and older ones return at once.
    if (m_notice)
        connect(m_notifier, &Notifier::activated, this, [this, id = m_notice](Notifier::Id which) {
            if (which != id || which != m_notice)
                return;
            m_guard->release(); // the user asked for it
            bringToFront(this);
        });
}

// Works on the selection, not on the index a double click reports; with no selection or no
// callback it does nothing.
void MissedWindow::btnShowClick()
{
    const QModelIndexList selected = lstMissed->selectionModel()->selectedRows();
    if (selected.isEmpty() || !m_show)
        return;
    const int row = selected.first().row();
    if (row < 0 || row >= rowCount())
        return;
    // The popup is modal and this window may be gone when it closes; the copy outlives both.
    const TAlarmInfo copy = rowAlarm(row);
    m_show(copy);
}

} // namespace kestrin
