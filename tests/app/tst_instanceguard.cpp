#include "localinstanceguard.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLocale>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

using namespace kestrin;

namespace {

// The id of a process that has ended, as a crashed run leaves it in its lock.
qint64 deadProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForStarted(10000))
        return -1;
    const qint64 pid = process.processId();
    process.waitForFinished(10000);
    return pid;
}

} // namespace

class TestInstanceGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void namesArePerUser()
    {
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_dir->path().toLocal8Bit());
        LocalInstanceGuard guard;
        if (oldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
        const QString uid = QString::number(::getuid());
        QCOMPARE(guard.lockFilePath(), m_dir->filePath(QStringLiteral("kestrin-%1.lock").arg(uid)));
        QCOMPARE(guard.serverName(), m_dir->filePath(QStringLiteral("kestrin-%1.socket").arg(uid)));
    }

    void secondAcquireFailsWhileTheFirstHolds()
    {
        auto first = std::make_unique<LocalInstanceGuard>(m_dir->path(), nullptr);
        QVERIFY(first->acquire());
        QVERIFY(first->acquire());
        LocalInstanceGuard second(m_dir->path(), nullptr);
        QVERIFY(!second.acquire());
        QVERIFY(!second.acquire());

        // Once the first has ended, the next start runs and can be reached in its turn.
        first.reset();
        LocalInstanceGuard third(m_dir->path(), nullptr);
        QVERIFY(third.acquire());
        QSignalSpy shown(&third, &InstanceGuard::showRequested);
        LocalInstanceGuard fourth(m_dir->path(), nullptr);
        QVERIFY(!fourth.acquire());
        QVERIFY(shown.wait(5000));
    }

    void secondStartAsksTheFirstToShow()
    {
        LocalInstanceGuard first(m_dir->path(), nullptr);
        QVERIFY(first.acquire());
        QSignalSpy shown(&first, &InstanceGuard::showRequested);

        LocalInstanceGuard second(m_dir->path(), nullptr);
        QVERIFY(!second.acquire());
        QVERIFY(shown.wait(5000));
        QCOMPARE(shown.count(), 1);

        // Only the request itself counts, not whatever else reaches the socket.
        shown.clear();
        QLocalSocket stranger;
        stranger.connectToServer(first.serverName());
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write("hello\nshow me\nshow\n");
        QVERIFY(stranger.waitForBytesWritten(5000));
        QVERIFY(shown.wait(5000));
        QCOMPARE(shown.count(), 1);
    }

    // A run that was killed leaves its lock and its socket behind; the next start takes both
    // over instead of refusing to run for good.
    void staleLockOfACrashedRunIsTakenOver()
    {
        LocalInstanceGuard guard(m_dir->path(), nullptr);
        const qint64 dead = deadProcessId();
        QVERIFY(dead > 0);

        // A lock in QLockFile's own format, with the dead process as its owner.
        const QString probePath = m_dir->filePath(QStringLiteral("probe.lock"));
        QByteArray contents;
        {
            QLockFile probe(probePath);
            QVERIFY(probe.lock());
            QFile file(probePath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            contents = file.readAll();
        }
        const qsizetype eol = contents.indexOf('\n');
        QVERIFY(eol > 0);
        contents = QByteArray::number(dead) + contents.mid(eol);
        QFile lock(guard.lockFilePath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        QCOMPARE(lock.write(contents), contents.size());
        lock.close();
        QFile socket(guard.serverName());
        QVERIFY(socket.open(QIODevice::WriteOnly));
        socket.close();

        QVERIFY(guard.acquire());
        QSignalSpy shown(&guard, &InstanceGuard::showRequested);
        LocalInstanceGuard later(m_dir->path(), nullptr);
        QVERIFY(!later.acquire());
        QVERIFY(shown.wait(5000));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
