#pragma once
// The connection under one download control: connect, send, take what has arrived, close.
// The control only sees these operations and signals, so a TLS socket or a scripted fake
// can stand in for the plain TCP one.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QTcpSocket;
class QSslSocket;

namespace http
{

class TransferSocket : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TransferSocket() override = default;

    // Resolves the name and begins connecting; the outcome arrives as connected() or failed().
    virtual void connectToHost(const QString &host, quint16 port) = 0;
    virtual void send(const QByteArray &bytes) = 0;
    // Everything that has arrived and not been taken yet.
    virtual QByteArray takeAll() = 0;
    // Drops the connection at once. Harmless when none is open; emits nothing.
    virtual void close() = 0;

Q_SIGNALS:
    void connected();
    void dataArrived(qint64 available);
    // The peer ended the connection in the ordinary way.
    void closed();
    // The connection could not be made or broke; `reason` is one word for the result text.
    void failed(const QByteArray &reason);
    // The secure channel could not be set up or broke (certificate refused, handshake or
    // protocol error); `reason` says why in words.
    void tlsFailed(const QByteArray &reason);
};

// Plain TCP. The QTcpSocket is owned; a QSslSocket can be handed in once TLS is wanted
// (a subclass then only has to start the handshake in connectToHost).
class TcpTransferSocket : public TransferSocket
{
    Q_OBJECT
public:
    explicit TcpTransferSocket(QObject *parent = nullptr);
    TcpTransferSocket(QTcpSocket *socket, QObject *parent);
    ~TcpTransferSocket() override;

    void connectToHost(const QString &host, quint16 port) override;
    void send(const QByteArray &bytes) override;
    QByteArray takeAll() override;
    void close() override;

protected:
    QTcpSocket *socket() const { return m_socket; }

private:
    void wire();
    QTcpSocket *m_socket = nullptr;
    bool m_closing = false;
    bool m_ended = false;
};

// TLS over TCP: connected() comes once the handshake is done and the peer's certificate
// chain and host name check out against tlsConfiguration(); anything else ends in
// tlsFailed(). The host name goes out as SNI when it is a name.
class SslTransferSocket : public TransferSocket
{
    Q_OBJECT
public:
    explicit SslTransferSocket(QObject *parent = nullptr);
    ~SslTransferSocket() override;

    void connectToHost(const QString &host, quint16 port) override;
    void send(const QByteArray &bytes) override;
    QByteArray takeAll() override;
    void close() override;

private:
    void endTls(const QByteArray &reason);
    QByteArray closedReason() const;
    QSslSocket *m_socket = nullptr;
    QByteArray m_sslErrors;
    bool m_closing = false;
    bool m_ended = false;
    bool m_encrypted = false;
};

// Makes the socket for a new connection; the control owns (and later deletes) what it returns.
using SocketFactory = std::function<TransferSocket *()>;

} // namespace http
