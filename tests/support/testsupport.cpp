// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace kestrin::test {

// Gives tests a home folder of their own, scripted answers to message boxes, and files of ordinary
// and awkward kinds. TempHome saves the old variables before it points them into its temporary
// folder, so it must exist before the code under test looks up its paths; its destructor puts them
// back. The boxes of FakePrompter all pass through next, which records the call, runs the callback
// and then picks the answer.
TempHome::TempHome()
    : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_oldData(qgetenv("XDG_DATA_HOME"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral(".config"));
    QDir(m_dir.path()).mkpath(QStringLiteral(".local/share"));
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
}

TempHome::~TempHome()
{
    qputenv("HOME", m_oldHome);
    // A null value means the variable was not set, so it is removed again and not left behind as
    // an empty one.
    if (m_oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    if (m_oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_oldData);
}

QString TempHome::configHome() const
{
    return m_dir.path() + QStringLiteral("/.config");
}

QString TempHome::dataHome() const
{
    return m_dir.path() + QStringLiteral("/.local/share");
}

Prompter::Answer FakePrompter::next(const QString &kind, const QString &text)
{
    const Call call{kind, text};
    calls.push_back(call);
    // Runs before an answer is taken, so a box opened from the callback is served first: with No
    // and Yes queued, the inner confirm gets No and the outer one Yes.
    if (whileOpen)
        whileOpen(call);
    // Boxes with only an OK button take no scripted answer.
    if (kind == QLatin1String("message") || kind == QLatin1String("error"))
        return Answer::Ok;
    // With the script used up, or none given, every question is answered Yes.
    if (answers.empty())
        return Answer::Yes;
    const Answer a = answers.front();
    answers.pop_front();
    return a;
}

void FakePrompter::message(QWidget *, const QString &text)
{
    next(QStringLiteral("message"), text);
}

Prompter::Answer FakePrompter::confirm(QWidget *, const QString &text)
{
    return next(QStringLiteral("confirm"), text);
}

Prompter::Answer FakePrompter::warningYesNo(QWidget *, const QString &text)
{
    return next(QStringLiteral("warning"), text);
}

void FakePrompter::error(QWidget *, const QString &text)
{
    next(QStringLiteral("error"), text);
}

Prompter::Answer FakePrompter::failure(QWidget *, const QString &text)
{
    return next(QStringLiteral("failure"), text);
}

QString TempHome::makeFile(const QString &name) const
{
    const QString file = QDir(m_dir.path()).filePath(name);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(file));
    // Just these four bytes: the file exists and is not empty, but holds no playable sound.
    f.write("RIFF");
    return file;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // By default a failed check marks the test as failed and returns from this function only; the
    // calling test carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

bool makeSpecialFile(const QString &kind, const QString &path)
{
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(path);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(native.constData(), 0600) == 0;
    if (kind == QLatin1String("link to /dev/zero"))
        return QFile::link(QStringLiteral("/dev/zero"), path);
    // The link is made only once the fifo it points to, the path with ".target" added, exists.
    if (kind == QLatin1String("link to a fifo"))
        return ::mkfifo((native + ".target").constData(), 0600) == 0 &&
               QFile::link(path + QStringLiteral(".target"), path);
    if (kind == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // The path needs room for a closing zero byte, which the zeroed addr supplies; a path that
        // fills sun_path is refused.
        if (fd < 0 || native.size() >= qsizetype(sizeof addr.sun_path)) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        std::memcpy(addr.sun_path, native.constData(), native.size());
        // bind creates the socket's file, and closing the descriptor leaves that file in place
        // with nobody listening.
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd);
        return bound;
    }
#endif
    // Reached for an unknown kind and, off Unix, for every kind but a folder.
    return false;
}

} // namespace kestrin::test
