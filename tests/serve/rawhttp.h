#pragma once
// A plain HTTP/1.1 client for the served copy's tests: it sends the request line exactly as
// given (traversal attempts are not tidied up on the way, as a browser or libcurl would)
// and lets the event loop run while it waits, so the server may live in the same process.
#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace testsupport {

struct HttpReply {
    bool complete = false;
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// Reads the answer at the start of `bytes` (without a body when it answers HEAD) into
// `reply`: the bytes it took, or -1 while it is not whole; `reply` holds its head as soon
// as that arrived.
inline qsizetype readReply(const QByteArray &bytes, bool head, HttpReply *reply)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    reply->status = lines.value(0).split(' ').value(1).toInt();
    reply->headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            reply->headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = head ? 0 : reply->header("content-length").toLongLong();
    if (bytes.size() - (end + 4) < length)
        return -1;
    reply->body = bytes.mid(end + 4, length);
    reply->complete = true;
    return end + 4 + length;
}

class HttpExchange : public QObject {
    Q_OBJECT
public:
    HttpExchange(quint16 port, const QByteArray &target, const QByteArray &method = "GET",
                 QByteArray host = QByteArray())
        : m_head(method == "HEAD")
    {
        if (host.isEmpty())
            host = "127.0.0.1:" + QByteArray::number(port);
        connect(&m_socket, &QTcpSocket::readyRead, this, &HttpExchange::read);
        connect(&m_socket, &QTcpSocket::disconnected, this, &HttpExchange::read);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] { finish(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    }

    bool done() const { return m_done; }
    const HttpReply &reply() const { return m_reply; }

Q_SIGNALS:
    void finished();

private:
    void read()
    {
        if (m_done)
            return;
        m_buffer += m_socket.readAll();
        if (readReply(m_buffer, m_head, &m_reply) >= 0 || m_socket.state() != QAbstractSocket::ConnectedState)
            finish();
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_socket.abort();
        Q_EMIT finished();
    }

    QTcpSocket m_socket;
    bool m_head;
    QByteArray m_buffer;
    HttpReply m_reply;
    bool m_done = false;
};

// A connection that sends the bytes it is given as they are, keeps all it receives and
// tells when the server ended it: for the requests no client library sends.
class RawConnection : public QObject {
    Q_OBJECT
public:
    explicit RawConnection(quint16 port)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_received += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { m_written += n; });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
            m_received += m_socket.readAll();
            m_closed = true;
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // The bytes handed to the system so far.
    qint64 written() const { return m_written; }
    bool closed() const { return m_closed; }
    const QByteArray &received() const { return m_received; }
    // The whole answers received so far, in order; `heads` tells which answer HEAD requests.
    QList<HttpReply> replies(const QList<bool> &heads = {}) const
    {
        QList<HttpReply> out;
        for (qsizetype from = 0;;) {
            HttpReply r;
            const qsizetype taken = readReply(m_received.mid(from), heads.value(out.size()), &r);
            if (taken < 0)
                return out;
            out << r;
            from += taken;
        }
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    qint64 m_written = 0;
    bool m_closed = false;
};

// Runs the event loop until every exchange ended. The guard only keeps a broken server from
// hanging the test run; it is far above any real wait.
inline void waitForAll(const std::vector<std::unique_ptr<HttpExchange>> &exchanges)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto allDone = [&] {
        for (const auto &e : exchanges)
            if (!e->done())
                return false;
        return true;
    };
    for (const auto &e : exchanges)
        QObject::connect(e.get(), &HttpExchange::finished, &loop, [&] {
            if (allDone())
                loop.quit();
        });
    if (allDone())
        return;
    guard.start(120000);
    loop.exec();
}

inline HttpReply httpGet(quint16 port, const QByteArray &target, const QByteArray &method = "GET",
                         const QByteArray &host = QByteArray())
{
    std::vector<std::unique_ptr<HttpExchange>> one;
    one.push_back(std::make_unique<HttpExchange>(port, target, method, host));
    waitForAll(one);
    return one.front()->reply();
}

} // namespace testsupport
