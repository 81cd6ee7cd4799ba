#include "http/downloadcontrol.h"

#include "catalogue/files.h"
#include "http/formatsize.h"
#include "http/responsehead.h"
#include "http/tlsconfig.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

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
} // namespace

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

bool SaveFile::open(const QString &path)
{
    close();
    m_path = path;
    m_fd = ::open(QFile::encodeName(path + QStringLiteral(".part")).constData(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        m_path.clear();
    return m_fd >= 0;
}

bool SaveFile::append(QByteArrayView bytes)
{
    return m_fd >= 0 && catalogue::writeAllToDescriptor(m_fd, bytes);
}

void SaveFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool SaveFile::commit()
{
    close();
    const QString path = std::exchange(m_path, QString());
    if (path.isEmpty())
        return true;
    const QByteArray part = QFile::encodeName(path + QStringLiteral(".part"));
    if (::rename(part.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    // Not put in place (a folder stands at its name): the body is not left beside it.
    ::unlink(part.constData());
    return false;
}

void SaveFile::discard()
{
    close();
    const QString path = std::exchange(m_path, QString());
    if (!path.isEmpty())
        QFile::remove(path + QStringLiteral(".part"));
}


// One transfer, from the request to its result. The control fills in the request and hands
// the job to the transfer thread, where curl's callbacks fill in the rest; the control reads
// the outcome once the job's end reaches it. `mutex` guards what both threads touch while
// the transfer runs: the save file, `owner` and `cancelled`, and the progress shown.
struct DownloadControl::Job final : CurlClient, std::enable_shared_from_this<Job> {
    // The request, set before the job is handed over and not changed after.
    QByteArray url;
    QByteArray referer;
    QByteArrayList headers;
    QString saveFile;
    bool keepOldCopy = false;
    bool holdBody = false;
    bool reuse = true;
    bool judged = false; // the control asks its judge before each redirect is followed
    TransferLimits limits;

    QObject *hub = nullptr; // of the control's thread: the job's notices go through it

    std::mutex mutex;
    // Null once the control has let go. Set and cleared on the control's thread only, so
    // that thread reads it without the lock.
    DownloadControl *owner = nullptr;
    bool cancelled = false;
    int progressCalls = 0;
    qint64 shownReceived = 0;
    qint64 shownTotal = 0;
    bool progressPosted = false;
    std::atomic<int> idleTicks{0};

    // The transfer thread's, until the end is reported.
    CURL *easy = nullptr;
    quint64 easySetup = 0; // the certificates' generation the handle was set up for; 0: not yet
    curl_slist *headerList = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    QByteArray abortWord; // why a callback stopped the transfer
    QByteArray requestUrl;
    bool redirected = false;
    int hops = 0;                 // redirects followed
    bool freshRetry = false;      // asked again on a new connection after a dead kept one
    bool redirectPending = false; // the latest response is a redirect to follow
    QByteArray redirectTarget;    // where it leads, resolved against the request's URL
    qint64 redirectBodyBytes = 0; // of its body, dropped
    QByteArrayList headerLines;   // the latest response's status line and fields
    bool headerClosed = false;    // its blank line has come
    qint64 headerBytes = 0;
    qint64 contentLength = 0;
    SaveFile file;
    QByteArray body;
    // Written here only; the control reads them while the transfer runs.
    std::atomic<qint64> bodyBytes{0};
    std::atomic<bool> spilled{false};
    bool whole = false; // the outcome: a 200, all of it saved
    QByteArray result;

    ~Job() { curl_slist_free_all(headerList); }

    // On the transfer thread.
    void begin();
    bool startRequest();
    void followRedirect();
    void redirectJudged(bool allowed);
    void takeRedirect();
    // `failed`: no answer came whole; what was written goes.
    void finish(const QByteArray &outcome, bool failed = true);
    void drop();
    void postProgress(qint64 received, qint64 total);
    size_t takeHeaderLine(QByteArrayView line);
    size_t takeBody(QByteArrayView bytes);
    bool writeToFile(QByteArrayView bytes);
    bool commitFile(int status);
    void curlFinished(CURLcode code) override;
    // Either thread, under `mutex`.
    void discardFile();

    static size_t onHeaderLine(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Job *>(self)->takeHeaderLine(QByteArrayView(data, qsizetype(size * count)));
    }
    static size_t onBody(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Job *>(self)->takeBody(QByteArrayView(data, qsizetype(size * count)));
    }
};

namespace
{
// The transfer thread's running jobs (kept alive while curl has them) and its spare
// handles: a handle made once serves many transfers.
struct ThreadJobs {
    struct Spare {
        CURL *easy;
        quint64 setup;
    };
    std::unordered_map<CurlClient *, std::shared_ptr<void>> running;
    std::vector<Spare> spare;
    ~ThreadJobs()
    {
        for (const Spare &s : spare)
            curl_easy_cleanup(s.easy);
    }
};
ThreadJobs &threadJobs()
{
    thread_local ThreadJobs jobs;
    return jobs;
}
} // namespace

void DownloadControl::Job::begin()
{
    {
        std::lock_guard lock(mutex);
        if (cancelled)
            return;
    }
    requestUrl = url;
    auto &jobs = threadJobs();
    if (!jobs.spare.empty()) {
        easy = jobs.spare.back().easy;
        easySetup = jobs.spare.back().setup;
        jobs.spare.pop_back();
    } else {
        easy = curl_easy_init();
    }
    for (const QByteArray &h : std::as_const(headers))
        headerList = curl_slist_append(headerList, h.constData());
    jobs.running[this] = shared_from_this();
    if (!startRequest())
        finish(QByteArrayLiteral("DLERROR SocketError\r\nError"));
}

bool DownloadControl::Job::startRequest()
{
    if (!easy)
        return false;
    // What every request has is set once per handle (and again after the trusted
    // certificates change); kept connections, cookies and caches stay with the handle.
    if (easySetup != caBundleGeneration()) {
        curl_easy_reset(easy);
        CurlMulti::applyCommonOptions(easy);
        // The request path goes as written: "/a/../b" is the server's to read.
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent().constData());
        // Redirects are followed here, not by the library: only the statuses that redirect
        // a GET (never 304), with the hop count and the target's scheme checked.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Job::onHeaderLine);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Job::onBody);
        easySetup = caBundleGeneration();
    }
    errorText[0] = 0;
    curl_easy_setopt(easy, CURLOPT_URL, requestUrl.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    // The referrer is the host name alone, as the program has always sent it.
    curl_easy_setopt(easy, CURLOPT_REFERER, referer.constData());
    // A bandwidth limit below the low-speed bound must not end every transfer as stalled.
    const qint64 lowSpeed = limits.maxRecvBytesPerSecond > 0
        ? qMin(limits.lowSpeedBytesPerSecond, qMax<qint64>(1, limits.maxRecvBytesPerSecond / 2))
        : limits.lowSpeedBytesPerSecond;
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, long(lowSpeed));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(limits.lowSpeedSeconds));
    curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(limits.maxRecvBytesPerSecond));
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, reuse ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, reuse && !freshRetry ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    return CurlMulti::instance().add(easy, this);
}

// Every header line of every response of the transfer (interim ones, redirects, the final
// one, trailers) passes here; only the latest response's lines are kept.
size_t DownloadControl::Job::takeHeaderLine(QByteArrayView line)
{
    if (!abortWord.isEmpty())
        return 0;
    idleTicks.store(0, std::memory_order_relaxed);
    headerBytes += line.size();
    if (headerBytes > limits.maxHeaderBytes) {
        abortWord = "HeaderTooLarge";
        return 0;
    }
    QByteArrayView text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    if (text.startsWith("HTTP/") && (headerClosed || headerLines.isEmpty())) {
        headerLines = {text.toByteArray()};
        headerClosed = false;
        redirectPending = false;
        return line.size();
    }
    if (headerClosed) // a trailer after a chunked body
        return line.size();
    if (!text.isEmpty()) {
        headerLines.append(text.toByteArray());
        return line.size();
    }
    headerClosed = true;
    const int status = headerLines.isEmpty() ? 0 : statusOf(headerLines.first());
    const bool redirect = status == 300 || status == 301 || status == 302 || status == 303
        || status == 307 || status == 308;
    if (redirect && !fieldOf(headerLines, "location").isEmpty()) {
        redirectPending = true;
        redirectBodyBytes = 0;
        redirectTarget = resolveLocation(requestUrl, fieldOf(headerLines, "location").toByteArray());
        return line.size();
    }
    if (status < 200)
        return line.size();
    bool ok = false;
    const qint64 length = fieldOf(headerLines, "content-length").toLongLong(&ok);
    contentLength = ok && length > 0 ? length : 0;
    if (holdBody && contentLength > 0 && contentLength <= limits.maxPageBytesInMemory)
        body.reserve(contentLength);
    if (contentLength > 0)
        postProgress(0, contentLength);
    return line.size();
}

size_t DownloadControl::Job::takeBody(QByteArrayView bytes)
{
    if (!abortWord.isEmpty())
        return 0;
    idleTicks.store(0, std::memory_order_relaxed);
    if (redirectPending) {
        // A redirect's body is read past so its connection can serve the next hop; one that
        // goes on and on is cut off, the redirect followed all the same.
        redirectBodyBytes += bytes.size();
        return redirectBodyBytes > 64 * 1024 ? 0 : bytes.size();
    }
    const qint64 received = bodyBytes.load(std::memory_order_relaxed) + bytes.size();
    bodyBytes.store(received, std::memory_order_relaxed);
    if (holdBody && !spilled.load(std::memory_order_relaxed)) {
        if (body.size() + bytes.size() <= limits.maxPageBytesInMemory) {
            body.append(bytes);
        } else {
            // Too large to process: what is held goes to the file, and the rest follows it.
            spilled.store(true, std::memory_order_relaxed);
            const QByteArray held = std::exchange(body, QByteArray());
            if (!writeToFile(held) || !writeToFile(bytes)) {
                abortWord = "WriteError";
                return 0;
            }
        }
    } else if (!writeToFile(bytes)) {
        abortWord = "WriteError";
        return 0;
    }
    postProgress(received, contentLength);
    return bytes.size();
}

bool DownloadControl::Job::writeToFile(QByteArrayView bytes)
{
    // A copy kept from before is replaced by a 200 only; any other body is not kept.
    if (keepOldCopy && (headerLines.isEmpty() || statusOf(headerLines.first()) != 200))
        return true;
    std::lock_guard lock(mutex);
    // The control let go: the transfer ends, and nothing more is written.
    if (cancelled)
        return false;
    // The save file stays open for the whole response (closed when it ends).
    if (!file.isOpen() && (file.started() || !file.open(saveFile)))
        return false;
    return file.append(bytes);
}

// What this transfer wrote goes.
void DownloadControl::Job::discardFile()
{
    file.discard();
}

// The control shows the latest figures; a notice already on its way carries these too.
void DownloadControl::Job::postProgress(qint64 received, qint64 total)
{
    std::lock_guard lock(mutex);
    ++progressCalls;
    shownReceived = received;
    shownTotal = total;
    if (!owner || progressPosted)
        return;
    progressPosted = true;
    replyFromTransferThread(hub, [job = shared_from_this()] {
        if (DownloadControl *control = job->owner)
            control->onJobProgress(job);
    });
}

void DownloadControl::Job::curlFinished(CURLcode code)
{
    const auto keep = shared_from_this(); // drop() may let go of the last other hold
    {
        std::lock_guard lock(mutex);
        file.close();
        if (cancelled) {
            drop();
            return;
        }
    }
    if (redirectPending && abortWord.isEmpty() && !isTlsFailure(code)) {
        followRedirect();
        return;
    }
    // Asked once more on a connection of its own, as a browser does.
    if (diedBeforeAnswer(code) && headerLines.isEmpty() && bodyBytes.load(std::memory_order_relaxed) == 0
        && abortWord.isEmpty() && !freshRetry) {
        freshRetry = true;
        if (startRequest())
            return;
    }
    const int status = headerLines.isEmpty() ? 0 : statusOf(headerLines.first());
    if (code != CURLE_OK) {
        if (isTlsFailure(code)) {
            // Never accepted quietly: the transfer ends and nothing of it is kept.
            QByteArray reason = errorText[0] ? QByteArray(errorText) : QByteArray(curl_easy_strerror(code));
            reason.replace('\r', ' ').replace('\n', ' ');
            finish("DLERROR TLS" + crlf + reason.trimmed());
            return;
        }
        const QByteArray word = abortWord.isEmpty() ? failureWord(code, status) : abortWord;
        finish("DLERROR " + word + crlf + "Error");
        return;
    }
    const QByteArray header = headerLines.join(crlf) + crlf + crlf;
    if (status >= 300 && status < 400 && status != 304) {
        // A redirect that could not be followed (no Location) is no answer.
        finish("DLERROR " + QByteArray::number(status) + crlf + "Error");
        return;
    }
    if (!commitFile(status)) {
        finish("DLERROR WriteError" + crlf + "Error");
        return;
    }
    if (status == 200) {
        whole = true;
        finish(header, false);
    } else {
        finish("DLERROR " + QByteArray::number(status) + crlf + header, false);
    }
}

// The body of an answer that came whole takes its file's place in one step. An Update keeps
// its old copy unless the answer is a 200; an empty 200 empties it. A page held in memory is
// written by its completion instead.
bool DownloadControl::Job::commitFile(int status)
{
    std::lock_guard lock(mutex);
    if (cancelled)
        return false;
    if (file.started())
        return file.commit();
    if (keepOldCopy && status == 200 && !(holdBody && !spilled.load(std::memory_order_relaxed)))
        return catalogue::writeWholeFile(saveFile, {});
    return true;
}

void DownloadControl::Job::followRedirect()
{
    const QByteArray &next = redirectTarget;
    if (!next.startsWith("http://") && !next.startsWith("https://")) {
        finish(QByteArrayLiteral("DLERROR BadRedirect\r\nError"));
        return;
    }
    // A loop ends here too, once it has gone round often enough.
    if (++hops > limits.maxRedirects) {
        finish(QByteArrayLiteral("DLERROR TooManyRedirects\r\nError"));
        return;
    }
    if (!judged) {
        takeRedirect();
        return;
    }
    // The handle waits off the multi while the control's thread judges the target; the
    // verdict comes back through redirectJudged.
    std::lock_guard lock(mutex);
    if (!owner) {
        drop();
        return;
    }
    replyFromTransferThread(hub, [job = shared_from_this(), from = requestUrl, next] {
        if (DownloadControl *control = job->owner)
            control->judgeRedirect(job, from, next);
    });
}

void DownloadControl::Job::redirectJudged(bool allowed)
{
    {
        // Let go meanwhile: the control's drop follows on this thread.
        std::lock_guard lock(mutex);
        if (cancelled || !easy)
            return;
    }
    if (!allowed) {
        finish(QByteArrayLiteral("DLERROR RedirectRefused\r\nError"));
        return;
    }
    takeRedirect();
}

void DownloadControl::Job::takeRedirect()
{
    const QByteArray next = redirectTarget;
    redirected = true;
    requestUrl = next;
    headerLines.clear();
    headerClosed = false;
    redirectPending = false;
    contentLength = 0;
    idleTicks.store(0, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex);
        if (owner) {
            replyFromTransferThread(hub, [job = shared_from_this(), next] {
                if (DownloadControl *control = job->owner)
                    control->onJobRedirected(job, next);
            });
        }
    }
    if (!startRequest())
        finish(QByteArrayLiteral("DLERROR SocketError\r\nError"));
}

// The end goes to the control; what a failed transfer wrote goes first.
void DownloadControl::Job::finish(const QByteArray &outcome, bool failed)
{
    const auto keep = shared_from_this(); // drop() may let go of the last other hold
    std::lock_guard lock(mutex);
    file.close();
    if (failed) {
        discardFile();
        body = QByteArray();
    }
    result = outcome;
    if (owner && !cancelled) {
        replyFromTransferThread(hub, [job = shared_from_this()] {
            if (DownloadControl *control = job->owner)
                control->onJobEnded(job);
        });
    }
    drop();
}

// Off the multi, the handle kept for the next transfer, and no longer kept alive here.
void DownloadControl::Job::drop()
{
    auto &jobs = threadJobs();
    if (easy) {
        CurlMulti::instance().remove(easy);
        // Nothing of this job stays reachable from the handle it leaves behind.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        jobs.spare.push_back({std::exchange(easy, nullptr), easySetup});
    }
    const auto it = jobs.running.find(this);
    if (it != jobs.running.end()) {
        const std::shared_ptr<void> self = std::move(it->second); // freed on leaving
        jobs.running.erase(it);
    }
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
    return qint32(std::clamp<qint64>(downloadedBytes(), 0, std::numeric_limits<qint32>::max()));
}

qint64 DownloadControl::downloadedBytes() const
{
    return m_job ? m_job->bodyBytes.load(std::memory_order_relaxed) : m_bodyBytes;
}

bool DownloadControl::bodyTooLarge() const
{
    return m_job ? m_job->spilled.load(std::memory_order_relaxed) : m_spilled;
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
    detach();
    m_timer.stop();
    ++m_generation;
    m_channel = channel;
    m_saveFile = localPath;
    auto job = std::make_shared<Job>();
    job->saveFile = localPath;
    job->keepOldCopy = conditional.keepOldCopy;
    job->holdBody = m_holdBody;
    job->reuse = m_reuse;
    job->judged = bool(m_judge);
    job->limits = m_limits;
    job->headers = {acceptHeader};
    // A value that could end its header line and start another is never sent.
    if (!conditional.etag.isEmpty() && isSafeHeaderValue(conditional.etag))
        job->headers << "If-None-Match: " + conditional.etag;
    if (!conditional.lastModified.isEmpty() && isSafeHeaderValue(conditional.lastModified))
        job->headers << "If-Modified-Since: " + conditional.lastModified;
    setState(1);
    m_redirected = false;
    m_body = QByteArray();
    m_spilled = false;
    m_bodyBytes = 0;
    m_phase = Phase::Connecting;
    setDisplay(0, m_panels[0], m_panels[1], m_panels[2]);
    if (!openUrl(url)) {
        endLater(QByteArrayLiteral("DLERROR BadURL\r\nError"));
        return;
    }
    job->url = m_requestUrl;
    job->referer = hostText().toLatin1();
    job->owner = this;
    job->hub = transferReplyHub();
    m_job = job;
    onTransferThread([job] { job->begin(); });
    m_timer.start();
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

QString DownloadControl::hostText() const
{
    // An address with colons is written in brackets wherever it stands in a URL.
    return m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QLatin1Char(']')
                                             : m_host;
}

void DownloadControl::onJobProgress(const std::shared_ptr<Job> &job)
{
    if (job != m_job)
        return; // a transfer let go of
    int calls = 0;
    qint64 received = 0;
    qint64 total = 0;
    {
        std::lock_guard lock(job->mutex);
        job->progressPosted = false;
        calls = job->progressCalls;
        received = job->shownReceived;
        total = job->shownTotal;
    }
    m_phase = Phase::Receiving;
    QString downloaded;
    double bar = 0;
    if (total <= 0) {
        downloaded = QString::number(received) + QStringLiteral(" bytes");
        bar = qMin(100, 10 * calls);
    } else {
        downloaded = m_path + QStringLiteral(" (") + formatSize(double(received)) +
                     QStringLiteral(" of ") + formatSize(double(total)) + QLatin1Char(')');
        // Halves go to the even neighbour, as the default rounding mode does.
        bar = qMin(100.0, std::nearbyint(double(received) * 100.0 / double(total)));
    }
    setDisplay(bar, m_panels[0], QStringLiteral("Downloading"), downloaded);
}

void DownloadControl::onJobRedirected(const std::shared_ptr<Job> &job, const QByteArray &url)
{
    if (job != m_job)
        return;
    m_redirected = true;
    m_requestUrl = url;
    m_currentUrl = QString::fromLatin1(url);
    const qsizetype schemeEnd = url.indexOf("://") + 3;
    setDisplay(m_progress, QString::fromLatin1(url.mid(schemeEnd)), m_panels[1], m_panels[2]);
}

void DownloadControl::judgeRedirect(const std::shared_ptr<Job> &job, const QByteArray &from,
                                    const QByteArray &url)
{
    if (job != m_job)
        return;
    const bool allowed = !m_judge || m_judge(QString::fromLatin1(from), QString::fromLatin1(url));
    onTransferThread([job, allowed] { job->redirectJudged(allowed); });
}

void DownloadControl::onJobEnded(const std::shared_ptr<Job> &job)
{
    if (job != m_job)
        return;
    // The transfer thread is done with the job: what it holds is read without the lock.
    m_job.reset();
    m_timer.stop();
    m_body = std::move(job->body);
    m_spilled = job->spilled.load(std::memory_order_relaxed);
    m_bodyBytes = job->bodyBytes.load(std::memory_order_relaxed);
    m_redirected = job->redirected;
    if (m_requestUrl != job->requestUrl) {
        m_requestUrl = job->requestUrl;
        m_currentUrl = QString::fromLatin1(m_requestUrl);
    }
    if (job->whole)
        setDisplay(100, m_panels[0], QStringLiteral("Finished"), QStringLiteral("100%"));
    endTransfer(job->result);
}

void DownloadControl::onTick()
{
    if (!m_job)
        return;
    if (m_job->idleTicks.fetch_add(1, std::memory_order_relaxed) + 1 >= m_idleLimit)
        fail(QByteArrayLiteral("DLERROR Timeout\r\nError"));
}

void DownloadControl::fail(const QByteArray &result)
{
    detach();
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
    m_phase = Phase::Ended;
    ++m_generation;
    // A copy: the completion may start the next transfer, which clears the response.
    const QByteArray out = result;
    Q_EMIT transferEnded(m_channel, out);
}

void DownloadControl::detach()
{
    if (!m_job)
        return;
    const std::shared_ptr<Job> job = std::exchange(m_job, nullptr);
    m_bodyBytes = job->bodyBytes.load(std::memory_order_relaxed);
    m_spilled = job->spilled.load(std::memory_order_relaxed);
    {
        // Once this returns the transfer writes nothing more, and what it wrote is gone.
        std::lock_guard lock(job->mutex);
        job->owner = nullptr;
        job->cancelled = true;
        job->discardFile();
    }
    onTransferThread([job] { job->drop(); });
}

void DownloadControl::stopDownload()
{
    ++m_generation;
    m_timer.stop();
    detach();
    m_phase = Phase::Idle;
    setDisplay(0.01, m_panels[0], QStringLiteral("Stopped"), m_panels[2]);
    setState(0);
}

void DownloadControl::Reset()
{
    ++m_generation;
    m_timer.stop();
    detach();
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
