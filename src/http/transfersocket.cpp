#include "http/transfersocket.h"

#include <QTcpSocket>

namespace http
{

namespace
{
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
    m_socket->setParent(this);
    wire();
}

TcpTransferSocket::~TcpTransferSocket()
{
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
        m_ended = true;
        Q_EMIT closed();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // An ordinary close by the peer also arrives here; disconnected() reports it.
        if (m_closing || m_ended || error == QAbstractSocket::RemoteHostClosedError)
            return;
        m_ended = true;
        Q_EMIT failed(reasonFor(error));
    });
}

void TcpTransferSocket::connectToHost(const QString &host, quint16 port)
{
    m_closing = false;
    m_ended = false;
    m_socket->connectToHost(host, port);
}

void TcpTransferSocket::send(const QByteArray &bytes)
{
    m_socket->write(bytes);
}

QByteArray TcpTransferSocket::takeAll()
{
    return m_socket->readAll();
}

void TcpTransferSocket::close()
{
    m_closing = true;
    m_socket->abort();
}

} // namespace http
