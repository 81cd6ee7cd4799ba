#include "http/downloadcontrol.h"

#include "catalogue/files.h"
#include "http/formatsize.h"
#include "http/responsehead.h"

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

bool startsWithNoCase(const QString &text, const char *prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The path as it goes on the request line: spaces become "%20" as always; control
// characters are escaped too so that no URL can add lines to the request, "#" so that the
// library does not take the rest for a fragment, and characters beyond ASCII go as escaped
// UTF-8. Everything else is sent byte for byte.
QByteArray requestPath(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u == ' ') {
            out += "%20";
        } else if (u < 0x20 || u == 0x7f || u == '#') {
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        } else if (u > 0x7f) {
            out += QString(c).toUtf8().toPercentEncoding();
        } else {
            out += char(u);
        }
    }
    return out;
}

// Every request of ours asks for anything, as the program always has.
constexpr char acceptHeader[] = "Accept: *.*, */*";

// Header text that cannot end its line: printable ASCII and blanks only.
bool isSafeHeaderValue(QByteArrayView value)
{
    for (const char c : value) {
        const uchar b = uchar(c);
        if (b < 0x20 || b == 0x7f)
            return false;
    }
    return value.size() <= 1024;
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
// Why a transfer the library ended went wrong, as the one word of the result text.
QByteArray failureWord(CURLcode code, int status)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "HostNotFound";
    case CURLE_COULDNT_CONNECT:
        return "Refused";
    case CURLE_OPERATION_TIMEDOUT:
        return "TooSlow";
    case CURLE_PARTIAL_FILE:
        return "Truncated";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return "Reset";
    case CURLE_GOT_NOTHING:
        return "NoResponse";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return "BadResponse";
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Refused as a redirect target (not http or https), or a reply without a header.
        return status >= 300 && status < 400 ? "BadRedirect" : "BadResponse";
    case CURLE_TOO_MANY_REDIRECTS:
        return "TooManyRedirects";
    case CURLE_BAD_CONTENT_ENCODING:
        return "BadEncoding";
    case CURLE_URL_MALFORMAT:
        return "BadURL";
    case CURLE_WRITE_ERROR:
        return "WriteError";
    case CURLE_OUT_OF_MEMORY:
        // What the library says of a header line beyond its own bound.
        return "HeaderTooLarge";
    default:
        return "NetError" + QByteArray::number(int(code));
    }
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
    m_created = m_fd >= 0;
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
}

DownloadControl::~DownloadControl()
{
    detach();
    m_file.close();
    if (m_easy)
        CurlMulti::instance().release(m_easy);
    curl_slist_free_all(m_requestHeaders);
    curl_slist_free_all(m_conditionalHeaders);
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
}

void DownloadControl::setKeepBodyInMemory(bool keep)
{
    m_holdBody = keep;
}

QByteArray DownloadControl::responseBody() const
{
    return m_body;
}

void DownloadControl::downloadFile(const QString &url, const QString &localPath, qint16 channel,
                                   const ConditionalRequest &conditional)
{
    // Starts afresh whatever was going on; nothing of an earlier transfer can end this one,
    // and what it left half written goes.
    const bool busy = m_attached;
    detach();
    if (busy)
        discardFile();
    m_file.close();
    m_timer.stop();
    ++m_generation;
    m_channel = channel;
    m_progressCalls = 0;
    m_saveFile = localPath;
    m_keepOldCopy = conditional.keepOldCopy;
    m_writePath = m_keepOldCopy ? localPath + QStringLiteral(".part") : localPath;
    if (m_keepOldCopy)
        QFile::remove(m_writePath); // a killed run's leftover would be appended to
    curl_slist_free_all(m_conditionalHeaders);
    m_conditionalHeaders = nullptr;
    if (!conditional.etag.isEmpty() || !conditional.lastModified.isEmpty()) {
        m_conditionalHeaders = curl_slist_append(nullptr, acceptHeader);
        // A value that could end its header line and start another is never sent.
        if (!conditional.etag.isEmpty() && isSafeHeaderValue(conditional.etag))
            m_conditionalHeaders = curl_slist_append(
                m_conditionalHeaders, ("If-None-Match: " + conditional.etag).constData());
        if (!conditional.lastModified.isEmpty() && isSafeHeaderValue(conditional.lastModified))
            m_conditionalHeaders = curl_slist_append(
                m_conditionalHeaders,
                ("If-Modified-Since: " + conditional.lastModified).constData());
    }
    setState(1);
    m_redirected = false;
    m_hops = 0;
    m_redirectPending = false;
    m_redirectBodyBytes = 0;
    m_idleTicks = 0;
    m_fileStart = -1;
    m_fileCreated = false;
    m_headerLines.clear();
    m_headerClosed = false;
    m_headerBytes = 0;
    m_contentLength = 0;
    m_body = QByteArray();
    m_spilled = false;
    m_bodyBytes = 0;
    m_abortWord.clear();
    m_phase = Phase::Connecting;
    setDisplay(0, m_panels[0], m_panels[1], m_panels[2]);
    if (!openUrl(url)) {
        endLater(QByteArrayLiteral("DLERROR BadURL\r\nError"));
        return;
    }
    if (!startRequest())
        endLater(QByteArrayLiteral("DLERROR SocketError\r\nError"));
}

// Takes the URL apart as the crawl writes it (scheme optional, "ttp://" read as "http://",
// doubled slashes collapsed, a port only when it is a number in range) into the place the
// request goes and the URL it is known by.
bool DownloadControl::openUrl(const QString &url)
{
    if (url.isEmpty())
        return false;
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
    if (!rest.contains(QLatin1Char('/')))
        rest += QLatin1Char('/');
    rest.replace(QStringLiteral("//"), QStringLiteral("/"));
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString authority = rest.left(slash);
    m_path = rest.mid(slash);

    // A port written in the URL is used; the name alone goes to the resolver.
    QString host = authority;
    const quint16 defaultPort = secure ? 443 : 80;
    quint16 port = defaultPort;
    QString portText;
    bool hasPort = false;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return false;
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
        if (!ok || value == 0 || value > 65535)
            return false;
        port = quint16(value);
    }
    bool ascii = true;
    for (const QChar c : host)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii)
        host = QString::fromLatin1(QUrl::toAce(host));
    if (!usableHost(host))
        return false;
    // Only names, addresses and the characters they may hold reach the library's parser.
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')
              || c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('%')))
            return false;
    }
    m_host = host;
    m_port = port;
    m_secure = secure;
    const QString portSuffix =
        port != defaultPort ? QLatin1Char(':') + QString::number(port) : QString();
    const QString origin =
        (secure ? QStringLiteral("https://") : QStringLiteral("http://")) + hostText() + portSuffix;
    m_currentUrl = origin + m_path;
    const QByteArray path = requestPath(m_path);
    m_requestUrl = origin.toLatin1() + path;
    m_displayHost = hostText() + portSuffix;
    setDisplay(m_progress, m_displayHost + QString::fromLatin1(path), m_panels[1], m_panels[2]);
    return true;
}

bool DownloadControl::startRequest()
{
    if (!m_easy)
        m_easy = curl_easy_init();
    if (!m_easy)
        return false;
    // Options go back to their defaults; kept connections, cookies and caches stay.
    curl_easy_reset(m_easy);
    CurlMulti::applyCommonOptions(m_easy);
    if (!m_requestHeaders)
        m_requestHeaders = curl_slist_append(nullptr, acceptHeader);
    m_errorText[0] = 0;
    curl_easy_setopt(m_easy, CURLOPT_URL, m_requestUrl.constData());
    // The request path goes as written: "/a/../b" is the server's to read.
    curl_easy_setopt(m_easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER,
                     m_conditionalHeaders ? m_conditionalHeaders : m_requestHeaders);
    curl_easy_setopt(m_easy, CURLOPT_USERAGENT, userAgent().constData());
    // The referrer is the host name alone, as the program has always sent it.
    const QByteArray referer = hostText().toLatin1();
    curl_easy_setopt(m_easy, CURLOPT_REFERER, referer.constData());
    // Redirects are followed here, not by the library: only the statuses that redirect a
    // GET (never 304), with the hop count and the target's scheme checked.
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A bandwidth limit below the low-speed bound must not end every transfer as stalled.
    const qint64 lowSpeed = m_limits.maxRecvBytesPerSecond > 0
        ? qMin(m_limits.lowSpeedBytesPerSecond, qMax<qint64>(1, m_limits.maxRecvBytesPerSecond / 2))
        : m_limits.lowSpeedBytesPerSecond;
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, long(lowSpeed));
    curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, long(m_limits.lowSpeedSeconds));
    curl_easy_setopt(m_easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(m_limits.maxRecvBytesPerSecond));
    if (!m_reuse) {
        curl_easy_setopt(m_easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(m_easy, CURLOPT_FRESH_CONNECT, 1L);
    }
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &DownloadControl::onHeaderLine);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &DownloadControl::onBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    if (!CurlMulti::instance().add(m_easy, this))
        return false;
    m_attached = true;
    m_timer.start();
    return true;
}

QString DownloadControl::hostText() const
{
    // An address with colons is written in brackets wherever it stands in a URL.
    return m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QLatin1Char(']')
                                             : m_host;
}

size_t DownloadControl::onHeaderLine(char *data, size_t size, size_t count, void *self)
{
    return static_cast<DownloadControl *>(self)->takeHeaderLine(
        QByteArrayView(data, qsizetype(size * count)));
}

size_t DownloadControl::onBody(char *data, size_t size, size_t count, void *self)
{
    return static_cast<DownloadControl *>(self)->takeBody(
        QByteArrayView(data, qsizetype(size * count)));
}

// Every header line of every response of the transfer (interim ones, redirects, the final
// one, trailers) passes here; only the latest response's lines are kept.
size_t DownloadControl::takeHeaderLine(QByteArrayView line)
{
    if (!m_abortWord.isEmpty())
        return 0;
    m_idleTicks = 0;
    m_headerBytes += line.size();
    if (m_headerBytes > m_limits.maxHeaderBytes) {
        m_abortWord = "HeaderTooLarge";
        return 0;
    }
    QByteArrayView text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    if (text.startsWith("HTTP/") && (m_headerClosed || m_headerLines.isEmpty())) {
        m_headerLines = {text.toByteArray()};
        m_headerClosed = false;
        m_redirectPending = false;
        m_phase = Phase::Receiving;
        return line.size();
    }
    if (m_headerClosed) // a trailer after a chunked body
        return line.size();
    if (!text.isEmpty()) {
        m_headerLines.append(text.toByteArray());
        return line.size();
    }
    m_headerClosed = true;
    const int status = m_headerLines.isEmpty() ? 0 : statusOf(m_headerLines.first());
    const bool redirect = status == 300 || status == 301 || status == 302 || status == 303
        || status == 307 || status == 308;
    if (redirect && !fieldOf(m_headerLines, "location").isEmpty()) {
        m_redirectPending = true;
        m_redirectBodyBytes = 0;
        m_redirectTarget =
            resolveLocation(m_requestUrl, fieldOf(m_headerLines, "location").toByteArray());
        return line.size();
    }
    if (status < 200)
        return line.size();
    bool ok = false;
    const qint64 length = fieldOf(m_headerLines, "content-length").toLongLong(&ok);
    m_contentLength = ok && length > 0 ? length : 0;
    if (m_holdBody && m_contentLength > 0 && m_contentLength <= m_limits.maxPageBytesInMemory)
        m_body.reserve(m_contentLength);
    if (m_contentLength > 0)
        progressUpdate(0, m_contentLength);
    return line.size();
}

size_t DownloadControl::takeBody(QByteArrayView bytes)
{
    if (!m_abortWord.isEmpty())
        return 0;
    m_idleTicks = 0;
    if (m_redirectPending) {
        // A redirect's body is read past so its connection can serve the next hop; one that
        // goes on and on is cut off, the redirect followed all the same.
        m_redirectBodyBytes += bytes.size();
        return m_redirectBodyBytes > 64 * 1024 ? 0 : bytes.size();
    }
    m_bodyBytes += bytes.size();
    if (m_holdBody && !m_spilled) {
        if (m_body.size() + bytes.size() <= m_limits.maxPageBytesInMemory) {
            m_body.append(bytes);
        } else {
            // Too large to process: what is held goes to the file, and the rest follows it.
            m_spilled = true;
            const QByteArray held = std::exchange(m_body, QByteArray());
            if (!writeToFile(held) || !writeToFile(bytes)) {
                m_abortWord = "WriteError";
                return 0;
            }
        }
    } else if (!writeToFile(bytes)) {
        m_abortWord = "WriteError";
        return 0;
    }
    progressUpdate(m_bodyBytes, m_contentLength);
    return bytes.size();
}

bool DownloadControl::writeToFile(QByteArrayView bytes)
{
    // A copy kept from before is replaced by a 200 only; any other body is not kept.
    if (m_keepOldCopy && (m_headerLines.isEmpty() || statusOf(m_headerLines.first()) != 200))
        return true;
    // The save file stays open for the whole response (closed when it ends).
    if (!m_file.isOpen()) {
        qint64 sizeBefore = 0;
        if (!m_file.open(m_writePath, &sizeBefore))
            return false;
        if (m_fileStart < 0) {
            m_fileStart = sizeBefore;
            m_fileCreated = m_file.created();
        }
    }
    return m_file.append(bytes);
}

// What this transfer wrote goes: a file it made is removed, one it appended to is cut back.
void DownloadControl::discardFile()
{
    m_file.close();
    if (m_fileStart >= 0 && !m_writePath.isEmpty()) {
        if (m_fileCreated)
            QFile::remove(m_writePath);
        else
            QFile(m_writePath).resize(m_fileStart);
    }
    m_fileStart = -1;
    m_fileCreated = false;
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

void DownloadControl::curlFinished(CURLcode code)
{
    m_attached = false;
    m_timer.stop();
    m_progressCalls = 0;
    m_file.close();
    if (m_redirectPending && m_abortWord.isEmpty() && !isTlsFailure(code)) {
        followRedirect();
        return;
    }
    const int status = m_headerLines.isEmpty() ? 0 : statusOf(m_headerLines.first());
    if (code != CURLE_OK) {
        if (isTlsFailure(code)) {
            // Never accepted quietly: the transfer ends and nothing of it is kept.
            QByteArray reason = m_errorText[0] ? QByteArray(m_errorText)
                                               : QByteArray(curl_easy_strerror(code));
            reason.replace('\r', ' ').replace('\n', ' ');
            fail("DLERROR TLS" + crlf + reason.trimmed());
            return;
        }
        const QByteArray word =
            m_abortWord.isEmpty() ? failureWord(code, status) : m_abortWord;
        fail("DLERROR " + word + crlf + "Error");
        return;
    }
    const QByteArray header = m_headerLines.join(crlf) + crlf + crlf;
    if (status == 200) {
        if (m_keepOldCopy && !replaceOldCopy()) {
            fail("DLERROR WriteError" + crlf + "Error");
            return;
        }
        setDisplay(100, m_panels[0], QStringLiteral("Finished"), QStringLiteral("100%"));
        endTransfer(header);
    } else if (status >= 300 && status < 400 && status != 304) {
        // A redirect that could not be followed (no Location) is no answer.
        fail("DLERROR " + QByteArray::number(status) + crlf + "Error");
    } else {
        endTransfer("DLERROR " + QByteArray::number(status) + crlf + header);
    }
}

// The whole new body takes the old copy's place in one step. A page held in memory is
// written by its completion instead; an empty body empties the file.
bool DownloadControl::replaceOldCopy()
{
    if (m_fileStart < 0) {
        if (m_holdBody && !m_spilled)
            return true;
        return catalogue::writeWholeFile(m_saveFile, {});
    }
    m_fileStart = -1;
    return ::rename(QFile::encodeName(m_writePath).constData(),
                    QFile::encodeName(m_saveFile).constData()) == 0;
}

void DownloadControl::followRedirect()
{
    const QByteArray next = m_redirectTarget;
    if (!next.startsWith("http://") && !next.startsWith("https://")) {
        fail(QByteArrayLiteral("DLERROR BadRedirect\r\nError"));
        return;
    }
    // A loop ends here too, once it has gone round often enough.
    if (++m_hops > m_limits.maxRedirects) {
        fail(QByteArrayLiteral("DLERROR TooManyRedirects\r\nError"));
        return;
    }
    m_redirected = true;
    m_requestUrl = next;
    m_currentUrl = QString::fromLatin1(next);
    const qsizetype schemeEnd = next.indexOf("://") + 3;
    setDisplay(m_progress, QString::fromLatin1(next.mid(schemeEnd)), m_panels[1], m_panels[2]);
    m_headerLines.clear();
    m_headerClosed = false;
    m_redirectPending = false;
    m_contentLength = 0;
    m_idleTicks = 0;
    if (!startRequest())
        fail(QByteArrayLiteral("DLERROR SocketError\r\nError"));
}

void DownloadControl::onTick()
{
    ++m_idleTicks;
    if (m_idleTicks >= m_idleLimit) {
        detach();
        fail(QByteArrayLiteral("DLERROR Timeout\r\nError"));
    }
}

void DownloadControl::fail(const QByteArray &result)
{
    discardFile();
    m_body = QByteArray();
    endTransfer(result);
}

void DownloadControl::endLater(const QByteArray &result)
{
    // Reported from the event loop, so the caller of downloadFile finishes first; a stop, a
    // reset or a new transfer in between cancels it.
    detach();
    m_timer.stop();
    m_phase = Phase::Ended;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation, result] {
        if (generation == m_generation && m_phase == Phase::Ended)
            endTransfer(result);
    });
}

void DownloadControl::endTransfer(const QByteArray &result)
{
    m_timer.stop();
    detach();
    m_file.close(); // the response's bytes are all on disk before anyone reads the file
    m_phase = Phase::Ended;
    ++m_generation;
    // A copy: the completion may start the next transfer, which clears the response.
    const QByteArray out = result;
    Q_EMIT transferEnded(m_channel, out);
}

void DownloadControl::detach()
{
    if (!m_attached)
        return;
    m_attached = false;
    CurlMulti::instance().remove(m_easy);
}

void DownloadControl::stopDownload()
{
    ++m_generation;
    m_timer.stop();
    const bool busy = m_attached;
    detach();
    if (busy)
        discardFile();
    m_phase = Phase::Idle;
    setDisplay(0.01, m_panels[0], QStringLiteral("Stopped"), m_panels[2]);
    setState(0);
}

void DownloadControl::Reset()
{
    ++m_generation;
    m_timer.stop();
    const bool busy = m_attached;
    detach();
    if (busy)
        discardFile();
    m_phase = Phase::Idle;
    setState(0);
}

void DownloadControl::closeState()
{
    if (m_phase == Phase::Ended)
        m_phase = Phase::Idle;
    setState(0);
}

void DownloadControl::setState(qint16 state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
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
