#pragma once
// One HTTP/1.1 connection of the copy's server: the request heads read as they arrive, within
// bounds, each answered in turn (GET and HEAD have no body to read), the connection kept
// between requests or closed. What a request is answered with is the server's; this is the
// wire, so that no client can hold the event loop, fill the memory or keep a connection for
// ever:
//   - a request head (request line and header fields) larger than `headBytes` is answered
//     with 431 and the connection closed; no more than that is ever kept of it;
//   - a head must arrive whole within `headMs` of its first byte (else 408 and closed), and a
//     connection with no request under way is closed after `idleMs`, as is one whose reader
//     takes nothing of the answer for that long;
//   - requests sent one after another on the connection (pipelined) are answered in order,
//     the next read only once the answer before it has mostly left.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

class QFile;
class QTcpSocket;

namespace serve {

struct HttpLimits {
    qsizetype headBytes = 64 * 1024; // a request line and its header fields together
    int headMs = 30000;              // from a head's first byte to its last
    int idleMs = 30000;              // no request under way, or no byte of an answer taken
    // How long a connection being closed waits for its reader to take the last answer and
    // close its side (what it still sends meanwhile is read and dropped, so the answer is
    // not lost to a reset).
    int closingMs = 5000;
};

// A request as far as the server needs it.
struct HttpRequest {
    QByteArray method;
    QByteArray path;       // as sent, percent-encoded; starts with "/"
    QByteArray query;      // as sent, without "?"
    bool hasQuery = false;
    // Whom the request is addressed to: the authority of an absolute-form target
    // ("GET http://127.0.0.1:8080/a"), else the Host field; empty when it names none.
    QByteArray authority;
    QByteArray target() const { return hasQuery ? path + '?' + query : path; }
};

struct HttpResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers; // besides Content-Length and Connection
    QByteArray body;
    std::unique_ptr<QFile> file; // sent in pieces instead of `body` when set (opened)
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    // Reports a request refused before it reached the handler (400, 408, 431, 505) with the
    // target of its request line when that arrived.
    using Refused = std::function<void(int status, const QByteArray &target)>;

    // Takes `socket` over (deleted when the connection ends).
    HttpConnection(QTcpSocket *socket, const HttpLimits &limits, Handler handler, Refused refused);
    ~HttpConnection() override;

private:
    enum class Phase {
        Idle,      // waiting for the first byte of a request
        Head,      // a request head under way
        Sending,   // an answer still leaving; the next request waits
        Closing,   // our side shut once the last answer has left; waiting for the reader's
    };

    void pump();
    bool takeRequest();
    void send(HttpResponse response, bool headOnly, bool close);
    void refuse(int status, const QByteArray &target);
    void proceed();
    void enter(Phase phase);
    void timedOut();
    void shutWhenWritten();

    QTcpSocket *m_socket;
    HttpLimits m_limits;
    Handler m_handler;
    Refused m_refused;
    Phase m_phase = Phase::Idle;
    QTimer m_timer;
    QByteArray m_buffer;     // the unanswered bytes received
    qsizetype m_scanned = 0; // how far m_buffer is known to hold no head's end
    std::unique_ptr<QFile> m_file;
    qint64 m_fileLeft = 0;
    bool m_closeAfter = false; // close once the current answer has left
    bool m_shut = false;       // our side is shut
};

} // namespace serve
