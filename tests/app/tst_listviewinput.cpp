// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/alarmlistmodel.h"
#include "app/alarmlistview.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace kestrin;

// The view on its own, without the main window: the key path and the hot-track selection.
class TestListViewInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this pair around every test function and every data row, so no selection or
    // focus carries over from one row to the next.
    void init();
    void cleanup();
    void receiverTakesTheKey_data();
    void receiverTakesTheKey();
    void restingPointer_data();
    void restingPointer();

private:
    // Gives -1 when no row is selected, the value the hot-track rows use for "nothing became
    // current".
    int selectedRow() const
    {
        const QModelIndexList rows = m_view->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    // Members are destroyed in reverse order, so the view goes before its model and the model
    // before the list it was given as a raw pointer. Keep this order when adding members.
    std::unique_ptr<TAlarmList> m_list;
    std::unique_ptr<AlarmListModel> m_model;
    std::unique_ptr<AlarmListView> m_view;
};

void TestListViewInput::init()
{
    m_list = std::make_unique<TAlarmList>();
    for (const char *d : {"alpha", "bravo", "charlie"}) {
        auto a = std::make_unique<TAlarmInfo>();
        a->Description = QString::fromLatin1(d);
        addAlarm(*m_list, std::move(a));
    }
    m_model = std::make_unique<AlarmListModel>(RegionalSettings::defaults());
    m_model->setList(m_list.get());
    m_view = std::make_unique<AlarmListView>();
    m_view->setModel(m_model.get());
    m_view->resize(500, 200);
    m_view->show();
    // The tests send mouse moves and read visualRect, which need a window that is really on screen
    // and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestListViewInput::cleanup()
{
    m_view.reset();
    m_model.reset();
    m_list.reset();
}

void TestListViewInput::receiverTakesTheKey_data()
{
    QTest::addColumn<bool>("take");
    QTest::addColumn<int>("rowAfter");
    QTest::newRow("taken") << true << 0;
    QTest::newRow("left to the view") << false << 1;
}

void TestListViewInput::receiverTakesTheKey()
{
    QFETCH(bool, take);
    QFETCH(int, rowAfter);
    int seen = 0;
    // The connection is direct, so the view can see on return from the signal whether the receiver
    // accepted the event. An accepted Down leaves row 0 current; an ignored one moves the view to
    // row 1.
    connect(m_view.get(), &AlarmListView::keyDown, this, [&](QKeyEvent *event) {
        ++seen;
        if (take)
            event->accept();
    });
    QSignalSpy released(m_view.get(), &AlarmListView::keyReleased);
    m_view->setFocus();
    m_view->setCurrentIndex(m_model->index(0, ColDescription));

    QTest::keyClick(m_view.get(), Qt::Key_Down);
    QCOMPARE(seen, 1);
    QCOMPARE(m_view->currentIndex().row(), rowAfter);
    QCOMPARE(released.count(), 1); // the release is the view's whoever took the press
}

// The row under a resting pointer becomes current, unless the pointer left or a window opened
// over the list in the meantime.
void TestListViewInput::restingPointer_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("rowAfter");
    QTest::newRow("nothing") << "" << 2;
    QTest::newRow("pointer left") << "leave" << -1;
    QTest::newRow("modal window") << "modal" << -1;
    QTest::newRow("popup menu") << "popup" << -1;
}

void TestListViewInput::restingPointer()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, rowAfter);
    // visualRect gives viewport coordinates, which is why the moves below go to the viewport and
    // not to the view.
    const QRect row2 = m_view->visualRect(m_model->index(2, ColFrequency));
    // From below the rows: a move to where the pointer already is would not arrive.
    QTest::mouseMove(m_view->viewport(), QPoint(10, m_view->viewport()->height() - 5));
    QTest::mouseMove(m_view->viewport(), row2.center());
    QCOMPARE(selectedRow(), -1); // not at once

    QDialog dialog;
    QMenu menu;
    menu.addAction(QStringLiteral("Add"));
    if (meanwhile == QLatin1String("leave")) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(m_view.get(), &leave);
    } else if (meanwhile == QLatin1String("modal")) {
        dialog.setModal(true);
        dialog.show();
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
    } else if (meanwhile == QLatin1String("popup")) {
        // popup() returns at once, where exec() would hold the test until the menu closed.
        menu.popup(m_view->mapToGlobal(QPoint(0, 0)));
        QTRY_COMPARE(QApplication::activePopupWidget(), &menu);
    }
    // The rows that expect -1 need this full wait: the selection is already -1, so QTRY_COMPARE
    // alone would pass before the hot-track delay had run out.
    QTest::qWait(AlarmListView::HotTrackMs * 2);
    QTRY_COMPARE(selectedRow(), rowAfter);
}

QTEST_MAIN(TestListViewInput)
#include "tst_listviewinput.moc"
