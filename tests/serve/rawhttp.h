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
        if (m_bodyFrom < 0) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_socket.state() != QAbstractSocket::ConnectedState)
                    finish();
                return;
            }
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            m_reply.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    m_reply.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            m_bodyFrom = end + 4;
        }
        const qsizetype length = m_head ? 0 : m_reply.header("content-length").toLongLong();
        if (m_buffer.size() - m_bodyFrom >= length) {
            m_reply.body = m_buffer.mid(m_bodyFrom, length);
            m_reply.complete = true;
            finish();
        } else if (m_socket.state() != QAbstractSocket::ConnectedState) {
            finish();
        }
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
    qsizetype m_bodyFrom = -1;
    HttpReply m_reply;
    bool m_done = false;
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
