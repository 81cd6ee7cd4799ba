#include "serve/copyserver.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace serve {

namespace {

using Status = QHttpServerResponder::StatusCode;

// Files up to this size are read and sent at once; larger ones piece by piece, so a film in
// the copy neither fills the memory nor holds up the other connections.
constexpr qint64 wholeFileBytes = 1024 * 1024;
constexpr qint64 pieceBytes = 64 * 1024;
// How much may wait in a connection's buffer before the next piece is read.
constexpr qint64 bufferedBytes = 256 * 1024;

// Sends the rest of a file on its connection as the connection takes it; gone with the
// connection (a browser that stops loading a picture closes it).
class FileSender : public QObject {
public:
    FileSender(QFile *file, QTcpSocket *socket) : QObject(socket), m_socket(socket), m_left(file->size())
    {
        file->setParent(this);
        m_file = file;
        connect(socket, &QTcpSocket::bytesWritten, this, &FileSender::feed);
        feed();
    }

private:
    void feed()
    {
        while (m_left > 0 && m_socket->bytesToWrite() < bufferedBytes) {
            const QByteArray piece = m_file->read(std::min(pieceBytes, m_left));
            if (piece.isEmpty()) {
                // The file shrank since its size was sent: the answer cannot be whole.
                m_socket->disconnectFromHost();
                break;
            }
            m_left -= piece.size();
            m_socket->write(piece);
        }
        if (m_left <= 0 || m_socket->state() != QAbstractSocket::ConnectedState)
            deleteLater();
    }

    QTcpSocket *m_socket;
    QFile *m_file = nullptr;
    qint64 m_left;
};

} // namespace

CopyServer::CopyServer(const QString &siteFolder, const QString &startUrl, QObject *parent)
    : QAbstractHttpServer(parent), m_copy(siteFolder, startUrl)
{
}

bool CopyServer::listenOnLoopback(quint16 port, QString *error)
{
    auto *listener = new QTcpServer(this);
    // A page with a hundred pictures opens its connections at once.
    listener->setListenBacklogSize(256);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        if (error) {
            *error = listener->serverError() == QAbstractSocket::AddressInUseError
                ? QStringLiteral("The port %1 is in use by another program.").arg(port)
                : QStringLiteral("Could not listen on 127.0.0.1:%1: %2").arg(port).arg(listener->errorString());
        }
        delete listener;
        return false;
    }
    m_listener = listener;
    bind(listener);
    return true;
}

quint16 CopyServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

QString CopyServer::startPageUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + QString::fromLatin1(m_copy.startPath());
}

// Only requests addressed to this server by its loopback name are answered: a page elsewhere
// that points a name of its own at 127.0.0.1 (DNS rebinding) must not read the copy.
bool CopyServer::isOurHost(const QByteArray &hostHeader) const
{
    const QByteArray port = ':' + QByteArray::number(this->port());
    return hostHeader == "127.0.0.1" + port || hostHeader.toLower() == "localhost" + port;
}

bool CopyServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const QUrl url = request.url();
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray target = url.hasQuery() ? path + '?' + query : path;
    const auto reply = [&](Status status, const QByteArray &text) {
        responder.write(text, {{"Content-Type", "text/plain; charset=utf-8"}}, status);
        Q_EMIT answered(int(status), target);
    };

    const QHttpServerRequest::Method method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        responder.write(QByteArray("Only GET and HEAD are served.\n"),
                        {{"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "GET, HEAD"}},
                        Status::MethodNotAllowed);
        Q_EMIT answered(int(Status::MethodNotAllowed), target);
        return true;
    }
    if (!isOurHost(request.value("Host"))) {
        reply(Status::MisdirectedRequest, "This server answers only as 127.0.0.1.\n");
        return true;
    }

    const Answer answer = m_copy.answer(path, query, url.hasQuery());
    if (answer.kind == Answer::Redirect) {
        responder.write({{"Location", answer.location}, {"Content-Length", "0"}}, Status::Found);
        Q_EMIT answered(int(Status::Found), target);
        return true;
    }
    auto file = std::make_unique<QFile>(answer.file);
    if (answer.kind != Answer::File || !file->open(QIODevice::ReadOnly)) {
        reply(Status::NotFound, "Not in the copy.\n");
        return true;
    }
    const bool head = method == QHttpServerRequest::Method::Head;
    const bool whole = file->size() <= wholeFileBytes;
    const QByteArray body = whole && !head ? file->readAll() : QByteArray();
    const auto status = Status(answer.status);
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", answer.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(whole && !head ? body.size() : file->size()));
    // The copy changes when it is updated: the browser asks again rather than keep its own.
    responder.writeHeader("Cache-Control", "no-cache");
    responder.writeBody(body); // ends the head
    if (!whole && !head)
        new FileSender(file.release(), socket);
    Q_EMIT answered(answer.status, target);
    return true;
}

void CopyServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Every request is handled above; this answers only if that ever changes.
    makeResponder(request, socket).write(Status::NotFound);
}

} // namespace serve
