// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/notifier.h"
#include "desktop/prompter.h"
#include "desktop/shell.h"
#include "desktop/soundplayer.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>

namespace kestrin::test {

// A temporary home: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a fresh folder for the
// life of the object, so no test touches the user's files.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString configHome() const;
    QString dataHome() const;
    // A small file in the home (a stand-in sound or document); returns its path.
    QString makeFile(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldConfig, m_oldData;
};

class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime t = QDateTime(QDate(2001, 3, 15), QTime(10, 30))) : m_now(t) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }
    void advanceSecs(qint64 s) { m_now = m_now.addSecs(s); }

private:
    QDateTime m_now;
};

// Message boxes that answer from a script and record what they were asked.
class FakePrompter final : public Prompter
{
public:
    struct Call
    {
        QString kind; // "message", "confirm", "warning", "error", "failure"
        QString text;
    };
    void message(QWidget *, const QString &text) override;
    Answer confirm(QWidget *, const QString &text) override;
    Answer warningYesNo(QWidget *, const QString &text) override;
    void error(QWidget *, const QString &text) override;
    Answer failure(QWidget *, const QString &text) override;

    // The answers to give, in order; when none is left, Yes.
    std::deque<Answer> answers;
    // Runs inside each box, as the event loop would run a tick while a box is open.
    std::function<void(const Call &)> whileOpen;
    std::vector<Call> calls;

private:
    Answer next(const QString &kind, const QString &text);
};

class FakeSoundPlayer final : public SoundPlayer
{
public:
    void playFile(const QString &path, bool loop) override
    {
        calls << QStringLiteral("file:%1:%2")
                     .arg(path, loop ? QStringLiteral("loop") : QStringLiteral("once"));
    }
    void playAlert() override { calls << QStringLiteral("alert"); }
    void stop() override { calls << QStringLiteral("stop"); }
    QStringList calls;
};

class FakeShell final : public Shell
{
public:
    void open(const QString &path) override { opened << path; }
    bool openUrl(const QString &url) override
    {
        urls << url;
        return urlResult;
    }
    QStringList opened;
    QStringList urls;
    bool urlResult = true;
};

// Records the desktop notifications it was asked for ("summary|body"), the urgent ones in sent
// and the program's news in informed; numbers them from 1. With a service running each is
// delivered once the event loop runs, as the desktop's answer comes.
class FakeNotifier final : public Notifier
{
public:
    Id notify(const QString &summary, const QString &body) override
    {
        sent << summary + u'|' + body;
        return deliver(Id(sent.size() + informed.size()));
    }
    Id inform(const QString &summary, const QString &body) override
    {
        informed << summary + u'|' + body;
        return deliver(Id(sent.size() + informed.size()));
    }
    void withdraw(Id id) override
    {
        if (id)
            withdrawn << id;
    }
    QStringList sent;
    QStringList informed;
    QList<Id> withdrawn;
    // False: a bus without a notification service; nothing is delivered.
    bool serviceRunning = true;

private:
    Id deliver(Id id)
    {
        if (serviceRunning)
            QMetaObject::invokeMethod(
                this, [this, id] { emit delivered(id); }, Qt::QueuedConnection);
        return id;
    }
};

// A whole file's bytes; empty when it cannot be read.
QByteArray readAll(const QString &path);
// Writes bytes as the whole file, making its folder first; a failure fails the running test.
void writeAll(const QString &path, const QByteArray &bytes);

// Makes a file of the named kind at path: "fifo", "folder", "socket", "link to /dev/zero",
// "link to a fifo" (the pipe beside it, path + ".target"). False when this machine cannot.
bool makeSpecialFile(const QString &kind, const QString &path);

} // namespace kestrin::test
