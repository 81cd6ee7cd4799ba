// The engine's transfer outcomes: what a finished, failed or unanswered transfer does to
// its entry, its file and the crawl (admission of what a page names goes through
// the page work), and the page writes that follow.
#include "crawl/engine/crawlengine.h"

#include "branding.h"
#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/siteform.h"
#include "desktop/settings.h"
#include "http/channeltransfers.h"
#include "http/curlmulti.h"
#include "http/downloadcontrol.h"
#include "http/fetchurltext.h"
#include "http/responsehead.h"
#include "http/tlsconfig.h"
#include "pages/extract.h"
#include "pages/localnaming.h"
#include "crawl/pagework/pagework.h"
#include "crawl/pagework/admission.h"
#include "pages/recentmemo.h"
#include "pages/rewrite.h"
#include "pages/urlforms.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// What a response says for a later "changed since?", and the type the served copy answers with.
crawl::Validators validatorsOf(const QByteArray &result)
{
    return {http::resultField(result, "etag"), http::resultField(result, "last-modified"),
            http::resultField(result, "content-type")};
}

// Only what the server calls HTML is scanned and rewritten. A body without a type is taken
// as a page unless it holds the control bytes that mark binary data (as browsers sniff it):
// the page channel only fetches what links named as pages.
bool isHtmlResponse(const QByteArray &result, QByteArrayView body)
{
    const QByteArray type = http::contentTypeOf(result);
    if (!type.isEmpty())
        return type == "text/html" || type == "application/xhtml+xml";
    if (pages::looksLikeHtml(body))
        return true;
    for (const char c : body.first(std::min<qsizetype>(body.size(), 1024))) {
        const uchar b = uchar(c);
        if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F))
            return false;
    }
    return true;
}

bool isCssResponse(const QByteArray &result, const QString &url)
{
    const QByteArray type = http::contentTypeOf(result);
    if (type.isEmpty()) {
        const qsizetype q = url.indexOf(QLatin1Char('?'));
        return QStringView(url).left(q < 0 ? url.size() : q).endsWith(QLatin1String(".css"),
                                                                     Qt::CaseInsensitive);
    }
    return type == "text/css";
}

using AddOrUpdate = void (*)(crawl::CrawlContext &, QString, double, bool, const QString &);
AddOrUpdate addOrUpdateFor(int kind)
{
    switch (kind) {
    case 1:
        return &crawl::addOrUpdatePage;
    case 2:
        return &crawl::addOrUpdateImage;
    case 3:
        return &crawl::addOrUpdateOther;
    default:
        return nullptr;
    }
}

} // namespace

// The row of a channel's entry, whatever form of its URL the completion carries.
int CrawlEngine::rowOf(int channel, const QString &url) const
{
    const crawl::CrawlQueue &q = *m_ctx.queues[channel];
    int row = q.indexOf(url);
    if (row < 0)
        row = q.indexOf(pages::withoutScheme(url));
    // The start page is fetched as "/" and kept as the first row.
    if (row < 0 && channel == crawl::ChannelPages && url == QLatin1String("/") && q.count() > 0)
        row = 0;
    return row;
}

// A file that could not be written is never recorded as done. When the disk or the folder
// refuses (full, read-only) the crawl halts and the entry waits for Resume; when only this
// file cannot be written, it counts as failed and stays listed, so links do not queue it
// again. Returns true when the crawl halted.
bool CrawlEngine::handleWriteFailure(int channel, const QString &url, const QString &path,
                                     qint64 bytes)
{
    const QString problem = catalogue::folderWriteProblem(QFileInfo(path).path(), bytes);
    crawl::CrawlQueue &q = m_ctx.queue(channel);
    const int row = rowOf(channel, url);
    if (problem.isEmpty()) {
        if (row >= 0) {
            q.setSize(row, QStringLiteral("Error NotSaved"));
            q.setState(row, crawl::state::Yes);
        }
        return false;
    }
    if (row >= 0)
        q.setState(row, crawl::state::No);
    haltCrawl(notWrittenMessage(siteName(), path, problem));
    return true;
}

QString notWrittenMessage(const QString &site, const QString &path, const QString &problem)
{
    return QStringLiteral("The crawl of \"%1\" was stopped: the file\r\n%2\r\ncould not be written (%3).\r\n\r\n"
                          "Nothing copied so far is lost.  Free some disk space or make the folder "
                          "writable, then press Resume (or run 'tollbrook resume').")
        .arg(site, path, problem);
}

QString noAnswerMessage(const QString &site, const QString &host, int requests, const QString &lastWhy)
{
    return QStringLiteral("The crawl of \"%1\" was stopped: the server %2 gave no answer to %3 "
                          "requests in a row (the last: %4).\r\n\r\nNothing copied so far is lost. "
                          "When the server is reachable again, press Resume (or run 'tollbrook "
                          "resume'): it asks again for every entry that got no answer.")
        .arg(site, host)
        .arg(requests)
        .arg(lastWhy);
}

// A transfer's failure word ("Refused", "Timeout" ...) in words.
QString describeFailureWord(const QByteArray &word)
{
    if (word == "Timeout" || word == "TooSlow")
        return QStringLiteral("the server did not answer in time");
    if (word == "BadURL")
        return QStringLiteral("its address is not valid");
    if (word == "Refused")
        return QStringLiteral("the server refused the connection");
    if (word == "HostNotFound")
        return QStringLiteral("the host name was not found");
    if (word == "Unreachable")
        return QStringLiteral("the network could not reach the server");
    if (word == "RedirectRefused")
        return QStringLiteral("it redirects outside the site's rules");
    if (word == "Reset" || word == "Truncated" || word == "NoResponse")
        return QStringLiteral("the connection was cut before the answer was whole");
    return QStringLiteral("the connection failed (%1)").arg(QString::fromUtf8(word));
}

bool CrawlEngine::startPageFailed(int channel, int slot, const QByteArray &result)
{
    if (channel != crawl::ChannelPages || !m_slots[channel][size_t(slot)].startPage)
        return false;
    m_slots[channel][size_t(slot)].startPage = false;
    QString why;
    if (result.startsWith("DLERROR ")) {
        const qsizetype eol = result.indexOf("\r\n");
        const QByteArray word = result.mid(8, eol < 0 ? -1 : eol - 8).trimmed();
        const QByteArray next = eol < 0 ? QByteArray() : result.mid(eol + 2);
        const QByteArray nextLine = next.left(next.indexOf("\r\n")).trimmed();
        bool isStatus = false;
        word.toInt(&isStatus);
        if (isStatus)
            why = QStringLiteral("the server answered \"%1\"")
                      .arg(QString::fromLatin1(nextLine.startsWith("HTTP/") ? nextLine : word));
        else if (word == "TLS")
            why = QStringLiteral("the secure connection was refused (%1)").arg(QString::fromUtf8(nextLine));
        else
            why = describeFailureWord(word);
    } else if (!::memmem(result.constData(), size_t(result.size()), "\r\n\r\n", 4)) {
        why = QStringLiteral("the server gave no valid answer");
    }
    if (why.isEmpty())
        return false;
    control(channel, slot)->closeState();
    failCrawl(QStringLiteral("the start page %1 could not be fetched: %2").arg(m_ctx.txtUrl, why), true);
    return true;
}

// An image or file whose bytes did not all reach the disk: the transfer reports the write
// the system refused (and has removed what it wrote).
bool CrawlEngine::savedFileRefused(int channel, int slot, const QByteArray &result)
{
    if (channel == crawl::ChannelPages || !result.startsWith("DLERROR WriteError"))
        return false;
    http::DownloadControl *dl = control(channel, slot);
    const qint64 expected = qMax<qint64>(1, dl->downloadedBytes());
    const QString saved = dl->getSaveFile();
    const QString url = transfer(channel, slot).channelUrl;
    const quint64 generation = m_slots[channel][size_t(slot)].generation;
    if (handleWriteFailure(channel, url, saved, expected)) {
        dl->closeState();
        return true;
    }
    recordOutcome(channel, true);
    finishCompletion(channel, slot, generation, url, false);
    return true;
}

// The queue text of the entry a transfer's URL belongs to ("/" is the start page's).
QString CrawlEngine::rowUrlOf(int channel, const QString &url) const
{
    const int row = rowOf(channel, url);
    return row >= 0 ? m_ctx.queues[channel]->at(row).url : QString();
}

// The answer to an Update's request for a file the copy has, when it is not a new body: the
// saved file stays as it is (the transfer never touched it) and its entry keeps its size.
// Returns true when the completion is dealt with here.
bool CrawlEngine::keptOldCopy(int channel, int slot, const QByteArray &result)
{
    const int status = http::resultStatus(result);
    if (status == 200)
        return false;
    Slot &s = m_slots[channel][size_t(slot)];
    const QString url = s.st.channelUrl;
    crawl::CrawlQueue &q = m_ctx.queue(channel);
    const int row = rowOf(channel, url);
    if (row < 0)
        return false;
    if (!m_update.hadCopy(channel, q.at(row).url))
        return false;
    // A start page that brought no answer at all means the server is out of reach: the
    // Update fails, as a crawl does, and the copy stays.
    if (s.startPage && status == 0)
        return false;
    s.startPage = false;
    const QString rowUrl = q.at(row).url;
    q.setSize(row, m_update.kept[channel].value(rowUrl));
    q.setState(row, crawl::state::Yes);
    if (status == 304) {
        ++m_update.counts.unchanged;
        recordOutcome(channel, false);
        // Its links are those of the saved page: new pages an unchanged page leads to (a
        // rule relaxed since, a crawl stopped before) are found all the same.
        if (channel == crawl::ChannelPages && m_ctx.state.isDownloading) {
            const QString path = control(channel, slot)->getSaveFile();
            QFile saved(path);
            if (saved.open(QIODevice::ReadOnly))
                crawl::extractSavedPageLinks(m_ctx, saved.readAll(), path, crawl::pageUrlOf(m_ctx, url),
                                             [this](const QString &file) { return urlOfSavedFile(file); });
        }
    } else if (status == 404 || status == 410) {
        ++m_update.counts.disappeared;
        m_update.disappeared << rowUrl;
        recordOutcome(channel, true);
    } else {
        ++m_update.counts.failed;
        recordOutcome(channel, true);
    }
    finishCompletion(channel, slot, s.generation, url, false);
    return true;
}

// The URL of the entry whose file is saved at `path`, through an index of the copy's
// entries by local path, made once per Update.
QString CrawlEngine::urlOfSavedFile(const QString &path)
{
    if (!m_update.urlOfFileMade) {
        m_update.urlOfFileMade = true;
        const crawl::CrawlLists &lists = m_ctx.lists();
        lists.forEachRecord([&](frontier::Id id) {
            const QString url = lists.textOf(id);
            m_update.urlOfFile.insert(pages::localTargetFor(m_ctx, url).path, url);
        });
    }
    return m_update.urlOfFile.value(path);
}

// What a finished transfer tells about its entry: the validators of a whole new body (stored
// at once, or by the caller once the page is written), and an Update's counts.
void CrawlEngine::noteResponse(int channel, const QString &rowUrl, const QByteArray &result,
                               bool failed, bool storeNow)
{
    if (rowUrl.isEmpty())
        return;
    if (storeNow) {
        if (failed)
            m_validators.remove(channel, rowUrl);
        else
            m_validators.set(channel, rowUrl, validatorsOf(result));
    }
    if (!m_update.active)
        return;
    if (failed)
        ++m_update.counts.failed;
    else if (m_update.hadCopy(channel, rowUrl))
        ++m_update.counts.updated;
    else
        ++m_update.counts.added;
}

void CrawlEngine::recordOutcome(int channel, bool failed)
{
    if (failed)
        ++m_counts[channel].failed;
    else
        ++m_counts[channel].fetched;
}

// A host that answers 429 or 503 with Retry-After is busy, not broken: it gets its pause and
// the entry is asked for again, a few times at most, instead of failing.
bool CrawlEngine::retryLater(int channel, int slot, const QByteArray &result)
{
    if (!result.startsWith("DLERROR 429\r\n") && !result.startsWith("DLERROR 503\r\n"))
        return false;
    const qint64 waitMs = http::retryAfterMs(result, QDateTime::currentMSecsSinceEpoch(), maxRetryAfterMs);
    const Slot &s = m_slots[channel][size_t(slot)];
    const bool startPage = channel == crawl::ChannelPages && s.startPage;
    const QString url = startPage ? m_ctx.txtUrl : s.st.channelUrl;
    if (waitMs < 0 || !m_ctx.state.isDownloading || m_retries.value(url) >= maxRetries)
        return false;
    ++m_retries[url];
    askAgainAfter(channel, slot, url, waitMs);
    return true;
}

void CrawlEngine::handleCompletion(int channel, const QByteArray &result, int slot)
{
    if (retryLater(channel, slot, result))
        return;
    if (m_update.active && keptOldCopy(channel, slot, result))
        return;
    if (startPageFailed(channel, slot, result) || savedFileRefused(channel, slot, result)
        || redirectRefused(channel, slot, result))
        return;
    crawl::ChannelState &c = transfer(channel, slot);
    c.channelResult = result;
    http::DownloadControl *dl = control(channel, slot);
    // A redirect onto https moves the host it landed on to https for the rest of the crawl.
    if (dl->followedRedirect() &&
        dl->currentUrl().startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        pages::rememberHostScheme(m_ctx, dl->currentUrl(), QStringLiteral("https"));
    const quint64 generation = m_slots[channel][size_t(slot)].generation;
    const QString url = c.channelUrl;
    const int kind = c.channelKind;
    const double bytes = dl->getDownloadedBytes();
    AddOrUpdate update = addOrUpdateFor(kind);

    bool failed = false;
    bool httpError = false;
    // 1. A failure report names its reason after the first blank.
    if (result.size() > 7 && result.startsWith("DLERROR")) {
        const QList<QByteArray> pieces = result.split(' ');
        if (pieces.size() < 2 || !update) {
            failed = true;
        } else {
            // A TLS refusal reads "Error TLS" on every queue; its reason follows on the
            // next line of the result, in words. The status word ends at the line break: what
            // follows is the response's head, not part of the reason ("Error 404", never
            // "Error 404" and a line "HTTP/1.1" in a picture's row).
            QByteArray word = result.startsWith("DLERROR TLS\r\n")
                ? QByteArrayLiteral("TLS")
                : pieces.at(1);
            if (const qsizetype eol = word.indexOf("\r\n"); eol >= 0)
                word.truncate(eol);
            // An address a script only showed, which the server does not know: nobody
            // linked it, so it leaves the lists without counting as failed.
            if (word.toInt() >= 400 && m_shownAddresses.contains(url)) {
                finishCompletion(channel, slot, generation, url, true);
                return;
            }
            update(m_ctx, url, bytes, true, QString::fromLatin1(word));
            httpError = true;
        }
    }
    // 2. No blank line: no usable response.
    if (!::memmem(result.constData(), size_t(result.size()), "\r\n\r\n", 4))
        failed = true;
    if (!update) {
        finishCompletion(channel, slot, generation, url, true);
        return;
    }
    if (failed) {
        noAnswer(channel, slot, result);
        return;
    }
    m_noAnswerStreak.remove(c.channelHost); // its server answers
    m_outages.remove(c.channelHost);
    // 3. Outcome by kind. A page too large to hold for processing went to disk as it came;
    // its row says so.
    const bool tooLarge = channel == crawl::ChannelPages && dl->bodyTooLarge() && !httpError;
    update(m_ctx, url, bytes, true, tooLarge ? QStringLiteral("PageTooLarge") : QString());
    recordOutcome(channel, httpError || tooLarge);
    const QString rowUrl = rowUrlOf(channel, url);
    // A page that is scanned is written later; its validators wait for it.
    const bool scanned = kind == 1 && !httpError && !tooLarge && m_ctx.state.isDownloading
        && isHtmlResponse(result, dl->responseBody());
    noteResponse(channel, rowUrl, result, httpError, !scanned);
    m_runBytes += dl->downloadedBytes();
    // After a followed redirect the links of a page or sheet are relative to the URL that
    // answered (host/about answered as host/about/), as a browser resolves them.
    const QString answeredUrl = dl->followedRedirect() ? pages::withoutScheme(dl->currentUrl())
                                                       : crawl::pageUrlOf(m_ctx, url);
    // A style sheet another sheet imports, or a page preloads, is saved as a file: what it
    // names is fetched too, and its references lead to the local copies from its folder.
    if (channel == crawl::ChannelOthers && !httpError && m_ctx.state.isDownloading
        && isCssResponse(result, url))
        crawl::processSavedSheet(m_ctx, dl->getSaveFile(), answeredUrl);
    if (tooLarge) {
        finishCompletion(channel, slot, generation, url, false);
        return;
    }
    const bool notHtml = kind == 1 && !isHtmlResponse(result, dl->responseBody());
    if (kind != 1 || !m_ctx.state.isDownloading || notHtml) {
        // A page kept in memory is saved as it came, like every other transfer.
        if (channel == crawl::ChannelPages)
            saveBodyAsReceived(dl, url);
        finishCompletion(channel, slot, generation, url, false);
        return;
    }
    const QString saveFile = dl->getSaveFile();
    // An answer with no body stands for an empty page (a single line break), as a page file
    // that was never written does.
    QByteArray page = dl->responseBody();
    if (page.isEmpty())
        page = QByteArrayLiteral("\r\n");
    // Once the page's links are queued its channel goes on with the next page, and the page
    // is rewritten once the pass's requests have gone out (schedulePageWrites): the server
    // answers while this thread rewrites.
    if (!httpError)
        renderFetchedPage(answeredUrl);
    crawl::scanPage(m_ctx, page, answeredUrl, this,
                    [this, channel, slot, generation, saveFile, url, rowUrl,
                     validators = httpError ? crawl::Validators() : validatorsOf(result)](
                        const crawl::ScannedPage &scanned) {
                        m_pageWrites.append({url, saveFile, scanned, rowUrl, validators});
                        finishCompletion(channel, slot, generation, url, false);
                        schedulePageWrites();
                    });
}

// A transfer that brought no answer at all (refused, reset, timed out, cut short, host not
// found, refused over TLS): its row keeps the reason and counts as failed, nothing is saved
// for it (no empty page stands in), and Resume asks for it again. When a host has answered
// none of many requests in a row, its server is taken as gone: the crawl stops as Partial
// with one message instead of failing every entry left.
void CrawlEngine::noAnswer(int channel, int slot, const QByteArray &result)
{
    const Slot &s = m_slots[channel][size_t(slot)];
    const QString url = s.st.channelUrl;
    const QString host = s.st.channelHost;
    const qsizetype eol = result.indexOf("\r\n");
    const QByteArray word = result.startsWith("DLERROR ")
        ? result.mid(8, eol < 0 ? -1 : eol - 8).trimmed()
        : QByteArrayLiteral("NoResponse");
    if (waitOutOutage(channel, slot, word))
        return;
    if (AddOrUpdate update = addOrUpdateFor(s.st.channelKind)) {
        const int row = rowOf(channel, url);
        if (row >= 0 && m_ctx.queue(channel).at(row).state == crawl::state::No)
            update(m_ctx, url, 0, true, QString::fromLatin1(word));
        else if (row >= 0) // already marked with the whole failure text
            m_ctx.queue(channel).setSize(row, QStringLiteral("Error ") + QString::fromLatin1(word));
    }
    recordOutcome(channel, true);
    noteResponse(channel, rowUrlOf(channel, url), result, true, true);
    // Only the site's own server stops the crawl: a host that serves only what the pages
    // load (a CDN, an image host) leaves its rows failed and the site goes on.
    const bool serverGone = crawl::isNoAnswerSize(QStringLiteral("Error ") + QString::fromLatin1(word))
        && (++m_noAnswerStreak[host] >= noAnswerLimit() || m_outages.value(host).heldMs >= m_outageWaitMs)
        && pages::isSiteHost(m_ctx, host);
    finishCompletion(channel, slot, s.generation, url, false);
    if (serverGone && m_ctx.state.isDownloading)
        haltCrawl(noAnswerMessage(siteName(), host, m_noAnswerStreak.value(host), describeFailureWord(word)),
                  QStringLiteral("the server gave no answer"));
}

// Failures in a row after which a host is taken as gone: more than every transfer of the
// crawl can lose at once when its connections drop together.
int CrawlEngine::noAnswerLimit() const
{
    int transfers = 0;
    for (const auto *t : m_controls)
        transfers += t->count();
    return std::max(8, 2 * transfers);
}

// A scanned page is rewritten once the requests its pass started have gone out: by the
// pass's last dispatch timer, or, with no request to wait for, by its own timer.
void CrawlEngine::schedulePageWrites()
{
    if (!dispatchPending())
        m_pageWriteTimer.start();
}

void CrawlEngine::writePendingPages()
{
    m_writeEveryPage = true;
    startPageWrites();
    m_writeEveryPage = false;
    m_pageWriters.waitForDone();
    collectPageWrites();
}

void CrawlEngine::startPageWrites()
{
    m_pageWriteTimer.stop();
    QList<PageWrite> writes = std::exchange(m_pageWrites, {});
    // A page waits for the entries whose outcome decides its links (crawl::awaitsEntries);
    // each completion asks again.
    if (!m_writeEveryPage)
        writes.removeIf([this](const PageWrite &w) {
            const bool waits = crawl::awaitsEntries(m_ctx, w.scanned);
            if (waits)
                m_pageWrites.append(w);
            return waits;
        });
    // The writers see the site as it is now and read the lists under their lock; the lists
    // outlive them, as the engine waits for its writers before it goes.
    const pages::SiteBasis site = m_ctx;
    const crawl::CrawlContext *ctx = &m_ctx;
    for (const PageWrite &w : writes) {
        m_pagesWriting.append(w.url);
        m_pageWriters.start([this, site, ctx, w] {
            const bool ok = crawl::writeRewrittenPage(site, crawl::QueueHolds(*ctx, &site), w.scanned,
                                                      w.pageFile);
            bool first = false;
            {
                QMutexLocker lock(&m_writtenLock);
                first = m_written.isEmpty();
                m_written.append({w, ok});
            }
            if (first)
                QMetaObject::invokeMethod(this, &CrawlEngine::collectPageWrites,
                                          Qt::QueuedConnection);
        });
    }
}

void CrawlEngine::collectPageWrites()
{
    QList<PageWritten> done;
    {
        QMutexLocker lock(&m_writtenLock);
        done = std::exchange(m_written, {});
    }
    if (done.isEmpty())
        return;
    for (const PageWritten &d : std::as_const(done)) {
        const PageWrite &w = d.write;
        m_pagesWriting.removeOne(w.url);
        if (d.ok) {
            m_validators.set(crawl::ChannelPages, w.rowUrl, w.validators);
            continue;
        }
        m_validators.remove(crawl::ChannelPages, w.rowUrl);
        // 4. A page that could not be processed gets one more run; then it is not saved.
        crawl::addOrUpdatePage(m_ctx, w.url, 0, true, QString());
        if (!crawl::writeRewrittenPage(m_ctx, w.scanned, w.pageFile))
            notePageNotSaved(w.url, w.pageFile, w.scanned.page.size());
    }
    // The page channel may have waited for the writers to catch up.
    if (m_ctx.state.isDownloading && !pageWritesBehind())
        dispatchNext(crawl::ChannelPages);
}

bool CrawlEngine::pageWritesBehind() const
{
    // Each waiting page holds its bytes and its scan: a bound on them bounds the memory a
    // crawl of large pages takes when the writers fall behind.
    return m_pageWrites.size() + m_pagesWriting.size() >= 32;
}

void CrawlEngine::saveBodyAsReceived(http::DownloadControl *dl, const QString &url)
{
    const QByteArray body = dl->responseBody();
    if (!body.isEmpty() && !catalogue::writeWholeFile(dl->getSaveFile(), body))
        notePageNotSaved(url, dl->getSaveFile(), body.size());
}

// A page counted as fetched whose file could not be written.
void CrawlEngine::notePageNotSaved(const QString &url, const QString &path, qint64 bytes)
{
    // Either it waits for Resume (halted) or it failed; it was not fetched.
    --m_counts[crawl::ChannelPages].fetched;
    if (!handleWriteFailure(crawl::ChannelPages, url, path, bytes))
        ++m_counts[crawl::ChannelPages].failed;
}

void CrawlEngine::finishCompletion(int channel, int slot, quint64 generation,
                                   const QString &url, bool failed)
{
    // 5. No usable outcome: the entry leaves its queue.
    if (failed)
        crawl::removeQueueEntry(m_ctx, url);
    // 6. Free the transfer, unless Stop or Resume already handed it a new one while this
    // page was being processed.
    if (generation != m_slots[channel][size_t(slot)].generation)
        return;
    releaseEntry(channel, url);
    control(channel, slot)->closeState();
    if (m_dispatchOnCompletion && m_ctx.state.isDownloading) {
        dispatchNext(channel);
        // A page's links may have given work to a channel that sat idle for want of it (at
        // the start every other channel waits for the first page): it starts at once too.
        for (int other = 0; other < crawl::channelCount; ++other) {
            if (other != channel && m_controls[other]->freeSlot() >= 0)
                dispatchNext(other);
        }
    }
}

} // namespace engine
