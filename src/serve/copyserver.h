#pragma once
// The built-in HTTP server that serves a site's copy on 127.0.0.1, so its pages run their
// scripts as they do online (browsers refuse workers and fetch() on pages read from disk).
// Which file answers which request is ServedCopy's; this is the wire: loopback only, GET
// and HEAD, large files sent piece by piece, many connections at once on the event loop.
#include "serve/servedcopy.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QString>

class QTcpServer;

namespace serve {

class CopyServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    CopyServer(const QString &siteFolder, const QString &startUrl, QObject *parent = nullptr);

    // Listens on 127.0.0.1 at `port` (0: a free one the system picks). False, with the reason
    // in `error`, when it cannot (the port is taken).
    bool listenOnLoopback(quint16 port, QString *error = nullptr);
    quint16 port() const;
    // The address the copy's start page is served at: "http://127.0.0.1:PORT/docs/".
    QString startPageUrl() const;
    ServedCopy &copy() { return m_copy; }

Q_SIGNALS:
    // Every request answered: its status and its path and query as sent.
    void answered(int status, const QByteArray &target);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    bool isOurHost(const QByteArray &hostHeader) const;

    ServedCopy m_copy;
    QTcpServer *m_listener = nullptr;
};

} // namespace serve
