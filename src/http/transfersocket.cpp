/*
 * Wraps a Qt socket, plain or TLS, and turns its signals into the few that TransferSocket offers.
 * In both classes m_closing silences everything after our own close(), and m_ended lets only one
 * ending be reported per connection; connectToHost() clears both. Arriving data is only announced
 * with its size, and the receiver fetches it with takeAll(). The TLS class also holds back
 * connected() and data until the handshake is done.
 */
#include "http/transfersocket.h"

#include "http/tlsconfig.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace http
{

namespace
{
// Gives the single word that failed() carries; errors not listed here share "SocketError".
QByteArray reasonFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return "Refused";
    case QAbstractSocket::HostNotFoundError:
        return "HostNotFound";
    case QAbstractSocket::NetworkError:
        return "Unreachable";
    case QAbstractSocket::SocketTimeoutError:
        return "Timeout";
    default:
        return "SocketError";
    }
}
} // namespace

TcpTransferSocket::TcpTransferSocket(QObject *parent) : TcpTransferSocket(new QTcpSocket, parent) {}

TcpTransferSocket::TcpTransferSocket(QTcpSocket *socket, QObject *parent)
    : TransferSocket(parent), m_socket(socket)
{
    // The socket changes parent, so it is deleted with this object. It must not be null, as it is
    // used right here.
    m_socket->setParent(this);
    wire();
}

TcpTransferSocket::~TcpTransferSocket()
{
    // Silences the socket first, so that dropping the connection emits nothing from an object
    // being destroyed.
    close();
}

void TcpTransferSocket::wire()
{
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        if (!m_closing)
            Q_EMIT connected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (!m_closing)
            Q_EMIT dataArrived(m_socket->bytesAvailable());
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_closing || m_ended)
            return;
        // Set before the signal goes out: a receiver may call connectToHost() at once, and setting
        // the flag afterwards would mark the new connection as ended.
        m_ended = true;
        Q_EMIT closed();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // An ordinary close by the peer also arrives here; disconnected() reports it.
        if (m_closing || m_ended || error == QAbstractSocket::RemoteHostClosedError)
            return;
        // The socket may still report disconnected() after an error; this flag keeps closed() from
        // following failed().
        m_ended = true;
        Q_EMIT failed(reasonFor(error));
    });
}

void TcpTransferSocket::connectToHost(const QString &host, quint16 port)
{
    // Clearing the flags lets one object be used for another connection after close() or an
    // ending.
    m_closing = false;
    m_ended = false;
    m_socket->connectToHost(host, port);
}

void TcpTransferSocket::send(const QByteArray &bytes)
{
    m_socket->write(bytes);
    // Out now rather than on the loop's next pass: the server starts on it at once.
    m_socket->flush();
}

QByteArray TcpTransferSocket::takeAll()
{
    return m_socket->readAll();
}

void TcpTransferSocket::close()
{
    // The flag must be set before abort(), which can emit disconnected() while it is still
    // running.
    m_closing = true;
    m_socket->abort();
}

} // namespace http

namespace http
{

SslTransferSocket::SslTransferSocket(QObject *parent)
    : TransferSocket(parent), m_socket(new QSslSocket(this))
{
    // The TCP connection alone is not reported; connected() waits for encrypted(), so nothing is
    // sent before the peer has been verified.
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        if (m_closing || m_ended)
            return;
        m_encrypted = true;
        Q_EMIT connected();
    });
    connect(m_socket, &QSslSocket::readyRead, this, [this] {
        if (!m_closing && m_encrypted)
            Q_EMIT dataArrived(m_socket->bytesAvailable());
    });
    // Never ignored: the errors are kept for the reason and the handshake then fails.
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        QByteArrayList texts;
        for (const QSslError &e : errors) {
            // Several certificates of one chain can give the same message; each text is kept once.
            const QByteArray text = e.errorString().toUtf8();
            if (!texts.contains(text))
                texts.append(text);
        }
        m_sslErrors = texts.join("; ");
    });
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        if (m_closing || m_ended)
            return;
        // An end before encryption counts as a failed handshake and goes out as tlsFailed(), not
        // closed().
        if (!m_encrypted) {
            endTls(closedReason());
            return;
        }
        m_ended = true;
        Q_EMIT closed();
    });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_closing || m_ended)
            return;
        switch (error) {
        case QAbstractSocket::RemoteHostClosedError:
            // An ordinary close once the channel is up; disconnected() reports it.
            if (m_encrypted)
                return;
            endTls(closedReason());
            return;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            // The collected certificate messages name the cause, so the socket's general error
            // text is used only when there are none.
            endTls(m_sslErrors.isEmpty() ? m_socket->errorString().toUtf8() : m_sslErrors);
            return;
        default:
            // What remains, such as a refused connection or an unknown host, is no TLS matter and
            // is reported by failed() with one word.
            m_ended = true;
            Q_EMIT failed(reasonFor(error));
            return;
        }
    });
}

SslTransferSocket::~SslTransferSocket()
{
    close();
}

QByteArray SslTransferSocket::closedReason() const
{
    // Certificate errors come before the peer drops the handshake; they say more.
    return m_sslErrors.isEmpty()
               ? QByteArrayLiteral("The server closed the connection during the handshake")
               : m_sslErrors;
}

void SslTransferSocket::endTls(const QByteArray &reason)
{
    // Marks the end before emitting, so that the error and the disconnect that may follow it give
    // one report.
    m_ended = true;
    QByteArray text = reason;
    // One line of text: the result is "DLERROR TLS", CR LF, then this.
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    Q_EMIT tlsFailed(text.isEmpty() ? QByteArrayLiteral("Handshake failed") : text);
}

void SslTransferSocket::connectToHost(const QString &host, quint16 port)
{
    m_closing = false;
    m_ended = false;
    // Left over from an earlier connection, this flag would let data through before the new
    // handshake is done, and old certificate errors would be given as the new reason.
    m_encrypted = false;
    m_sslErrors.clear();
    // Fetched for each connection, so extra certificates set since the last one take effect. It
    // replaces the socket's verify mode, hence the order of these two lines.
    m_socket->setSslConfiguration(tlsConfiguration());
    m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The name the certificate must carry, and the SNI name when it is not an address.
    m_socket->setPeerVerifyName(host);
    m_socket->connectToHostEncrypted(host, port);
}

void SslTransferSocket::send(const QByteArray &bytes)
{
    m_socket->write(bytes);
}

QByteArray SslTransferSocket::takeAll()
{
    return m_socket->readAll();
}

void SslTransferSocket::close()
{
    // As in the plain class, set before abort() so that the disconnect it causes is not reported.
    m_closing = true;
    m_socket->abort();
}

} // namespace http
