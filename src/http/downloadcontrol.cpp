#include "http/downloadcontrol.h"

#include "catalogue/files.h"
#include "http/formatsize.h"
#include "http/wineturl.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace http
{

namespace
{
const QByteArray crlf = QByteArrayLiteral("\r\n");
const QByteArray blankLine = QByteArrayLiteral("\r\n\r\n");

bool startsWithNoCase(const QString &text, const char *prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The path as it goes on the request line: spaces become "%20" as always; control
// characters are escaped too so that no URL can add lines to the request, and characters
// beyond one byte go as escaped UTF-8. Everything else is sent byte for byte.
QByteArray requestPath(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u == ' ') {
            out += "%20";
        } else if (u < 0x20 || u == 0x7f) {
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        } else if (u > 0xff) {
            out += QString(c).toUtf8().toPercentEncoding();
        } else {
            out += char(u);
        }
    }
    return out;
}

// Header lines as "name: value" pairs, the name compared without regard to case.
QByteArray fieldValue(const QByteArray &header, const char *lowerName)
{
    const QByteArrayView all(header);
    const QByteArrayView name(lowerName);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        const QByteArrayView line = all.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.size() <= name.size() || line[name.size()] != ':')
            continue;
        if (line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(name.size() + 1).trimmed().toByteArray();
    }
    return QByteArray();
}

// Whether the response ends at a length the client can tell, leaving the connection open for
// the next request: the server said keep-alive and either declared the body's length or
// answered with a status that never has a body. -1 when the connection must be read to its
// end, as HTTP/1.0 has it.
qint64 keptConnectionLength(const QByteArray &header)
{
    if (!fieldValue(header, "connection").toLower().contains("keep-alive"))
        return -1;
    const QByteArray length = fieldValue(header, "content-length");
    if (!length.isEmpty()) {
        for (const char c : length)
            if (c < '0' || c > '9')
                return -1;
        bool ok = false;
        const qint64 value = length.toLongLong(&ok);
        return ok ? value : -1;
    }
    const qsizetype space = header.indexOf(' ');
    const QByteArray status = space < 0 ? QByteArray() : header.mid(space + 1, 3);
    if (status == "204" || status == "304" || status.startsWith('1'))
        return 0;
    return -1;
}

// Where `needle` first occurs in `text` at or after `from`, -1 if nowhere: the C library's
// search, faster than the general one on the short needles of response headers.
qsizetype indexOfBytes(QByteArrayView text, QByteArrayView needle, qsizetype from)
{
    if (from > text.size())
        return -1;
    const void *hit = ::memmem(text.data() + from, size_t(text.size() - from), needle.data(),
                               size_t(needle.size()));
    return hit ? static_cast<const char *>(hit) - text.data() : -1;
}

bool usableHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('@'))
            return false;
    }
    return true;
}
} // namespace

bool AppendedFile::open(const QString &path, qint64 *sizeBefore)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    // Usually the file is new (the crawl removes an earlier copy first): then its length
    // is known without asking.
    m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    *sizeBefore = 0;
    if (m_fd < 0 && errno == EEXIST) {
        m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        struct stat st;
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
            *sizeBefore = qint64(st.st_size);
    }
    if (m_fd < 0)
        return false;
    m_name = path;
    return true;
}

bool AppendedFile::append(QByteArrayView bytes)
{
    return m_fd >= 0 && catalogue::writeAllToDescriptor(m_fd, bytes);
}

void AppendedFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_name.clear();
}

DownloadControl::DownloadControl(QObject *parent)
    : QObject(parent), m_panels{QStringLiteral("File"), QStringLiteral("Action"),
                                QStringLiteral("Downloaded")}
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &DownloadControl::onTick);
    m_factory = [] { return new TcpTransferSocket; };
    m_tlsFactory = [] { return new SslTransferSocket; };
}

DownloadControl::~DownloadControl()
{
    dropSocket();
}

QByteArray DownloadControl::userAgent()
{
    return QByteArrayLiteral(
        "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; "
        ".NET CLR 2.0.50727; Tollbrook Downloader)");
}

void DownloadControl::setIdleTimeout(int intervalMs, int ticks)
{
    m_timer.setInterval(intervalMs);
    m_idleLimit = qMax(1, ticks);
}

void DownloadControl::setSocketFactory(SocketFactory factory)
{
    m_factory = std::move(factory);
}

void DownloadControl::setTlsSocketFactory(SocketFactory factory)
{
    m_tlsFactory = std::move(factory);
}

qint16 DownloadControl::State() const
{
    return m_state;
}

QString DownloadControl::getSaveFile() const
{
    return m_saveFile;
}

qint32 DownloadControl::getDownloadedBytes() const
{
    return qint32(std::clamp<qint64>(m_bodyBytes, 0, std::numeric_limits<qint32>::max()));
}

void DownloadControl::setReuseConnections(bool reuse)
{
    m_reuse = reuse;
    m_requestTail.clear();
}

void DownloadControl::setKeepBodyInMemory(bool keep)
{
    m_holdBody = keep;
}

QByteArray DownloadControl::responseBody() const
{
    return m_bodyOffset < 0 ? QByteArray() : m_received.mid(m_bodyOffset);
}

void DownloadControl::downloadFile(const QString &url, const QString &localPath, qint16 channel)
{
    // Starts afresh whatever was going on; nothing of an earlier transfer can end this one.
    // Only a connection waiting idle for its next request is kept.
    if (!m_socketIdle)
        dropSocket();
    m_file.close();
    m_timer.stop();
    ++m_generation;
    m_channel = channel;
    m_progressCalls = 0;
    m_state = 1;
    m_saveFile = localPath;
    m_redirected = false;
    m_idleTicks = 0;
    m_phase = Phase::Connecting;
    setDisplay(0, m_panels[0], m_panels[1], m_panels[2]);
    openUrl(url);
}

void DownloadControl::openUrl(const QString &url)
{
    // Everything of an earlier response (a followed redirect) is forgotten.
    m_received.clear();
    m_headerText.clear();
    m_headerSeen = false;
    m_contentLength = 0;
    m_framedLength = -1;
    m_bodyOffset = -1;
    m_keepAlive = false;
    m_peerClosed = false;
    m_bodyBytes = 0;
    m_phase = Phase::Connecting;
    m_file.close();
    m_fileStart = -1;

    if (url.isEmpty()) {
        endLater(QByteArrayLiteral("DLERROR BadURL\r\nError"));
        return;
    }
    // The scheme and authority of the last URL opened, taken apart already: the next file of
    // a crawl almost always comes from the same place.
    if (!m_openedPrefix.isEmpty() && url.size() > m_openedPrefix.size()
        && url[m_openedPrefix.size()] == QLatin1Char('/') && url.startsWith(m_openedPrefix)) {
        m_path = url.mid(m_openedPrefix.size());
        m_path.replace(QStringLiteral("//"), QStringLiteral("/"));
        m_currentUrl = m_openedOrigin + m_path;
        connectOrReuse();
        return;
    }
    m_openedPrefix.clear();
    QString rest;
    bool secure = false;
    qsizetype schemeLength = 0;
    if (startsWithNoCase(url, "http://")) {
        schemeLength = 7;
    } else if (startsWithNoCase(url, "ttp://")) {
        schemeLength = 6;
    } else if (startsWithNoCase(url, "https://")) {
        schemeLength = 8;
        secure = true;
    }
    rest = url.mid(schemeLength);
    // The authority never holds a "/", so it is the same before and after the "//" pass.
    const qsizetype authorityEnd = rest.indexOf(QLatin1Char('/'));
    if (!rest.contains(QLatin1Char('/')))
        rest += QLatin1Char('/');
    rest.replace(QStringLiteral("//"), QStringLiteral("/"));
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString authority = rest.left(slash);
    m_path = rest.mid(slash);

    // A port written in the URL is used; the name alone goes to the resolver.
    QString host = authority;
    const quint16 defaultPort = secure ? 443 : 80;
    quint16 port = defaultPort;
    QString portText;
    bool hasPort = false;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0) {
            endLater(QByteArrayLiteral("DLERROR BadURL\r\nError"));
            return;
        }
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) {
                endLater(QByteArrayLiteral("DLERROR BadURL\r\nError"));
                return;
            }
            hasPort = true;
            portText = after.mid(1);
        }
    } else if (authority.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        host = authority.left(colon);
        hasPort = true;
        portText = authority.mid(colon + 1);
    }
    if (hasPort) {
        bool ok = false;
        const uint value = portText.toUInt(&ok);
        if (!ok || value == 0 || value > 65535) {
            endLater(QByteArrayLiteral("DLERROR BadURL\r\nError"));
            return;
        }
        port = quint16(value);
    }
    bool ascii = true;
    for (const QChar c : host)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii)
        host = QString::fromLatin1(QUrl::toAce(host));
    if (!usableHost(host)) {
        endLater(QByteArrayLiteral("DLERROR BadURL\r\nError"));
        return;
    }
    m_host = host;
    m_port = port;
    m_secure = secure;
    m_requestTail.clear(); // made again for this place
    m_openedOrigin = (secure ? QStringLiteral("https://") : QStringLiteral("http://")) +
                     hostText() +
                     (port != defaultPort ? QLatin1Char(':') + QString::number(port) : QString());
    m_currentUrl = m_openedOrigin + m_path;
    if (authorityEnd > 0)
        m_openedPrefix = url.left(schemeLength + authorityEnd);
    connectOrReuse();
}

void DownloadControl::connectOrReuse()
{
    // The connection the last response left open serves this request when it leads to the
    // same place.
    if (m_socket && m_socketIdle && m_connOrigin == m_openedOrigin) {
        m_socketIdle = false;
        m_reusedConnection = true;
        onConnected();
        return;
    }
    connectSocket();
}

void DownloadControl::connectSocket()
{
    dropSocket();
    m_reusedConnection = false;
    m_peerClosed = false;
    m_phase = Phase::Connecting;
    m_socket = m_secure ? (m_tlsFactory ? m_tlsFactory() : nullptr) : m_factory();
    if (!m_socket) {
        endLater(QByteArrayLiteral("DLERROR SocketError\r\nError"));
        return;
    }
    m_socket->setParent(this);
    connect(m_socket, &TransferSocket::connected, this, &DownloadControl::onConnected);
    connect(m_socket, &TransferSocket::dataArrived, this, &DownloadControl::onData);
    connect(m_socket, &TransferSocket::closed, this, &DownloadControl::onClosed);
    connect(m_socket, &TransferSocket::failed, this, &DownloadControl::onFailed);
    connect(m_socket, &TransferSocket::tlsFailed, this, &DownloadControl::onTlsFailed);
    m_connOrigin = m_openedOrigin;
    m_socket->connectToHost(m_host, m_port);
}

// A kept connection the server dropped before answering (its idle time ran out as the
// request went out) is no answer: the request goes again over a new connection, once.
bool DownloadControl::retryOnFreshConnection()
{
    if (!m_reusedConnection || !m_received.isEmpty())
        return false;
    m_timer.stop();
    connectSocket();
    return true;
}

QString DownloadControl::hostText() const
{
    // An address with colons is written in brackets wherever it stands in a URL.
    return m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QLatin1Char(']')
                                             : m_host;
}

void DownloadControl::onConnected()
{
    // Everything after the request line depends only on where the request goes; it is put
    // together again when that changes.
    if (m_requestTail.isEmpty()) {
        // The referrer is the host name alone; the Host line also names a port that is not
        // the scheme's own (80, or 443 over TLS).
        const QByteArray referer = hostText().toLatin1();
        QByteArray hostHeader = referer;
        if (m_port != (m_secure ? 443 : 80))
            hostHeader += ':' + QByteArray::number(m_port);
        m_requestTail = "Accept: *.*, */*" + crlf;
        m_requestTail += "User-Agent: " + userAgent() + crlf;
        m_requestTail += "Referer: " + referer + crlf;
        m_requestTail += "Host: " + hostHeader + crlf;
        if (m_reuse)
            m_requestTail += "Connection: keep-alive" + crlf;
        m_requestTail += crlf;
        m_displayHost = QString::fromLatin1(hostHeader);
    }
    const QByteArray path = requestPath(m_path);
    setDisplay(m_progress, m_displayHost + QString::fromLatin1(path), m_panels[1], m_panels[2]);

    QByteArray request;
    request.reserve(path.size() + m_requestTail.size() + 16);
    request += "GET ";
    request += path;
    request += " HTTP/1.0\r\n";
    request += m_requestTail;

    m_phase = Phase::Receiving;
    m_idleTicks = 0;
    m_timer.start();
    m_socket->send(request);
}

void DownloadControl::onData()
{
    if (!m_socket)
        return;
    const QByteArray chunk = m_socket->takeAll();
    if (m_socketIdle) {
        // Nothing may arrive between responses; such a connection is not used again.
        if (!chunk.isEmpty())
            dropSocket();
        return;
    }
    m_idleTicks = 0;
    if (chunk.isEmpty())
        return;
    m_reusedConnection = false;
    const qsizetype before = m_received.size();
    m_received += chunk;
    m_bodyBytes += chunk.size();

    if (m_headerSeen) {
        appendToFile(chunk);
        progressUpdate(m_bodyBytes, m_contentLength > 0 ? m_contentLength : 0);
        if (m_keepAlive && m_bodyBytes >= m_framedLength)
            finishResponse(m_bodyBytes == m_framedLength);
        return;
    }
    // The blank line may straddle the previous chunk, so look back three bytes.
    const qsizetype pos = indexOfBytes(m_received, blankLine, qMax<qsizetype>(0, before - 3));
    if (pos < 0)
        return;
    m_headerSeen = true;
    m_headerText = m_received.left(pos);
    m_bodyOffset = pos + 4;
    m_bodyBytes = m_received.size() - (pos + 4);
    if (m_reuse && !m_peerClosed) {
        m_framedLength = keptConnectionLength(m_headerText);
        m_keepAlive = m_framedLength >= 0;
    }
    // The first line naming Content-Length is the one holding the first mention.
    if (const qsizetype at = indexOfBytes(m_headerText, "Content-Length", 0); at >= 0) {
        const qsizetype from = m_headerText.lastIndexOf('\n', at) + 1;
        qsizetype to = m_headerText.indexOf('\n', at);
        if (to < 0)
            to = m_headerText.size();
        const QByteArrayView line = QByteArrayView(m_headerText).sliced(from, to - from);
        const qsizetype space = line.indexOf(' ');
        bool ok = false;
        const qint64 value =
            space < 0 ? 0 : line.sliced(space + 1).trimmed().toByteArray().toLongLong(&ok);
        m_contentLength = ok ? value : 0;
    }
    const QByteArray body = m_received.mid(pos + 4);
    if (!body.isEmpty())
        appendToFile(body);
    progressUpdate(m_bodyBytes, m_contentLength > 0 ? m_contentLength : 0);
    // A response that ends at its declared length is complete without waiting for a close;
    // one that runs past it is read to the close, as without a kept connection.
    if (m_keepAlive && m_bodyBytes >= m_framedLength)
        finishResponse(m_bodyBytes == m_framedLength);
}

void DownloadControl::progressUpdate(qint64 received, qint64 total)
{
    ++m_progressCalls;
    QString downloaded;
    double bar = 0;
    if (total <= 0) {
        downloaded = QString::number(received) + QStringLiteral(" bytes");
        bar = qMin(100, 10 * m_progressCalls);
    } else {
        downloaded = m_path + QStringLiteral(" (") + formatSize(double(received)) +
                     QStringLiteral(" of ") + formatSize(double(total)) + QLatin1Char(')');
        // Halves go to the even neighbour, as the default rounding mode does.
        bar = qMin(100.0, std::nearbyint(double(received) * 100.0 / double(total)));
    }
    setDisplay(bar, m_panels[0], QStringLiteral("Downloading"), downloaded);
}

void DownloadControl::appendToFile(const QByteArray &bytes)
{
    if (m_holdBody)
        return;
    // The save file stays open for the whole response (closed when it ends). A file that
    // cannot be written loses this chunk; the transfer goes on.
    if (!m_file.isOpen() || m_file.name() != m_saveFile) {
        qint64 sizeBefore = 0;
        if (!m_file.open(m_saveFile, &sizeBefore))
            return;
        if (m_fileStart < 0)
            m_fileStart = sizeBefore;
    }
    m_file.append(bytes);
}

void DownloadControl::truncateFile()
{
    m_file.close();
    // Only what this response appended goes; a file it never opened is left as it is.
    if (m_fileStart >= 0)
        QFile(m_saveFile).resize(m_fileStart);
    m_fileStart = -1;
}

void DownloadControl::onClosed()
{
    if (m_socketIdle) {
        // The server let go of a connection kept for later: nothing is lost.
        dropSocket();
        return;
    }
    // Bytes that came with the close are part of the response, which ends with the close.
    m_peerClosed = true;
    m_keepAlive = false;
    onData();
    if (retryOnFreshConnection())
        return;
    finishResponse(false);
}

void DownloadControl::finishResponse(bool reusable)
{
    m_timer.stop();
    m_progressCalls = 0;
    m_keepAlive = false;

    // Without a blank line, everything received counts as header.
    const QByteArray header = m_headerSeen ? m_headerText : m_received;
    int status = 0;
    const qsizetype space = header.indexOf(' ');
    if (space >= 0) {
        bool ok = false;
        const int value = header.mid(space + 1, 3).toInt(&ok);
        status = ok ? value : 0;
    }

    if (status == 200) {
        setDisplay(100, m_panels[0], QStringLiteral("Finished"), QStringLiteral("100%"));
    } else if (status == 300 || status == 301 || status == 302 || status == 303 || status == 307) {
        if (!m_redirected) {
            m_redirected = true;
            QByteArray location = headerValue(header, "Location").trimmed();
            if (!location.isEmpty() && !location.startsWith("http://") &&
                !location.startsWith("https://")) {
                CWinInet_URL helper;
                location = helper
                               .CombineUrl(m_currentUrl, QString::fromLatin1(location),
                                           CWinInet_URL::ICU_NO_ENCODE)
                               .toLatin1();
            }
            if (!location.isEmpty()) {
                // Only the final response's body stays in the file.
                truncateFile();
                if (reusable)
                    parkSocket();
                else
                    dropSocket();
                openUrl(QString::fromLatin1(location));
                return;
            }
        }
    } else {
        const QByteArray prefix = "DLERROR " + QByteArray::number(status) + crlf;
        m_received.prepend(prefix);
        if (m_bodyOffset >= 0)
            m_bodyOffset += prefix.size();
    }
    endTransfer(m_received, reusable);
}

void DownloadControl::onFailed(const QByteArray &reason)
{
    if (m_socketIdle) {
        dropSocket();
        return;
    }
    if (retryOnFreshConnection())
        return;
    endTransfer("DLERROR " + reason + crlf + "Error");
}

void DownloadControl::onTlsFailed(const QByteArray &reason)
{
    if (m_socketIdle) {
        dropSocket();
        return;
    }
    // Never accepted quietly: the transfer ends and nothing of it is kept.
    endTransfer("DLERROR TLS" + crlf + reason);
}

void DownloadControl::onTick()
{
    ++m_idleTicks;
    if (m_idleTicks >= m_idleLimit)
        endTransfer(QByteArrayLiteral("DLERROR Timeout\r\nError"));
}

void DownloadControl::endLater(const QByteArray &result)
{
    // Reported from the event loop, so the caller of downloadFile finishes first; a stop, a
    // reset or a new transfer in between cancels it.
    dropSocket();
    m_timer.stop();
    m_phase = Phase::Ended;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation, result] {
        if (generation == m_generation && m_phase == Phase::Ended)
            endTransfer(result);
    });
}

void DownloadControl::endTransfer(const QByteArray &result, bool reusable)
{
    m_timer.stop();
    if (reusable)
        parkSocket();
    else
        dropSocket();
    m_phase = Phase::Ended;
    ++m_generation;
    // A copy: the completion may start the next transfer, which clears the response.
    const QByteArray out = result;
    Q_EMIT transferEnded(m_channel, out);
}

// The connection stays open, idle, for the next request of this control.
void DownloadControl::parkSocket()
{
    m_file.close(); // the response's bytes are all on disk before anyone reads the file
    m_socketIdle = m_socket != nullptr;
}

void DownloadControl::dropSocket()
{
    m_file.close(); // the response's bytes are all on disk before anyone reads the file
    m_socketIdle = false;
    m_reusedConnection = false;
    if (!m_socket)
        return;
    TransferSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->close();
    // It may be in the middle of emitting one of its signals.
    socket->deleteLater();
}

void DownloadControl::stopDownload()
{
    ++m_generation;
    m_state = 0;
    m_timer.stop();
    dropSocket();
    m_phase = Phase::Idle;
    setDisplay(0.01, m_panels[0], QStringLiteral("Stopped"), m_panels[2]);
}

void DownloadControl::Reset()
{
    ++m_generation;
    m_timer.stop();
    dropSocket();
    m_state = 0;
    m_phase = Phase::Idle;
}

void DownloadControl::closeState()
{
    m_state = 0;
    if (m_phase == Phase::Ended)
        m_phase = Phase::Idle;
}

void DownloadControl::setDisplay(double progress, const QString &file, const QString &action,
                                 const QString &downloaded)
{
    if (progress == m_progress && file == m_panels[0] && action == m_panels[1] &&
        downloaded == m_panels[2])
        return;
    m_progress = progress;
    m_panels = {file, action, downloaded};
    Q_EMIT displayChanged(m_progress, m_panels[0], m_panels[1], m_panels[2]);
}

QByteArray DownloadControl::headerValue(const QByteArray &header, const QByteArray &name)
{
    const QByteArray key = crlf + name + ": ";
    const qsizetype at = header.indexOf(key);
    if (at < 0)
        return QByteArray();
    const qsizetype from = at + key.size();
    const qsizetype end = header.indexOf(crlf, from);
    return end < 0 ? header.mid(from) : header.mid(from, end - from);
}

QByteArray DownloadControl::GETDATAHEAD(const QByteArray &header, const QByteArray &field)
{
    if (header.isEmpty() || field.isEmpty())
        return QByteArray();
    const qsizetype at = header.indexOf(field);
    if (at < 0)
        return QByteArray();
    QByteArray value = header.mid(at + field.size() + 1);
    const qsizetype end = value.indexOf(crlf);
    if (end >= 0)
        value.truncate(end);
    return value;
}

} // namespace http
