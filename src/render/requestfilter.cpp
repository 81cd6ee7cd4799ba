#include "render/requestfilter.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

namespace render {

Q_LOGGING_CATEGORY(lcFilter, "tollbrook.render.filter")

namespace {

// The most a request's head may hold before it counts as no request.
constexpr qsizetype kMaxHead = 64 * 1024;
// What an answer may hold here on its way to the engine.
constexpr qint64 kBuffer = 1024 * 1024;

// Headers meant for the proxy or for the connection to it, not for the server.
bool hopByHop(const QByteArray &name)
{
    const QByteArray n = name.trimmed().toLower();
    return n == "connection" || n == "proxy-connection" || n == "keep-alive" || n == "proxy-authorization";
}

// One connection of the engine: one request (or tunnel) judged, then passed on as it is,
// its answer back; both ends close after it.
class Exchange : public QObject {
public:
    Exchange(const RequestFilter *filter, QTcpSocket *client) : QObject(client), m_filter(filter), m_client(client)
    {
        connect(client, &QTcpSocket::readyRead, this, &Exchange::fromClient);
        connect(client, &QTcpSocket::disconnected, this, [this] { close(); });
    }

private:
    void fromClient()
    {
        const QByteArray data = m_client->readAll();
        if (m_upstream) {
            if (m_tunnel || m_upstream->state() == QAbstractSocket::ConnectedState)
                m_upstream->write(data);
            else
                m_pending += data;
            return;
        }
        if (m_judged)
            return; // refused: the answer is on its way
        m_head += data;
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > kMaxHead)
                answer("400 Bad Request");
            return;
        }
        m_judged = true;
        const QByteArray rest = m_head.mid(end + 4);
        const QList<QByteArray> lines = m_head.left(end).split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        if (request.size() != 3) {
            answer("400 Bad Request");
            return;
        }
        const QByteArray &method = request[0];
        if (method == "CONNECT") {
            const QUrl target(QStringLiteral("https://") + QString::fromLatin1(request[1]));
            if (!target.isValid() || target.port() <= 0 || !m_filter->admitsTunnel(target.host(), target.port())) {
                answer("403 Forbidden");
                return;
            }
            m_tunnel = true;
            m_pending = rest;
            open(target.host(), quint16(target.port()));
            return;
        }
        const QUrl url = QUrl::fromEncoded(request[1]);
        if (url.scheme() != QLatin1String("http") || url.host().isEmpty() || !m_filter->admits(method, url)) {
            answer("403 Forbidden");
            return;
        }
        // The request as the server expects it: its path, and a connection that ends with the
        // answer.
        QByteArray path = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!path.startsWith('/'))
            path.prepend('/');
        QByteArray out = method + ' ' + path + ' ' + request[2] + "\r\n";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && !hopByHop(line.left(colon)))
                out += line + "\r\n";
        }
        out += "Connection: close\r\n\r\n";
        m_pending = out + rest;
        open(url.host(), quint16(url.port(80)));
    }

    void open(const QString &host, quint16 port)
    {
        m_upstream = new QTcpSocket(this);
        // The answer goes on as fast as the engine takes it, never piled up here.
        m_upstream->setReadBufferSize(kBuffer);
        connect(m_upstream, &QTcpSocket::connected, this, [this] {
            if (m_tunnel)
                m_client->write("HTTP/1.1 200 Connection Established\r\n\r\n");
            m_upstream->write(std::exchange(m_pending, {}));
        });
        connect(m_upstream, &QTcpSocket::readyRead, this, &Exchange::toClient);
        connect(m_client, &QTcpSocket::bytesWritten, this, &Exchange::toClient);
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] {
            m_upstreamEnded = true;
            toClient();
        });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::RemoteHostClosedError)
                return; // disconnected() follows
            if (m_upstream->state() != QAbstractSocket::ConnectedState && !m_answered)
                answer("502 Bad Gateway");
            else
                m_client->disconnectFromHost();
        });
        m_upstream->connectToHost(host, port);
    }

    void toClient()
    {
        if (!m_upstream)
            return;
        // The engine is told this connection ends with the answer, whatever the server says
        // of its own: it asks again on a new one.
        if (!m_tunnel && !m_statusPassed) {
            m_status += m_upstream->read(kBuffer);
            const qsizetype eol = m_status.indexOf("\r\n");
            if (eol < 0 && !m_upstreamEnded)
                return;
            if (eol >= 0)
                m_status.insert(eol + 2, "Proxy-Connection: close\r\n");
            m_client->write(std::exchange(m_status, {}));
            m_statusPassed = true;
        }
        while (m_client->bytesToWrite() < kBuffer && m_upstream->bytesAvailable() > 0)
            m_client->write(m_upstream->read(kBuffer));
        if (m_upstreamEnded && m_upstream->bytesAvailable() == 0)
            m_client->disconnectFromHost();
    }

    void answer(const QByteArray &status)
    {
        qCDebug(lcFilter) << "answered" << status << m_head.left(m_head.indexOf('\r'));
        m_answered = true;
        m_client->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_client->disconnectFromHost();
    }

    void close()
    {
        if (m_upstream)
            m_upstream->abort();
        m_client->deleteLater();
    }

    const RequestFilter *m_filter;
    QTcpSocket *m_client;
    QPointer<QTcpSocket> m_upstream;
    QByteArray m_head;
    QByteArray m_pending;
    bool m_judged = false;
    bool m_tunnel = false;
    bool m_answered = false;
    bool m_upstreamEnded = false;
    bool m_statusPassed = false;
    QByteArray m_status; // the answer's first bytes, until its status line is whole
};

} // namespace

RequestFilter *RequestFilter::start()
{
    static RequestFilter *filter = nullptr;
    static bool tried = false;
    if (tried)
        return filter;
    tried = true;
    auto *f = new RequestFilter;
    if (!f->m_server.listen(QHostAddress::LocalHost, 0)) {
        delete f;
        return nullptr;
    }
    f->setParent(QCoreApplication::instance());
    connect(&f->m_server, &QTcpServer::newConnection, f, &RequestFilter::accept);
    // Loopback too: the engine otherwise goes to local servers directly.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --proxy-server=http://127.0.0.1:" + QByteArray::number(f->port()) + " --proxy-bypass-list=<-loopback>";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    filter = f;
    return filter;
}

void RequestFilter::add(const void *owner, Admission admission, HostAdmission hosts)
{
    m_rules.insert(owner, {std::move(admission), std::move(hosts)});
}

void RequestFilter::remove(const void *owner)
{
    m_rules.remove(owner);
}

bool RequestFilter::admits(const QByteArray &method, const QUrl &url) const
{
    if (method != "GET" && method != "HEAD")
        return false;
    for (const Rules &r : m_rules)
        if (r.admission && r.admission(url))
            return true;
    return false;
}

bool RequestFilter::admitsTunnel(const QString &host, int port) const
{
    for (const Rules &r : m_rules)
        if (!r.hosts || r.hosts(host, port))
            return true;
    return false;
}

void RequestFilter::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection())
        new Exchange(this, client);
}

} // namespace render
