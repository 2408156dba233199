// SPDX-License-Identifier: GPL-3.0-or-later
#include "davserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

namespace kestrin::sync::test {

namespace {

// Runs real CalDAV servers and a fault-injecting proxy as child processes, and turns the client's
// callback calls into blocking ones. Control goes through waitUntil, which spins the event loop so
// that sockets, replies and callbacks go on while the test's own code stands still. A DavServer is
// started first, which settles its port and any password; a proxy can then be started with that
// port, and through() points URLs at it. The helpers near the end take a client and a URL, so they
// work the same with or without the proxy.
const QString Python = QStringLiteral("/usr/bin/python3");

// Listening on port 0 lets the system choose an unused port. The probe's destructor closes it
// again, so that the server can bind the number returned; 0 means that none could be had.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Opens a plain TCP connection and drops it again without sending a request. A port nobody listens
// on gives false, after 200 ms at the latest.
bool accepting(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

// True only when the script ended by itself with exit code 0. The output is handed over whenever
// the script finished in time, even with a failing exit code, so check the result before using it.
// A script still running after 30 s is killed and reaped.
bool runPython(const QStringList &args, const QByteArray &input, QByteArray *output)
{
    QProcess p;
    p.start(Python, args);
    if (!p.waitForStarted(5000))
        return false;
    p.write(input);
    // A script that calls sys.stdin.read() gets its text only at end of file; without this the
    // hashing script in start() would wait until the 30 s are up.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

QString testSourceDir()
{
    return qEnvironmentVariable("KESTRIN_TEST_SOURCE_DIR") + QStringLiteral("/tests/sync");
}

// done() is tested before the deadline in each round, so a condition that already holds succeeds
// even with ms at 0, and one that comes true during the last round still counts.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the pause keeps the loop from
        // taking a whole processor.
        QThread::msleep(1);
    }
    return true;
}

// The comparison is exact: an unset variable, "Xandikos" with a capital or any other text gives
// Radicale.
DavServer::Kind DavServer::fromEnvironment()
{
    return qEnvironmentVariable("KESTRIN_SYNC_SERVER") == QLatin1String("xandikos")
               ? Kind::Xandikos
               : Kind::Radicale;
}

QString DavServer::name(Kind kind)
{
    return kind == Kind::Radicale ? QStringLiteral("Radicale") : QStringLiteral("Xandikos");
}

QString DavServer::missing(Kind kind)
{
    if (!QFile::exists(Python))
        return QStringLiteral("no %1").arg(Python);
    if (kind == Kind::Xandikos &&
        QStandardPaths::findExecutable(QStringLiteral("xandikos")).isEmpty())
        return QStringLiteral("xandikos is not installed");
    // Radicale is run as a Python module, so it is tested by importing it ("import radicale,
    // caldav"). Xandikos was looked up on the PATH above, which leaves "import caldav".
    const QString module = kind == Kind::Radicale ? QStringLiteral("radicale, ") : QString();
    if (!runPython({QStringLiteral("-c"), QStringLiteral("import %1caldav").arg(module)}, {},
                   nullptr))
        return QStringLiteral("python3-radicale or python3-caldav is not installed");
    return {};
}

// Makes the folder only; start() checks that this worked and runs the server. QTemporaryDir
// replaces the X's with random characters, so several servers can share one storageParent.
DavServer::DavServer(Kind kind, Access access, const QString &storageParent)
    : m_kind(kind), m_access(access),
      m_dir(storageParent.isEmpty() ? QDir::tempPath() + QStringLiteral("/kestrin-dav-XXXXXX")
                                    : storageParent + QStringLiteral("/kestrin-dav-XXXXXX"))
{
    // Radicale says only warnings; Xandikos logs every request, kept beside its storage.
    if (kind == Kind::Radicale)
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        m_process.setProcessChannelMode(QProcess::MergedChannels);
}

// The server has to end before m_dir removes the storage under it. Left to QProcess's own
// destructor, it would be killed without being asked to end first.
DavServer::~DavServer()
{
    stop();
}

QUrl DavServer::root() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QString DavServer::user() const
{
    return m_kind == Kind::Radicale ? QStringLiteral("kestrin") : QString();
}

QUrl DavServer::home() const
{
    return root().resolved(QUrl(m_kind == Kind::Radicale ? QStringLiteral("/kestrin/")
                                                         : QStringLiteral("/user/calendars/")));
}

// Call it after start(), which makes the password. With Access::Open the password stays empty, and
// for Xandikos the user name is empty too.
void DavServer::signIn(CalDavClient &client) const
{
    client.setCredentials(user(), m_password);
}

// The port and the password are made by the first call and kept in the object, so a later start
// serves the same address, storage and credentials. Every failure puts its reason in why, which
// must not be null.
bool DavServer::start(QString *why)
{
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    if (m_port == 0)
        m_port = freePort();
    QStringList args;
    const QString storage = m_dir.filePath(QStringLiteral("storage"));
    if (m_kind == Kind::Radicale) {
        args << QStringLiteral("-m") << QStringLiteral("radicale")
             << QStringLiteral("--server-hosts") << QStringLiteral("127.0.0.1:%1").arg(m_port)
             << QStringLiteral("--storage-filesystem-folder") << storage
             << QStringLiteral("--logging-level") << QStringLiteral("warning");
        if (m_access == Access::Password) {
            if (m_password.isEmpty()) {
                // Made for this run, and stored only as a hash.
                m_password = QUuid::createUuid().toString(QUuid::WithoutBraces);
                QByteArray hash;
                // The password goes in on standard input, so it does not show among the arguments
                // of the process.
                if (!runPython({QStringLiteral("-c"),
                                QStringLiteral("import sys; from passlib.hash import apr_md5_crypt;"
                                               "print(apr_md5_crypt.hash(sys.stdin.read()))")},
                               m_password.toUtf8(), &hash)) {
                    *why = QStringLiteral("passlib could not hash a password");
                    return false;
                }
                QFile file(m_dir.filePath(QStringLiteral("users")));
                if (!file.open(QIODevice::WriteOnly)) {
                    *why = file.errorString();
                    return false;
                }
                // One htpasswd line, user:hash. The script's print() ends with a newline, which
                // trimmed() takes off before the line's own is added.
                file.write(user().toUtf8() + ':' + hash.trimmed() + '\n');
            }
            args << QStringLiteral("--auth-type") << QStringLiteral("htpasswd")
                 << QStringLiteral("--auth-htpasswd-filename")
                 << m_dir.filePath(QStringLiteral("users"))
                 << QStringLiteral("--auth-htpasswd-encryption") << QStringLiteral("md5");
        } else {
            args << QStringLiteral("--auth-type") << QStringLiteral("none");
        }
        m_process.start(Python, args);
    } else {
        args << QStringLiteral("--defaults") << QStringLiteral("-d") << storage
             << QStringLiteral("-l") << QStringLiteral("127.0.0.1") << QStringLiteral("-p")
             << QString::number(m_port);
        // It logs every request; kept beside its storage rather than in the test's output.
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("xandikos.log")),
                                        QIODevice::Append);
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("xandikos")), args);
    }
    if (!m_process.waitForStarted(10000)) {
        *why = QStringLiteral("%1 did not start").arg(name(m_kind));
        return false;
    }
    // The wait also ends when the process dies, so a server that exits early fails at once and not
    // after 20 s. waitUntil does not tell which of the two conditions ended it, hence the second
    // look at the state.
    if (!waitUntil(
            [this] { return accepting(m_port) || m_process.state() == QProcess::NotRunning; },
            20000) ||
        m_process.state() == QProcess::NotRunning) {
        *why = QStringLiteral("%1 does not listen on port %2").arg(name(m_kind)).arg(m_port);
        stop();
        return false;
    }
    // Radicale makes a user's home when the user first signs in.
    if (m_kind == Kind::Radicale) {
        // A signed-in request to the root is enough for the home to be made; what it describes is
        // ignored. When no answer comes, e stays empty and the reason has no message after the
        // colon.
        CalDavClient client;
        signIn(client);
        std::optional<DavError> e;
        client.describe(root(), [&](const DavError &error, const CollectionInfo &) { e = error; });
        waitUntil([&] { return e.has_value(); });
        if (!e || !e->ok()) {
            *why = QStringLiteral("Radicale made no home: %1").arg(e ? e->message : QString());
            return false;
        }
    }
    return true;
}

// Does nothing when no server runs, so the destructor can follow an explicit stop(). The server
// gets 5 s to end by itself before it is killed.
void DavServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // As an administrator stops it. Killed outright in the middle of a write, Xandikos leaves
    // its git lock behind and fails every later write of that calendar.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool DavServer::restart(QString *why)
{
    stop();
    return start(why);
}

// Standard error is kept apart because start() reads the port from the first line of standard
// output, where a stray warning would be taken for it.
FaultProxy::FaultProxy()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

FaultProxy::~FaultProxy()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool FaultProxy::start(int upstreamPort, QString *why)
{
    m_process.start(Python, {testSourceDir() + QStringLiteral("/faultproxy.py"),
                             QString::number(upstreamPort)});
    if (!m_process.waitForStarted(5000) ||
        !waitUntil([this] { return m_process.canReadLine(); }, 10000)) {
        *why = QStringLiteral("faultproxy.py did not start");
        return false;
    }
    // The proxy reports its own port: "port 40123" gives "40123" from the fifth character on, and
    // so 40123. A line of another form and a number that does not parse both give 0, which counts
    // as failure.
    const QByteArray line = m_process.readLine().trimmed();
    m_port = line.startsWith("port ") ? line.mid(5).toInt() : 0;
    if (m_port == 0)
        *why = QStringLiteral("faultproxy.py said \"%1\"").arg(QString::fromUtf8(line));
    return m_port != 0;
}

QUrl FaultProxy::through(const QUrl &url) const
{
    QUrl out = url;
    out.setPort(m_port);
    return out;
}

// Sends a request to the proxy itself and blocks for up to 10 s. Without an answer the result is
// empty; an HTTP error status is not reported.
QByteArray FaultProxy::control(const QByteArray &verb, const QString &path, const QByteArray &body)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    QNetworkReply *reply = nam.sendCustomRequest(request, verb, body);
    waitUntil([reply] { return reply->isFinished(); }, 10000);
    const QByteArray out = reply->readAll();
    delete reply;
    return out;
}

// Returns once the proxy has answered or the wait has run out, so that a request made after this
// call follows the fault.
void FaultProxy::fault(const QString &method, const QString &action, int count, const QString &path)
{
    QJsonObject o{{QStringLiteral("method"), method},
                  {QStringLiteral("action"), action},
                  {QStringLiteral("count"), count},
                  {QStringLiteral("path"), path}};
    control("POST", QStringLiteral("/__proxy/fault"), QJsonDocument(o).toJson());
}

void FaultProxy::clear()
{
    control("POST", QStringLiteral("/__proxy/clear"), {});
}

void FaultProxy::release()
{
    control("POST", QStringLiteral("/__proxy/release"), {});
}

// An empty or unreadable answer parses to an empty array, and count() then gives 0.
QJsonArray FaultProxy::log()
{
    return QJsonDocument::fromJson(control("GET", QStringLiteral("/__proxy/log"), {})).array();
}

int FaultProxy::count(const QString &method)
{
    int n = 0;
    for (const QJsonValue &v : log())
        if (method.isEmpty() || v.toObject().value(QStringLiteral("method")).toString() == method)
            ++n;
    return n;
}

// The callback sets result last, as that is what ends the wait. Without an answer in 20 s the
// error is Timeout and made keeps its old value.
DavError makeCalendar(CalDavClient &client, const QUrl &home, const QString &name, QUrl &made)
{
    std::optional<DavError> result;
    client.makeCalendar(home, name, [&](const DavError &e, const QUrl &url) {
        made = url;
        result = e;
    });
    waitUntil([&] { return result.has_value(); });
    return result.value_or(DavError{ErrorKind::Timeout, 0, QStringLiteral("no answer")});
}

// The etag goes to the client as given; the one that comes back with the answer is dropped.
DavError put(CalDavClient &client, const QUrl &member, const QByteArray &data, const QString &etag)
{
    std::optional<DavError> result;
    client.put(member, data, etag, [&](const DavError &e, const QString &) { result = e; });
    waitUntil([&] { return result.has_value(); });
    return result.value_or(DavError{ErrorKind::Timeout, 0, QStringLiteral("no answer")});
}

// The empty sync token asks for the whole collection instead of the changes since an earlier
// state. Texts the server left out are fetched in a second request, so the final order may differ
// from the server's.
DavError listAll(CalDavClient &client, const QUrl &collection, QList<Member> &members)
{
    std::optional<DavError> result;
    client.syncCollection(collection, QString(), [&](const DavError &e, const SyncChanges &c) {
        members = c.changed;
        result = e;
    });
    waitUntil([&] { return result.has_value(); });
    if (!result || !result->ok())
        return result.value_or(DavError{ErrorKind::Timeout, 0, QStringLiteral("no answer")});
    // Xandikos lists without the texts.
    QStringList hrefs;
    for (const Member &m : members)
        if (!m.hasData)
            hrefs << m.href;
    if (hrefs.isEmpty())
        return {};
    // Still holding the first answer, result would end the next wait at once.
    result.reset();
    client.fetchMembers(collection, hrefs, [&](const DavError &e, const QList<Member> &got) {
        // The entries without a text give way to the fetched ones: of three members with one text,
        // two are removed and the two fetched are appended.
        members.removeIf([](const Member &m) { return !m.hasData; });
        members << got;
        result = e;
    });
    waitUntil([&] { return result.has_value(); });
    return result.value_or(DavError{ErrorKind::Timeout, 0, QStringLiteral("no answer")});
}

// Blocks for up to 60 s without running the test's event loop, which works because the server is a
// process of its own. The script gets the calendar's URL first and then args, with the credentials
// in its environment. As in runPython, output is filled even when the exit code tells of a
// failure.
bool thirdClient(const DavServer &server, const QUrl &calendar, const QStringList &args,
                 QByteArray *output, const QByteArray &input)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRIN_DAV_USER"), server.user());
    env.insert(QStringLiteral("KESTRIN_DAV_PASSWORD"), server.password());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(Python,
            QStringList{testSourceDir() + QStringLiteral("/thirdclient.py"), calendar.toString()} +
                args);
    if (!p.waitForStarted(5000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace kestrin::sync::test
