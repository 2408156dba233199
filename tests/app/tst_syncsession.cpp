// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandrun.h"
#include "app/syncsession.h"
#include "testsupport.h"

#include <QDir>
#include <QTest>

using namespace kestrin;
using namespace kestrin::sync;

namespace {

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return m_now; }
    QDateTime m_now = QDateTime(QDate(2027, 3, 1), QTime(9, 0), Qt::UTC);
};

DataFileFormat format()
{
    DataFileFormat f;
    f.regional = RegionalSettings::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    f.codePage = CodePage::Cp1252;
    f.currentYear = 2027;
    return f;
}

CommandRequest add(const QString &description)
{
    CommandRequest r{CommandKind::Add};
    r.fields.description = description;
    r.fields.time = QTime(9, 30);
    return r;
}

CommandRequest editText(const QString &description, const QString &text)
{
    CommandRequest r{CommandKind::Edit, description};
    r.fields.text = text;
    return r;
}

CommandRequest remove(const QString &description)
{
    return {CommandKind::Remove, description};
}

QString describe(const JournalEntry &e)
{
    static const char *const ops[] = {"add", "edit", "remove", "acknowledge"};
    QString out = QLatin1String(ops[int(e.op)]) + QLatin1Char(' ') + e.description;
    if (!e.fields.isEmpty())
        out += QLatin1Char(' ') + e.fields.join(QLatin1Char(','));
    return out;
}

} // namespace

// The journal as the program keeps it: each change of the list since the last look, found by
// comparing the list with the one last seen, whichever way it was made.
class TestSyncSession : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_home = std::make_unique<test::TempHome>();
        m_dir = m_home->path() + QStringLiteral("/data/");
        QVERIFY(QDir().mkpath(m_dir));
    }
    void cleanup() { m_home.reset(); }

    void changesAreJournaled();
    void aDamagedListRemovesNothing();
    void arrivedFilesWaitForAYes();

private:
    QStringList journal(const SyncSession &session) const
    {
        QStringList out;
        for (const JournalEntry &e : const_cast<SyncSession &>(session).store().journal())
            out << describe(e);
        return out;
    }
    void run(DataFileTarget &target, const CommandRequest &request)
    {
        QVERIFY(runCommand(request, target, m_clock.now(), CodePage::Cp1252).ok());
        // What the program has after its save: the calendar file's UIDs.
        target.adoptSchedules();
    }

    std::unique_ptr<test::TempHome> m_home;
    QString m_dir;
    FixedClock m_clock;
};

void TestSyncSession::changesAreJournaled()
{
    DataFileTarget target(m_dir, format());
    QVERIFY(target.load().isEmpty());
    run(target, add(QStringLiteral("Tea")));
    run(target, add(QStringLiteral("Walk")));

    SyncSession session(m_dir, m_clock);
    QVERIFY(session.load().isEmpty());
    session.setBaseline(target.reminders());
    QVERIFY(session.journal(target.reminders()).isEmpty());
    QCOMPARE(journal(session), QStringList());

    run(target, editText(QStringLiteral("Tea"), QStringLiteral("Green")));
    run(target, remove(QStringLiteral("Walk")));
    run(target, add(QStringLiteral("Run")));
    QVERIFY(session.journal(target.reminders()).isEmpty());
    // In the list's order, removals last.
    QCOMPARE(journal(session), (QStringList{"add Run", "edit Tea PopupText", "remove Walk"}));
    // Looked at again without a change: nothing more.
    QVERIFY(session.journal(target.reminders()).isEmpty());
    QCOMPARE(journal(session).size(), 3);

    // The journal outlives the run.
    SyncSession again(m_dir, m_clock);
    QVERIFY(again.load().isEmpty());
    QCOMPARE(journal(again), journal(session));
}

// A list that lost reminders without a removal here (a damaged file read in part) is taken as
// the new baseline: the calendar still has them, and brings them back.
void TestSyncSession::aDamagedListRemovesNothing()
{
    DataFileTarget target(m_dir, format());
    QVERIFY(target.load().isEmpty());
    run(target, add(QStringLiteral("Tea")));
    SyncSession session(m_dir, m_clock);
    session.setBaseline(target.reminders());
    TAlarmList lost;
    session.setBaseline(lost);
    QVERIFY(session.journal(lost).isEmpty());
    QCOMPARE(journal(session), QStringList());
}

// A file to open that came from the server waits for this machine's yes, across runs; one said
// yes to stays allowed when it comes again.
void TestSyncSession::arrivedFilesWaitForAYes()
{
    const QString script = QStringLiteral("/usr/local/bin/backup");
    QString why;
    QVERIFY(ArrivedFiles(m_dir).arrived({script, QStringLiteral("/tmp/notes.txt")}, why));
    ArrivedFiles files(m_dir);
    QVERIFY(files.isPending(script));
    QVERIFY(!files.isPending(QStringLiteral("/usr/bin/xterm")));
    QVERIFY(files.allow(script, why));
    ArrivedFiles again(m_dir);
    QVERIFY(!again.isPending(script));
    QVERIFY(again.isPending(QStringLiteral("/tmp/notes.txt")));
    QVERIFY(again.arrived({script}, why));
    QVERIFY(!ArrivedFiles(m_dir).isPending(script));
}

QTEST_MAIN(TestSyncSession)
#include "tst_syncsession.moc"
