#include "serve/httpconnection.h"

#include <QFile>
#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace serve {

namespace {

// A file is sent piece by piece as the connection takes it, so a film in the copy neither
// fills the memory nor holds up the other connections.
constexpr qint64 pieceBytes = 64 * 1024;
// How much may wait in a connection's outgoing buffer before the next piece is read, or the
// next request of a reader that sends requests faster than it takes their answers.
constexpr qint64 bufferedBytes = 256 * 1024;
// How many requests sent at once on one connection are answered before the others' turn.
constexpr int requestsPerTurn = 16;

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return {}; // the reason phrase may be empty
    }
}

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isToken(const QByteArray &s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

// Where the head in `buffer` ends: the index after its empty line, and in `linesEnd` the end
// of its last line; -1 when it has not arrived whole. Lines end with CRLF or a bare LF.
qsizetype headEnd(const QByteArray &buffer, qsizetype from, qsizetype *linesEnd)
{
    for (qsizetype i = buffer.indexOf('\n', from); i >= 0; i = buffer.indexOf('\n', i + 1)) {
        *linesEnd = i;
        if (i + 1 < buffer.size() && buffer.at(i + 1) == '\n')
            return i + 2;
        if (i + 2 < buffer.size() && buffer.at(i + 1) == '\r' && buffer.at(i + 2) == '\n')
            return i + 3;
    }
    return -1;
}

// The target of the request line at the start of `bytes`, when that line arrived whole.
QByteArray targetOf(const QByteArray &bytes)
{
    const qsizetype eol = bytes.indexOf('\n');
    const QList<QByteArray> parts = eol < 0 ? QList<QByteArray>() : bytes.left(eol).trimmed().split(' ');
    return parts.size() == 3 ? parts.at(1) : QByteArray();
}

struct ParsedHead {
    int refusal = 0; // the status to refuse the request with; 0 when it is sound
    HttpRequest request;
    QByteArray target;
    bool close = false;     // the connection ends with this answer
    bool keepAlive10 = false; // an HTTP/1.0 reader asked to keep the connection
};

// Reads a request head: its request line and header fields, one a line, without the empty
// line that ends it.
ParsedHead parseHead(const QByteArray &lines)
{
    ParsedHead p;
    QList<QByteArray> fields = lines.split('\n');
    for (QByteArray &f : fields) {
        if (f.endsWith('\r'))
            f.chop(1);
    }
    const QList<QByteArray> requestLine = fields.takeFirst().split(' ');
    if (requestLine.size() != 3) {
        p.refusal = 400;
        return p;
    }
    const QByteArray &method = requestLine.at(0);
    const QByteArray &target = requestLine.at(1);
    const QByteArray &version = requestLine.at(2);
    // Visible characters only (a raw UTF-8 byte is let through as a tolerant reader does).
    const bool targetSound = !target.isEmpty()
        && std::none_of(target.begin(), target.end(), [](char c) { return uchar(c) <= 0x20 || uchar(c) == 0x7f; });
    if (targetSound)
        p.target = target;
    if (!isToken(method) || !targetSound || version.size() != 8 || !version.startsWith("HTTP/")
        || version.at(6) != '.' || !std::isdigit(uchar(version.at(5))) || !std::isdigit(uchar(version.at(7)))) {
        p.refusal = 400;
        return p;
    }
    if (version.at(5) != '1') {
        p.refusal = 505;
        return p;
    }
    const bool http10 = version.at(7) == '0';

    int hosts = 0;
    QByteArray host;
    bool closeAsked = false;
    bool keepAliveAsked = false;
    bool hasBody = false;
    for (const QByteArray &field : std::as_const(fields)) {
        const qsizetype colon = field.indexOf(':');
        // A folded line (starting with a space) and a space before the colon are refused, as
        // a field could otherwise be read two ways.
        if (colon <= 0 || !isToken(field.left(colon))) {
            p.refusal = 400;
            return p;
        }
        const QByteArray value = field.mid(colon + 1).trimmed();
        if (std::any_of(value.begin(), value.end(), [](char c) { return (uchar(c) < 0x20 && c != '\t') || c == 0x7f; })) {
            p.refusal = 400;
            return p;
        }
        const QByteArray name = field.left(colon).toLower();
        if (name == "host") {
            ++hosts;
            host = value;
        } else if (name == "connection") {
            for (const QByteArray &option : value.split(',')) {
                const QByteArray o = option.trimmed().toLower();
                closeAsked = closeAsked || o == "close";
                keepAliveAsked = keepAliveAsked || o == "keep-alive";
            }
        } else if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                p.refusal = 400;
                return p;
            }
            hasBody = hasBody || length > 0;
        } else if (name == "transfer-encoding") {
            hasBody = true;
        }
    }
    // HTTP/1.1 names its host once, always.
    if (hosts > 1 || (hosts == 0 && !http10)) {
        p.refusal = 400;
        return p;
    }

    HttpRequest &r = p.request;
    r.method = method;
    QByteArray pathAndQuery;
    const qsizetype schemeEnd = target.indexOf("://");
    if (target.startsWith('/')) {
        pathAndQuery = target;
        r.authority = host;
    } else if (schemeEnd > 0 && std::all_of(target.begin(), target.begin() + schemeEnd, [](char c) {
                   return std::isalnum(uchar(c)) || c == '+' || c == '-' || c == '.';
               })) {
        // The absolute form: whom it is addressed to is its own authority, whatever the Host
        // field says. Only plain http is served here; any other scheme names no host of ours.
        const QByteArray rest = target.mid(schemeEnd + 3);
        qsizetype authorityEnd = rest.size();
        for (const char end : {'/', '?'}) {
            const qsizetype at = rest.indexOf(end);
            if (at >= 0)
                authorityEnd = std::min(authorityEnd, at);
        }
        if (target.left(schemeEnd).toLower() == "http")
            r.authority = rest.left(authorityEnd);
        pathAndQuery = rest.mid(authorityEnd);
        if (!pathAndQuery.startsWith('/'))
            pathAndQuery.prepend('/');
    } else {
        p.refusal = 400;
        return p;
    }
    const qsizetype question = pathAndQuery.indexOf('?');
    r.hasQuery = question >= 0;
    r.path = r.hasQuery ? pathAndQuery.left(question) : pathAndQuery;
    r.query = r.hasQuery ? pathAndQuery.mid(question + 1) : QByteArray();

    // A body is never read (GET and HEAD have none): the connection ends after the answer
    // rather than take the body for the next request.
    p.close = hasBody || (http10 ? !keepAliveAsked : closeAsked);
    p.keepAlive10 = http10 && !p.close;
    return p;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, const HttpLimits &limits, Handler handler, Refused refused)
    : QObject(socket), m_socket(socket), m_limits(limits), m_handler(std::move(handler)), m_refused(std::move(refused))
{
    // Qt takes no more from the system than this until the connection reads it: a reader
    // sending a huge head, or requests faster than it takes their answers, is held back by
    // TCP instead of filling the memory.
    m_socket->setReadBufferSize(m_limits.headBytes);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::pump);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_phase == Phase::Sending) {
            m_timer.start(m_limits.idleMs); // the reader takes the answer: not idle
            proceed();
            pump();
        } else if (m_phase == Phase::Closing) {
            shutWhenWritten();
        }
    });
    connect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            m_socket->deleteLater();
    });
    enter(Phase::Idle);
    pump();
}

HttpConnection::~HttpConnection() = default;

// Answers the requests that arrived whole, in order, while the connection is free for them.
void HttpConnection::pump()
{
    if (m_phase == Phase::Closing) {
        m_socket->readAll(); // dropped: only the reader's end of the connection is awaited
        return;
    }
    for (int answered = 0; m_phase == Phase::Idle || m_phase == Phase::Head; ++answered) {
        if (answered == requestsPerTurn) {
            QTimer::singleShot(0, this, &HttpConnection::pump);
            return;
        }
        if (!takeRequest())
            return;
    }
}

// Reads until a request head is whole and answers it; false when more must arrive first or
// the connection is refused.
bool HttpConnection::takeRequest()
{
    qsizetype linesEnd = 0;
    qsizetype end = -1;
    for (;;) {
        if (m_phase == Phase::Idle) {
            // Empty lines before a request line are no request.
            qsizetype blank = 0;
            while (blank < m_buffer.size() && (m_buffer.at(blank) == '\r' || m_buffer.at(blank) == '\n'))
                ++blank;
            m_buffer.remove(0, blank);
            if (!m_buffer.isEmpty())
                enter(Phase::Head);
        }
        end = headEnd(m_buffer, m_scanned, &linesEnd);
        if (end >= 0)
            break;
        m_scanned = std::max<qsizetype>(0, m_buffer.size() - 2);
        if (m_buffer.size() > m_limits.headBytes) {
            refuse(431, targetOf(m_buffer));
            return false;
        }
        const QByteArray more = m_socket->read(m_limits.headBytes + 1 - m_buffer.size());
        if (more.isEmpty())
            return false;
        m_buffer += more;
    }
    if (end > m_limits.headBytes) {
        refuse(431, targetOf(m_buffer));
        return false;
    }
    const ParsedHead head = parseHead(m_buffer.left(linesEnd));
    m_buffer.remove(0, end);
    m_scanned = 0;
    if (head.refusal) {
        refuse(head.refusal, head.target);
        return false;
    }
    HttpResponse response = m_handler(head.request);
    if (head.keepAlive10)
        response.headers.emplaceBack("Connection", "keep-alive");
    send(std::move(response), head.request.method == "HEAD", head.close);
    return true;
}

void HttpConnection::send(HttpResponse response, bool headOnly, bool close)
{
    const qint64 length = response.file ? response.file->size() : response.body.size();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonOf(response.status) + "\r\n";
    for (const auto &[name, value] : std::as_const(response.headers))
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!headOnly && !response.file)
        out += response.body;
    m_socket->write(out);
    if (!headOnly && response.file && length > 0) {
        m_file = std::move(response.file);
        m_fileLeft = length;
    }
    m_closeAfter = close;
    proceed();
}

void HttpConnection::refuse(int status, const QByteArray &target)
{
    m_refused(status, target);
    HttpResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    switch (status) {
    case 408: r.body = "The request did not arrive in time.\n"; break;
    case 431: r.body = "The request's header is too large.\n"; break;
    case 505: r.body = "Only HTTP/1.0 and HTTP/1.1 are served.\n"; break;
    default: r.body = "The request is malformed.\n"; break;
    }
    m_buffer.clear();
    send(std::move(r), false, true);
}

// Moves the connection on as its answer leaves: the next piece of the file, then the next
// request (or the end of the connection) once the outgoing buffer has room.
void HttpConnection::proceed()
{
    while (m_file && m_socket->bytesToWrite() < bufferedBytes) {
        if (m_fileLeft <= 0) {
            m_file.reset();
            break;
        }
        const QByteArray piece = m_file->read(std::min(pieceBytes, m_fileLeft));
        if (piece.isEmpty()) {
            // The file shrank since its size was sent: the answer cannot be whole.
            m_file.reset();
            m_phase = Phase::Closing;
            m_timer.stop();
            m_socket->abort();
            return;
        }
        m_fileLeft -= piece.size();
        m_socket->write(piece);
    }
    if (m_file || m_socket->bytesToWrite() >= bufferedBytes) {
        if (m_phase != Phase::Sending)
            enter(Phase::Sending);
    } else if (m_closeAfter) {
        enter(Phase::Closing);
    } else {
        enter(m_buffer.isEmpty() ? Phase::Idle : Phase::Head);
    }
}

void HttpConnection::enter(Phase phase)
{
    m_phase = phase;
    switch (phase) {
    case Phase::Idle: m_timer.start(m_limits.idleMs); break;
    case Phase::Head: m_timer.start(m_limits.headMs); break;
    case Phase::Sending: m_timer.start(m_limits.idleMs); break;
    case Phase::Closing:
        m_timer.start(m_limits.closingMs);
        m_buffer.clear();
        m_socket->readAll(); // a full read buffer would hide the reader's end
        shutWhenWritten();
        break;
    }
}

void HttpConnection::timedOut()
{
    switch (m_phase) {
    case Phase::Head: refuse(408, targetOf(m_buffer)); break;
    case Phase::Idle: enter(Phase::Closing); break;
    // A reader that takes nothing of its answer, or never ends a closed connection.
    case Phase::Sending:
    case Phase::Closing: m_socket->abort(); break;
    }
}

// Ends our side of the connection once the last answer has left: the reader gets all of it
// and then the end, and what it still sends is read and dropped until it closes its side
// (closing both at once would reset the connection and could lose the answer).
void HttpConnection::shutWhenWritten()
{
    if (m_shut || m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesToWrite() > 0)
        return;
    m_shut = true;
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

} // namespace serve
