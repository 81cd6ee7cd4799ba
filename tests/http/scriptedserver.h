#pragma once
// A loopback HTTP peer that answers each connection with a script of byte-exact steps, so
// tests decide where chunks break, when the peer falls silent and when it closes.
//
// A script is a list of entries, run once the request's blank line has arrived:
//   "<pause>"      wait 80 ms, so what follows arrives as a separate chunk
//   "<close>"      close the connection once everything is sent
//   "<stream:N>"   send N bytes of filler, in pieces, as fast as the client takes them
//   "<lines:N>"    send N header lines of filler ("X-Filler: aaa...\r\n", 100 bytes each),
//                  as fast as the client takes them
//   "<drip:N>"     send N bytes of filler one at a time, one every 100 ms
//   "<reset>"      drop the connection with a reset (RST), not an orderly close
//   "<next>"       wait for the next request on the same connection (a kept connection)
//   anything else  sent as it stands, with "{port}" replaced by the server's port
// Connection k runs script k (the last script again for any further connection). A script
// that ends without "<close>" keeps the connection open and silent.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

using Script = QByteArrayList;

class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedServer(QList<Script> scripts = {}, QObject *parent = nullptr)
        : QObject(parent), m_scripts(std::move(scripts))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &ScriptedServer::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    void setScripts(QList<Script> scripts) { m_scripts = std::move(scripts); }
    quint16 port() const { return m_server.serverPort(); }
    QString authority() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    // The bytes of every request so far, up to and including the blank line, in the order
    // they began.
    const QList<QByteArray> &requests() const { return m_requests; }
    // When each request's blank line arrived (ms on a clock started with the server), in the
    // order of requests().
    const QList<qint64> &requestTimes() const { return m_requestTimes; }
    int connections() const { return m_connections; }

    static QByteArray filler(qint64 offset, qint64 size)
    {
        QByteArray out(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            out[i] = char('a' + (offset + i) % 26);
        return out;
    }

private:
    struct Conn {
        QPointer<QTcpSocket> socket;
        QByteArray request;
        qsizetype consumed = 0; // where the request being read begins in `request`
        int slot = -1;          // its entry in m_requests
        Script script;
        int step = 0;
        bool waiting = true; // for a request's blank line
        qint64 streamLeft = 0;
        qint64 streamSent = 0;
        bool streamLines = false;
    };

    static QByteArray fillerLines(qint64 count)
    {
        QByteArray line = "X-Filler: " + QByteArray(88, 'a') + "\r\n";
        return line.repeated(count);
    }

    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto *conn = new Conn;
            conn->socket = socket;
            socket->setParent(this);
            const int index = m_connections++;
            if (!m_scripts.isEmpty())
                conn->script = m_scripts.at(qMin<qsizetype>(index, m_scripts.size() - 1));
            conn->slot = int(m_requests.size());
            m_requests.append(QByteArray());
            connect(socket, &QTcpSocket::readyRead, this, [this, conn] {
                if (!conn->socket)
                    return;
                conn->request += conn->socket->readAll();
                takeRequest(conn);
            });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, conn] {
                if (conn->streamLeft > 0)
                    pump(conn);
            });
            // The socket itself is the context: when the server goes first, its children
            // are deleted after its own connections are cut, and the Conn must still go.
            connect(socket, &QObject::destroyed, socket, [conn] { delete conn; });
        }
    }

    void takeRequest(Conn *conn)
    {
        if (!conn->waiting || conn->consumed >= conn->request.size())
            return;
        if (conn->slot < 0) {
            conn->slot = int(m_requests.size());
            m_requests.append(QByteArray());
        }
        const QByteArray pending = conn->request.mid(conn->consumed);
        const qsizetype end = pending.indexOf("\r\n\r\n");
        m_requests[conn->slot] = end < 0 ? pending : pending.left(end + 4);
        if (end < 0)
            return;
        if (m_requestTimes.size() <= conn->slot)
            m_requestTimes.resize(conn->slot + 1);
        m_requestTimes[conn->slot] = m_clock.elapsed();
        conn->consumed += end + 4;
        conn->waiting = false;
        conn->slot = -1;
        run(conn);
    }

    void pump(Conn *conn)
    {
        if (!conn->socket)
            return;
        while (conn->streamLeft > 0 && conn->socket->bytesToWrite() < (1 << 20)) {
            const qint64 piece = qMin<qint64>(conn->streamLeft, conn->streamLines ? 2048 : 256 * 1024);
            conn->socket->write(conn->streamLines ? fillerLines(piece)
                                                  : filler(conn->streamSent, piece));
            conn->streamSent += piece;
            conn->streamLeft -= piece;
        }
        if (conn->streamLeft == 0) {
            conn->streamLeft = -1;
            QTimer::singleShot(0, conn->socket, [this, conn] { run(conn); });
        }
    }

    void drip(Conn *conn, qint64 left, qint64 sent)
    {
        if (!conn->socket)
            return;
        if (left == 0) {
            run(conn);
            return;
        }
        conn->socket->write(filler(sent, 1));
        conn->socket->flush();
        QTimer::singleShot(100, conn->socket, [this, conn, left, sent] { drip(conn, left - 1, sent + 1); });
    }

    void run(Conn *conn)
    {
        while (conn->socket && conn->step < conn->script.size()) {
            const QByteArray entry = conn->script.at(conn->step++);
            if (entry == "<pause>") {
                conn->socket->flush();
                QTimer::singleShot(80, conn->socket, [this, conn] { run(conn); });
                return;
            }
            if (entry == "<next>") {
                conn->waiting = true;
                takeRequest(conn);
                return;
            }
            if (entry == "<close>") {
                conn->socket->disconnectFromHost();
                return;
            }
            if (entry.startsWith("<stream:") || entry.startsWith("<lines:")) {
                conn->streamLines = entry.startsWith("<lines:");
                const qsizetype colon = entry.indexOf(':');
                conn->streamLeft = entry.mid(colon + 1, entry.size() - colon - 2).toLongLong();
                conn->streamSent = 0;
                pump(conn);
                return;
            }
            if (entry.startsWith("<drip:")) {
                drip(conn, entry.mid(6, entry.size() - 7).toLongLong(), 0);
                return;
            }
            if (entry == "<reset>") {
                conn->socket->flush();
                // Lingering for no time makes the close a reset.
                const struct linger hard = {1, 0};
                ::setsockopt(int(conn->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                             &hard, sizeof hard);
                conn->socket->abort();
                return;
            }
            QByteArray data = entry;
            data.replace("{port}", QByteArray::number(port()));
            conn->socket->write(data);
        }
    }

    QTcpServer m_server;
    QList<Script> m_scripts;
    QList<QByteArray> m_requests;
    QList<qint64> m_requestTimes;
    QElapsedTimer m_clock = [] { QElapsedTimer c; c.start(); return c; }();
    int m_connections = 0;
};
