#pragma once
// The way out of the browser engine: an HTTP proxy on loopback that every request of the
// engine's network service goes through, redirects hop by hop included. The engine's request
// gate is asked before a request is made but not reliably before a redirect is followed (a
// worker's request follows it even when the gate refused the new URL), so each hop is judged
// again here, by the same admission, before it reaches a server: only GET and HEAD of
// admitted http URLs leave, and a tunnel (https, WebSocket) only to an admitted host.
// What is refused is answered here (403) and never sent.
//
// One for the program: the engine takes its proxy once, when its first profile is made. Each
// renderer adds its admission while it lives; a request passes when one of them admits it.
#include "render/renderresult.h"

#include <QHash>
#include <QObject>
#include <QTcpServer>

namespace render {

class RequestFilter : public QObject {
    Q_OBJECT
public:
    // Starts the filter and points the engine at it: before the engine's first profile is
    // made (a later start leaves the engine without it). Nullptr when it cannot listen.
    static RequestFilter *start();
    quint16 port() const { return m_server.serverPort(); }

    void add(const void *owner, Admission admission, HostAdmission hosts);
    void remove(const void *owner);

    bool admits(const QByteArray &method, const QUrl &url) const;
    bool admitsTunnel(const QString &host, int port) const;

private:
    RequestFilter() = default;
    void accept();

    struct Rules {
        Admission admission;
        HostAdmission hosts;
    };
    QTcpServer m_server;
    QHash<const void *, Rules> m_rules;
};

} // namespace render
