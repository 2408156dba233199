// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/alarmlistview.h"

#include "app/alarmlistmodel.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>

namespace kestrin {

AlarmListView::AlarmListView(QWidget *parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setMouseTracking(true);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    for (int c = 0; c < AlarmColumnCount; ++c)
        header()->resizeSection(c, AlarmColumnWidth(c));

    m_hotTrackTimer.setSingleShot(true);
    m_hotTrackTimer.setInterval(HotTrackMs);
    connect(&m_hotTrackTimer, &QTimer::timeout, this, &AlarmListView::hotTrack);
}

void AlarmListView::fitColumns(const RegionalSettings &regional)
{
    // The widest text each column can show, the description aside: it is cut like any text
    // longer than its column.
    const QString date = regional.formatDate(QDate(2000, 12, 28));
    QStringList frequencies;
    for (const QString &name : FrequencyNames())
        frequencies << name;
    const QStringList samples[AlarmColumnCount] = {
        {},
        {regional.formatTime(QTime(23, 58, 58)), regional.formatTime(QTime(10, 58, 58))},
        {date},
        frequencies,
        {date, QStringLiteral("Forever")},
        {QStringLiteral("Sound + Exec")},
    };
    const QFontMetrics cells(font());
    const QFontMetrics headers(header()->font());
    // The item view's own cell padding and the header's sort indicator space.
    const int cellMargin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    const int headerMargin =
        2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header()) + 4;
    for (int c = 0; c < AlarmColumnCount; ++c) {
        int width = AlarmColumnWidth(c);
        width = qMax(width, headers.horizontalAdvance(AlarmColumnHeader(c)) + headerMargin);
        for (const QString &text : samples[c])
            width = qMax(width, cells.horizontalAdvance(text) + cellMargin);
        header()->resizeSection(c, width);
    }
}

void AlarmListView::stopHotTrack()
{
    m_hotTrackTimer.stop();
}

void AlarmListView::hotTrack()
{
    // A window opened since the pointer came to rest (the editor, a box) owns the input now; the
    // selection under it stays as the command found it.
    if (!m_hotIndex.isValid() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return;
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    if (indexAt(pos).row() == m_hotIndex.row())
        setCurrentIndex(m_hotIndex.sibling(m_hotIndex.row(), 0));
}

void AlarmListView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.row() != m_hotIndex.row() || !m_hotIndex.isValid()) {
        m_hotIndex = index;
        if (index.isValid())
            m_hotTrackTimer.start();
        else
            m_hotTrackTimer.stop();
    }
    QTreeView::mouseMoveEvent(event);
}

void AlarmListView::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeView::mouseReleaseEvent(event);
    emit listClicked();
}

void AlarmListView::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
    emit keyDown(event);
    if (event->isAccepted())
        return;
    event->accept(); // as it arrived, for the view's own handling
    // The box sits in the first cell; the row is what has the focus.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) {
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.column() != ColDescription)
            selectionModel()->setCurrentIndex(current.sibling(current.row(), ColDescription),
                                              QItemSelectionModel::NoUpdate);
    }
    QTreeView::keyPressEvent(event);
}

void AlarmListView::keyReleaseEvent(QKeyEvent *event)
{
    QTreeView::keyReleaseEvent(event);
    emit keyReleased();
}

void AlarmListView::enterEvent(QEnterEvent *event)
{
    emit hintChanged(m_hint);
    QTreeView::enterEvent(event);
}

void AlarmListView::leaveEvent(QEvent *event)
{
    emit hintChanged(QString());
    m_hotTrackTimer.stop();
    QTreeView::leaveEvent(event);
}

} // namespace kestrin
