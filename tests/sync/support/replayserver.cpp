// SPDX-License-Identifier: GPL-3.0-or-later
#include "replayserver.h"

#include "davserver.h"

#include <QFile>
#include <QTcpSocket>

namespace kestrin::sync::test {

// Plays an HTTP server from a script, on the test's own event loop, so it answers only while that
// loop runs. on() queues answers; a request uses up the first one that fits its method and path,
// where an empty value fits anything, or gets a 404. serve() keeps an unfinished request in the
// socket's "pending" property and records complete ones before answering. Header lookup ignores
// case and gives the first match.
QByteArray ReplayServer::Request::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

ReplayServer::ReplayServer(QObject *parent) : QTcpServer(parent) {}

bool ReplayServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QByteArray ReplayServer::root() const
{
    return "http://127.0.0.1:" + QByteArray::number(serverPort());
}

void ReplayServer::on(const QByteArray &method, const QByteArray &path, Answer answer)
{
    m_answers.push_back({method, path, std::move(answer)});
}

// A fixture that cannot be read gives an empty body, with the status unchanged.
ReplayServer::Answer ReplayServer::fixture(const QString &name, int status)
{
    QFile file(testSourceDir() + QStringLiteral("/fixtures/") + name);
    Answer a;
    a.status = status;
    if (file.open(QIODevice::ReadOnly))
        a.body = file.readAll();
    a.headers = {{"Content-Type", status == 207 ? "application/xml; charset=utf-8" : "text/plain"}};
    return a;
}

void ReplayServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void ReplayServer::serve(QTcpSocket *socket)
{
    // A request may arrive in pieces and one read may hold several, so the kept bytes go in front
    // and the loop takes out whole requests until none is left.
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        Request r;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            r.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n": with end at 100 and a Content-Length of 20, 124
        // bytes are needed. Without that header the length is 0.
        if (buffer.size() < end + 4 + length)
            break;
        r.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        m_received << r;

        Answer a;
        a.status = 404;
        for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
            if ((it->method.isEmpty() || it->method == r.method) &&
                (it->path.isEmpty() || it->path == r.path)) {
                a = it->answer;
                // Each answer serves once, so two equal requests need two calls of on().
                m_answers.erase(it);
                break;
            }
        }
        // The connection stays open without a reply, and bytes already read after this request are
        // dropped.
        if (a.mode == Answer::Mode::Hang) {
            socket->setProperty("pending", QByteArray());
            return;
        }
        if (a.mode == Answer::Mode::Cut) {
            socket->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " Scripted\r\n";
        for (const auto &[n, v] : a.headers)
            out += n + ": " + v + "\r\n";
        // The length is counted from the body, so scripted headers need not give it.
        out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n" + a.body;
        socket->write(out);
    }
    socket->setProperty("pending", buffer);
}

} // namespace kestrin::sync::test
