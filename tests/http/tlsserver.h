#pragma once
// A loopback TLS peer on 127.0.0.1 for byte-level cases. Each accepted connection is
// handled as the mode says:
//   Serve        TLS with the given certificate and key; once the request's blank line has
//                arrived, `response` is sent and the connection closed (an empty response
//                keeps it open and silent)
//   PlainReply   no TLS at all: plain HTTP bytes in answer to the client's hello
//   CloseOnHello the connection is dropped as soon as the client's hello arrives
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

class TlsServer : public QTcpServer
{
    Q_OBJECT
public:
    enum class Mode { Serve, PlainReply, CloseOnHello };

    TlsServer(Mode mode, const QString &certificatePath, const QString &keyPath,
              QByteArray response = QByteArray(), QObject *parent = nullptr)
        : QTcpServer(parent), m_mode(mode), m_response(std::move(response))
    {
        const auto certs = QSslCertificate::fromPath(certificatePath);
        if (!certs.isEmpty())
            m_certificate = certs.first();
        QFile keyFile(keyPath);
        if (keyFile.open(QIODevice::ReadOnly))
            m_key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        listen(QHostAddress::LocalHost, 0);
    }

    bool isReady() const
    {
        return isListening() && (m_mode != Mode::Serve || (!m_certificate.isNull() && !m_key.isNull()));
    }
    QString authority() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }
    int connections() const { return m_connections; }
    int handshakes() const { return m_handshakes; }
    // The request bytes of every connection that got through the handshake.
    const QList<QByteArray> &requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++m_connections;
        if (m_mode != Mode::Serve) {
            auto *socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                socket->readAll();
                if (m_mode == Mode::PlainReply) {
                    socket->write("HTTP/1.0 400 Bad Request\r\n\r\nplain text, no TLS here");
                    socket->disconnectFromHost();
                } else {
                    socket->abort();
                }
            });
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        const int index = int(m_requests.size());
        m_requests.append(QByteArray());
        connect(socket, &QSslSocket::encrypted, this, [this] { ++m_handshakes; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket, index] {
            const bool had = m_requests[index].contains("\r\n\r\n");
            m_requests[index] += socket->readAll();
            if (had || !m_requests[index].contains("\r\n\r\n") || m_response.isEmpty())
                return;
            QByteArray out = m_response;
            out.replace("{port}", QByteArray::number(serverPort()));
            socket->write(out);
            socket->disconnectFromHost();
        });
        socket->startServerEncryption();
    }

private:
    Mode m_mode;
    QByteArray m_response;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_connections = 0;
    int m_handshakes = 0;
    QList<QByteArray> m_requests;
};
