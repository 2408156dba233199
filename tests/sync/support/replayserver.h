// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <deque>

namespace kestrin::sync::test {

// A scripted HTTP server on 127.0.0.1 for the protocol tests: each request takes the first
// answer queued for its method and path (or the first for any), and is recorded. Answers may
// be held back (a server that never answers) or cut off (a connection closed without one).
class ReplayServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Answer
    {
        enum class Mode
        {
            Reply,
            Hang, // keeps the connection open without a word
            Cut,  // closes the connection without a word
        };
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        Mode mode = Mode::Reply;
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };

    explicit ReplayServer(QObject *parent = nullptr);
    // Listens on a free port of 127.0.0.1.
    bool start();
    QByteArray root() const;

    // Queues an answer for method and path (empty method or path: any).
    void on(const QByteArray &method, const QByteArray &path, Answer answer);
    // An answer from a file of tests/sync/fixtures/.
    static Answer fixture(const QString &name, int status = 207);

    const QList<Request> &received() const { return m_received; }

protected:
    void incomingConnection(qintptr socket) override;

private:
    struct Queued
    {
        QByteArray method;
        QByteArray path;
        Answer answer;
    };
    void serve(class QTcpSocket *socket);
    std::deque<Queued> m_answers;
    QList<Request> m_received;
};

} // namespace kestrin::sync::test
