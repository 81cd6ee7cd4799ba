#pragma once
// The built-in HTTP server that serves a site's copy on 127.0.0.1, so its pages run their
// scripts as they do online (browsers refuse workers and fetch() on pages read from disk).
// Which file answers which request is ServedCopy's; the connections are HttpConnection's
// (bounded heads, time-outs, keep-alive); this is what a request is answered with: loopback
// only, GET and HEAD, many connections at once on the event loop.
#include "serve/httpconnection.h"
#include "serve/servedcopy.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpServer;

namespace serve {

class CopyServer : public QObject {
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

    // The bounds every connection accepted from now on is held to.
    const HttpLimits &limits() const { return m_limits; }
    void setLimits(const HttpLimits &limits) { m_limits = limits; }

Q_SIGNALS:
    // Every request answered: its status and its path and query as sent.
    void answered(int status, const QByteArray &target);

private:
    void accept();
    HttpResponse respond(const HttpRequest &request);
    bool isOurHost(const QByteArray &authority) const;

    ServedCopy m_copy;
    QTcpServer *m_listener = nullptr;
    HttpLimits m_limits;
};

} // namespace serve
