/*
 * Serves a site's copy over HTTP on loopback. After listenOnLoopback() succeeds, accept() wraps
 * each incoming socket in an HttpConnection, which parses requests and calls respond() for each
 * sound one; respond() checks method and host before asking the copy, and the connection sends
 * what it returns.
 */
#include "serve/copyserver.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace serve {

CopyServer::CopyServer(const QString &siteFolder, const QString &startUrl, QObject *parent)
    : QObject(parent), m_copy(siteFolder, startUrl)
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
    // Set only once listening has succeeded, so port() stays 0 after a failed first attempt.
    m_listener = listener;
    connect(listener, &QTcpServer::newConnection, this, &CopyServer::accept);
    return true;
}

void CopyServer::accept()
{
    // One signal may stand for several waiting sockets, so the loop runs until none is left. Each
    // HttpConnection is its socket's child and is deleted with it.
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        new HttpConnection(
            socket, m_limits, [this](const HttpRequest &request) { return respond(request); },
            [this](int status, const QByteArray &target) { Q_EMIT answered(status, target); });
    }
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
bool CopyServer::isOurHost(const QByteArray &authority) const
{
    const QByteArray port = ':' + QByteArray::number(this->port());
    return authority == "127.0.0.1" + port || authority.toLower() == "localhost" + port;
}

HttpResponse CopyServer::respond(const HttpRequest &request)
{
    const QByteArray target = request.target();
    HttpResponse r;
    const auto text = [&](int status, const QByteArray &body) {
        r.status = status;
        r.headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
        r.body = body;
    };

    if (request.method != "GET" && request.method != "HEAD") {
        text(405, "Only GET and HEAD are served.\n");
        r.headers.emplaceBack("Allow", "GET, HEAD");
    } else if (!isOurHost(request.authority)) {
        text(421, "This server answers only as 127.0.0.1.\n");
    } else {
        const Answer answer = m_copy.answer(request.path, request.query, request.hasQuery);
        auto file = std::make_unique<QFile>(answer.file);
        if (answer.kind == Answer::Redirect) {
            r.status = 302;
            // Decided before the file is opened, as a redirect has none to send. A file that
            // cannot be opened ends as 404 below.
            r.headers.emplaceBack("Location", answer.location);
        } else if (answer.kind != Answer::File || !file->open(QIODevice::ReadOnly)) {
            text(404, "Not in the copy.\n");
        } else {
            r.status = answer.status;
            r.headers.emplaceBack("Content-Type", answer.contentType);
            // The copy changes when it is updated: the browser asks again rather than keep its own.
            r.headers.emplaceBack("Cache-Control", "no-cache");
            // Handed over open: HttpConnection::send() takes Content-Length from its size, then
            // reads it in pieces, or not at all for HEAD.
            r.file = std::move(file);
        }
    }
    // Emitted before the answer is sent. Requests the connection refuses itself never get here;
    // accept()'s second callback reports those.
    Q_EMIT answered(r.status, target);
    return r;
}

} // namespace serve
