// SPDX-License-Identifier: GPL-3.0-or-later
// The main window while another program changes the data file: what it wrote is taken in at
// once, merged with the window's own unsaved changes, and never lost without a word.
#include "app/alarmlistmodel.h"
#include "app/alarmlistview.h"
#include "dialogs/alarm.h"
#include "mainwindowharness.h"
#include "modal.h"
#include "reminders.h"
#include "store/datafilewatcher.h"
#include "widgets/overbutton.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace kestrin;

namespace {

const QDate Today(2001, 3, 15);

TAlarmInfo reminder(const QString &description, const QString &text = QString(),
                    const QTime &at = QTime(11, 0))
{
    return test::makeReminder({.description = description,
                               .at = at,
                               .start = Today,
                               .frequency = FreqDaily,
                               .until = Today,
                               .popupText = text.isEmpty() ? std::optional<QString>() : text});
}

// "Description=text", with "!" for a cleared check box.
QStringList entries(const std::vector<TAlarmInfo> &alarms)
{
    QStringList out;
    for (const TAlarmInfo &a : alarms)
        out << a.Description.text() + u'=' + a.PopupText + (a.Enabled ? "" : "!");
    return out;
}

QStringList entries(const TAlarmList &list)
{
    std::vector<TAlarmInfo> alarms;
    for (int i = 0; i < list.Count(); ++i)
        alarms.push_back(*list.at(i));
    return entries(alarms);
}

} // namespace

class TestOutsideChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::MainWindowHarness> f;

    TfrmMain &start(const std::vector<TAlarmInfo> &alarms)
    {
        f->writeFile(alarms);
        f->recordPresentations();
        return f->start();
    }
    // Another program writes the file: a store of its own that never read it.
    void writeByOther(const std::vector<TAlarmInfo> &alarms) { f->writeFile(alarms); }
    void clearCheckBox(TfrmMain &frm, int row)
    {
        QVERIFY(frm.model().setData(frm.model().index(row, ColDescription), Qt::Unchecked,
                                    Qt::CheckStateRole));
        frm.ListViewAlarmClick();
    }
    QStringList said() const
    {
        QStringList out;
        for (const auto &call : f->prompter.calls)
            out << call.kind + u':' + call.text;
        return out;
    }
    QStringList conflictFiles() const
    {
        return QDir(f->dataDirectory())
            .entryList({QStringLiteral("kestrin.dat.conflict-*")}, QDir::Files);
    }
    QStringList conflictFileSpecs() const
    {
        const QStringList files = conflictFiles();
        if (files.size() != 1)
            return {};
        ReminderStore store = f->store();
        QTemporaryDir other;
        QFile::copy(f->dataDirectory() + files.first(), other.path() + "/kestrin.dat");
        store.setDataDirectory(other.path());
        TAlarmList list;
        store.LoadAlarms(list);
        return entries(list);
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init()
    {
        f = std::make_unique<test::MainWindowHarness>(test::MainWindowHarness::NoSweep);
        f->clock.set(QDateTime(Today, QTime(10, 30, 20)));
    }
    void cleanup() { f.reset(); }

    void anAddedReminderFallsDueAndSurvivesTheExit();
    void ownUnsavedChecksAreMergedWithoutAWord();
    void changedOnBothKeepsTheOtherVersionAndSaysSoOnce();
    void editorOpenWhileTheReminderChangesElsewhere();
    void theSessionsSaveShowsWhatItMerged();
};

void TestOutsideChanges::anAddedReminderFallsDueAndSurvivesTheExit()
{
    TfrmMain &frm = start({reminder("Dentist")});
    QCOMPARE(frm.panelText(1), QStringLiteral("#: 1"));

    // Replaced just before the minute: the tick finds it, without waiting for the watch.
    writeByOther({reminder("Dentist"), reminder("Taxes", {}, QTime(10, 31))});
    frm.AlarmTimerTimer(QDateTime(Today, QTime(10, 31)));
    QCOMPARE(f->presenter.shown, QStringList{"Taxes"});
    QCOMPARE(frm.panelText(1), QStringLiteral("#: 2"));

    // The watch takes the next change in without any tick.
    writeByOther({reminder("Dentist"), reminder("Gym"), reminder("Taxes", {}, QTime(10, 31))});
    QTRY_COMPARE(frm.panelText(1), QStringLiteral("#: 3"));
    QCOMPARE(frm.model().rowCount(), 3);
    QCOMPARE(frm.model().index(1, ColDescription).data().toString(), QStringLiteral("Gym"));

    frm.close();
    QCOMPARE(entries(f->readFile()).size(), 3);
    QVERIFY(f->prompter.calls.empty());
    QVERIFY(conflictFiles().isEmpty());
}

void TestOutsideChanges::ownUnsavedChecksAreMergedWithoutAWord()
{
    TfrmMain &frm = start({reminder("Dentist", "a"), reminder("Gym", "b")});
    clearCheckBox(frm, 1);
    writeByOther({reminder("Dentist", "changed there"), reminder("Gym", "b"), reminder("Taxes")});

    // Saved at once, so that the file holds the merge.
    QTRY_COMPARE(frm.model().rowCount(), 3);
    const QStringList expected{"Dentist=changed there", "Gym=b!", "Taxes=text of Taxes"};
    QCOMPARE(entries(frm.state().alarms), expected);
    QCOMPARE(entries(f->readFile()), expected);
    QCOMPARE(frm.model().index(1, ColDescription).data(Qt::CheckStateRole).toInt(),
             int(Qt::Unchecked));
    QTest::qWait(50);
    QCOMPARE(said(), QStringList());
    QVERIFY(conflictFiles().isEmpty());
}

void TestOutsideChanges::changedOnBothKeepsTheOtherVersionAndSaysSoOnce()
{
    TfrmMain &frm = start({reminder("Dentist", "a"), reminder("Gym", "b")});
    clearCheckBox(frm, 0);
    writeByOther({reminder("Dentist", "at nine"), reminder("Gym", "b")});

    QTRY_COMPARE(f->prompter.calls.size(), size_t(1));
    const QStringList files = conflictFiles();
    QCOMPARE(files.size(), 1);
    const QString message = f->prompter.calls[0].text;
    QCOMPARE(f->prompter.calls[0].kind, QStringLiteral("message"));
    QVERIFY2(message.contains(QStringLiteral("\"Dentist\"")), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(f->dataDirectory() + files.first())),
             qPrintable(message));
    QCOMPARE(entries(f->readFile()), (QStringList{"Dentist=a!", "Gym=b"}));
    QCOMPARE(conflictFileSpecs(), QStringList{"Dentist=at nine"});

    // Said once: the saves, ticks and exit that follow find nothing more to say.
    frm.AlarmTimerTimer(QDateTime(Today, QTime(10, 31)));
    frm.saveAndRefresh();
    QTest::qWait(2 * DataFileWatcher::QuietMs);
    frm.close();
    QCOMPARE(f->prompter.calls.size(), size_t(1));
    QCOMPARE(conflictFiles().size(), 1);
}

// The editor holds the reminder across its modal loop, in which the change from elsewhere is
// taken in: the user's edit wins, over the version they never saw, which is kept aside.
void TestOutsideChanges::editorOpenWhileTheReminderChangesElsewhere()
{
    TfrmMain &frm = start({reminder("Dentist", "a")});
    frm.ListViewAlarm->setCurrentIndex(frm.model().index(0, 0));
    QCOMPARE(frm.selectedRow(), 0);

    test::ModalDriver<TfrmAlarm> editor([&](TfrmAlarm *e) {
        writeByOther({reminder("Dentist", "from elsewhere"), reminder("Taxes")});
        QTRY_COMPARE(frm.state().alarms.Count(), 2);
        e->memoText->setPlainText(QStringLiteral("mine"));
        QTest::mouseClick(e->btnOK, Qt::LeftButton, {}, QPoint(20, 12));
    });
    frm.btnEditClick();
    QCOMPARE(editor.seen, 1);

    QCOMPARE(entries(f->readFile()), (QStringList{"Dentist=mine", "Taxes=text of Taxes"}));
    QCOMPARE(conflictFileSpecs(), QStringList{"Dentist=from elsewhere"});
    QTRY_COMPARE(f->prompter.calls.size(), size_t(1));
    QVERIFY(f->prompter.calls[0].text.contains(QStringLiteral("\"Dentist\"")));
}

// The session manager's save merges too; the rows must follow, or the next click on a check box
// would copy the old rows' boxes onto other reminders.
void TestOutsideChanges::theSessionsSaveShowsWhatItMerged()
{
    TfrmMain &frm = start({reminder("Dentist"), reminder("Gym")});
    writeByOther({reminder("Bills"), reminder("Dentist"), reminder("Gym")});
    frm.commitData();
    QCOMPARE(frm.model().rowCount(), 3);
    QCOMPARE(frm.panelText(1), QStringLiteral("#: 3"));
    clearCheckBox(frm, 1);
    QCOMPARE(entries(frm.state().alarms),
             (QStringList{"Bills=text of Bills", "Dentist=text of Dentist!", "Gym=text of Gym"}));
}

QTEST_MAIN(TestOutsideChanges)
#include "tst_outsidechanges.moc"
