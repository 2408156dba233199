// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/regionalsettings.h"

#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeView>

namespace kestrin {

// The report-style view of the reminder list. Tells when a click or a key release has been
// handled, so the check boxes can be copied after the view has toggled one; the space bar
// toggles the box of the focused row whichever cell of it is current. The row under a resting
// pointer becomes the current one (hot-track selection).
class AlarmListView final : public QTreeView
{
    Q_OBJECT
public:
    static constexpr int HotTrackMs = 400;

    explicit AlarmListView(QWidget *parent = nullptr);

    // Widens the columns that would clip their texts in the view's font (a substituted family
    // is often wider than the one the widths were chosen for); never narrower than designed.
    void fitColumns(const RegionalSettings &regional);

    // Shown in the status bar's hint panel while the pointer is over the list.
    QString hint() const { return m_hint; }
    void setHint(const QString &hint) { m_hint = hint; }

    // A pointer that came to rest before this selects nothing.
    void stopHotTrack();

Q_SIGNALS:
    void listClicked();
    void keyReleased();
    // Before the view acts on a pressed key; a receiver that takes the key accepts the event,
    // and the view then leaves it alone.
    void keyDown(QKeyEvent *event);
    // The hint on entering, an empty text on leaving.
    void hintChanged(const QString &hint);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void hotTrack();

    QString m_hint;
    QTimer m_hotTrackTimer;
    QPersistentModelIndex m_hotIndex;
};

} // namespace kestrin
