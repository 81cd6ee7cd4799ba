/*
 * Reads web resources into memory over libcurl, with one self-owning job object per fetch. The
 * entry points check the URL and create the job, whose constructor sets up an easy handle and adds
 * it to the multi. Header and body callbacks then gather bytes and restart the idle clock, and the
 * completion callback chooses between one retry, a judged redirect and an answer. However a job
 * ends, it passes through finish(), which reports at most once and schedules the deletion. Running
 * jobs are kept in a per-thread set, so stopping and counting concern the calling thread alone.
 */
#include "http/fetchurltext.h"

#include "http/curlmulti.h"
#include "http/downloadcontrol.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <unordered_set>

namespace http
{

namespace
{
class FetchJob;
std::unordered_set<FetchJob *> &runningJobs()
{
    thread_local std::unordered_set<FetchJob *> jobs;
    return jobs;
}

// One fetch: its easy handle on the thread's multi, the bytes so far, and its idle clock.
class FetchJob : public QObject, private CurlClient
{
public:
    // A negative `cutAt` means an oversized body fails the fetch; zero or more means the body is
    // cut there and kept.
    FetchJob(const QByteArray &url, QObject *context, std::function<void(FetchAnswer)> done,
             int idleTimeoutMs, qint64 cutAt = -1, FetchRedirectJudge judge = {})
        : m_context(context), m_hasContext(context != nullptr), m_done(std::move(done)), m_cutAt(cutAt),
          m_judge(std::move(judge))
    {
        runningJobs().insert(this);
        m_easy = curl_easy_init();
        CurlMulti::applyCommonOptions(m_easy);
        m_headers = curl_slist_append(m_headers, "Pragma: no-cache");
        m_headers = curl_slist_append(m_headers, "Cache-Control: no-cache");
        curl_easy_setopt(m_easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, DownloadControl::userAgent().constData());
        const TransferLimits limits;
        curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, long(limits.maxRedirects));
        // With a judge every hop is followed here, once the judge has let it through.
        if (m_judge)
            curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, long(limits.lowSpeedBytesPerSecond));
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, long(limits.lowSpeedSeconds));
        // Refuses a declared length over the limit before the body is read. It is not set when
        // cutting, because the first part of a large body is then still wanted.
        if (m_cutAt < 0)
            curl_easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(fetchMaxBytes));
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &FetchJob::onHeader);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &FetchJob::onBody);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(idleTimeoutMs);
        connect(&m_idle, &QTimer::timeout, this, [this] { finish({0, {}, false, "Timeout"}); });
        if (context) {
            // The caller went away: stop the transfer and free everything, without a word.
            connect(context, &QObject::destroyed, this, [this] {
                m_done = nullptr;
                finish({});
            });
        }
        if (!m_easy || !CurlMulti::instance().add(m_easy, this)) {
            // Reported from the event loop, so `done` never runs inside the call that started the
            // fetch. m_attached is still false, so finish() leaves the multi alone.
            QTimer::singleShot(0, this, [this] { finish({0, {}, false, "NetError"}); });
            return;
        }
        m_attached = true;
        m_idle.start();
    }

    ~FetchJob() override
    {
        runningJobs().erase(this);
        if (m_easy)
            CurlMulti::instance().release(m_easy);
        // libcurl uses the header list without copying it, so it is freed only after the handle
        // has been released.
        curl_slist_free_all(m_headers);
    }

    // Ends the fetch with `answer` (status 0 for a failure); reported once.
    void finish(const FetchAnswer &answer)
    {
        // A timeout, a stop, a destroyed context and curl's own completion can each arrive here;
        // the first wins.
        if (m_finished)
            return;
        m_finished = true;
        m_idle.stop();
        if (m_attached) {
            m_attached = false;
            CurlMulti::instance().remove(m_easy);
        }
        // The job leaves the set now, though the object lives until the event loop deletes it, so
        // `done` no longer sees it counted.
        runningJobs().erase(this);
        m_body = QByteArray();
        auto done = std::exchange(m_done, nullptr);
        const bool gone = m_hasContext && !m_context;
        // Deletion is deferred because finish() may be running inside this job's own timer or
        // completion callback.
        deleteLater();
        if (done && !gone)
            done(answer);
    }

private:
    // Returning 0 makes curl end the transfer with a write error. The count is not reset between
    // redirects, so the limit covers the headers of all responses together.
    static size_t onHeader(char *, size_t size, size_t count, void *self)
    {
        auto *job = static_cast<FetchJob *>(self);
        job->m_idle.start();
        job->m_headerBytes += qint64(size * count);
        return job->m_headerBytes > TransferLimits().maxHeaderBytes ? 0 : size * count;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *self)
    {
        auto *job = static_cast<FetchJob *>(self);
        const qint64 n = qint64(size * count);
        job->m_idle.start();
        // A body without a declared length is bounded here.
        if (job->m_cutAt >= 0 && job->m_body.size() + n > job->m_cutAt) {
            // With a cut at 500, 400 bytes held and 150 arriving, 100 are appended and the
            // transfer is stopped. m_cut lets curlFinished() tell this write error from a real
            // failure. A body of exactly 500 bytes is not cut.
            job->m_body.append(data, job->m_cutAt - job->m_body.size());
            job->m_cut = true;
            return 0;
        }
        // Also applies when cutting: a cut set above fetchMaxBytes is never reached, and the
        // larger body fails.
        if (job->m_body.size() + n > fetchMaxBytes)
            return 0;
        job->m_body.append(data, n);
        return size * count;
    }

    void curlFinished(CURLcode code) override
    {
        m_attached = false;
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        // Asked once more on a connection of its own.
        if (diedBeforeAnswer(code) && status == 0 && m_headerBytes == 0
            && m_body.isEmpty() && !m_freshRetry) {
            // Only a request that got no status, header or body is repeated, and the flag keeps it
            // to one repeat. If adding the handle fails, the first error is reported below.
            m_freshRetry = true;
            curl_easy_setopt(m_easy, CURLOPT_FRESH_CONNECT, 1L);
            if (CurlMulti::instance().add(m_easy, this)) {
                m_attached = true;
                return;
            }
        }
        // True means the fetch goes on or has already ended, so nothing more may be done here. A
        // 304, having no target, falls through and is reported as it is.
        if (code == CURLE_OK && m_judge && status >= 300 && status < 400 && followRedirect())
            return;
        if (code == CURLE_OK || (m_cut && code == CURLE_WRITE_ERROR))
            finish({int(status), m_body, false, {}});
        else
            finish({0, {},
                    code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST
                        || code == CURLE_COULDNT_RESOLVE_PROXY || isTlsFailure(code),
                    failureWord(code, int(status))});
    }

    // The redirect just answered, judged: true when its target is asked next; false when
    // there is none to follow (the answer stands as it is). A refused or one hop too many
    // ends the fetch with nothing.
    bool followRedirect()
    {
        const char *location = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
        if (!location || !*location)
            return false;
        const char *from = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &from);
        const QString target = QString::fromLatin1(location);
        // Said as a transfer says it, so the caller's row reads the same.
        if (++m_hops > TransferLimits().maxRedirects) {
            finish({0, {}, false, QByteArrayLiteral("TooManyRedirects")});
            return true;
        }
        if (!m_judge(QString::fromLatin1(from), target)) {
            finish({0, {}, false, QByteArrayLiteral("RedirectRefused")});
            return true;
        }
        // Drops the redirect's own body, which would otherwise precede the next answer's and count
        // towards its size.
        m_body = QByteArray();
        curl_easy_setopt(m_easy, CURLOPT_URL, location);
        if (!CurlMulti::instance().add(m_easy, this)) {
            finish({});
            return true;
        }
        m_attached = true;
        m_idle.start();
        return true;
    }

    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    bool m_attached = false;
    bool m_finished = false;
    QPointer<QObject> m_context;
    // Tells a context that was never given from one since destroyed; m_context is null in both
    // cases.
    bool m_hasContext;
    std::function<void(FetchAnswer)> m_done;
    qint64 m_cutAt = -1;
    bool m_cut = false;
    bool m_freshRetry = false;
    FetchRedirectJudge m_judge;
    int m_hops = 0;
    QByteArray m_body;
    qint64 m_headerBytes = 0;
    QTimer m_idle;
};
} // namespace

void fetchUrlText(const QString &url, QObject *context, std::function<void(QByteArray)> done,
                  int idleTimeoutMs, FetchRedirectJudge judge)
{
    fetchUrlAnswer(
        url, context,
        [done = std::move(done)](const FetchAnswer &a) {
            // An error status and a truly empty resource look the same to this caller.
            done(a.status >= 200 && a.status < 300 ? a.body : QByteArray());
        },
        -1, idleTimeoutMs, std::move(judge));
}

void fetchUrlAnswer(const QString &url, QObject *context, std::function<void(FetchAnswer)> done,
                    qint64 maxBytes, int idleTimeoutMs, FetchRedirectJudge judge)
{
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    // Only web addresses: a page must not be able to make us read local files.
    if (!target.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        target.host().isEmpty()) {
        // Tied to the context, so the call is dropped if that is destroyed first; without one, the
        // application object stands in.
        QTimer::singleShot(0, context ? context : QCoreApplication::instance(),
                           [done = std::move(done)] { done({0, {}, false, "BadURL"}); });
        return;
    }
    new FetchJob(target.toEncoded(), context, std::move(done), idleTimeoutMs, maxBytes, std::move(judge));
}

void abortAllFetches()
{
    // A copy, because finish() erases from the set and `done` may start new fetches, either of
    // which would upset the loop. Fetches started that way are not stopped.
    const std::unordered_set<FetchJob *> jobs = runningJobs();
    for (FetchJob *job : jobs)
        job->finish({});
}

int runningFetches()
{
    return int(runningJobs().size());
}

} // namespace http
