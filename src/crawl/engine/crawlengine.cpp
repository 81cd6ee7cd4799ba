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
#include "pages/processpage.h"
#include "pages/queueupdates.h"
#include "pages/recentmemo.h"
#include "pages/rewrite.h"
#include "pages/rules.h"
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

// Certificates the user trusts besides the system's CAs (a PEM file), read afresh for every
// crawl so a changed setting applies without a restart.
void applyExtraCaSetting()
{
    http::setExtraCaCertificates(http::loadCaCertificates(
        desktop::getUserSetting(branding::productName(), desktop::kSettingsSection,
                                QStringLiteral("ExtraCaCertificates"), QString())));
}

// A whole number from the settings, the default when it is missing or not a positive number.
qint64 limitSetting(const char *key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = desktop::getUserSetting(branding::productName(), desktop::kSettingsSection,
                                                 QLatin1String(key), QString())
                             .trimmed()
                             .toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

// What a server may send before a transfer is cut off, from the settings; read for every
// crawl like the extra certificates.
http::TransferLimits limitsFromSettings()
{
    http::TransferLimits limits;
    limits.maxHeaderBytes = limitSetting("MaxHeaderKB", limits.maxHeaderBytes / 1024) * 1024;
    limits.maxRedirects = int(limitSetting("MaxRedirects", limits.maxRedirects));
    limits.lowSpeedBytesPerSecond =
        limitSetting("LowSpeedBytesPerSecond", limits.lowSpeedBytesPerSecond);
    limits.lowSpeedSeconds = int(limitSetting("LowSpeedSeconds", limits.lowSpeedSeconds));
    limits.maxPageBytesInMemory =
        limitSetting("MaxPageMB", limits.maxPageBytesInMemory / (1024 * 1024)) * 1024 * 1024;
    return limits;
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
        return &pages::addOrUpdatePage;
    case 2:
        return &pages::addOrUpdateImage;
    case 3:
        return &pages::addOrUpdateOther;
    default:
        return nullptr;
    }
}
} // namespace

CrawlEngine::CrawlEngine(catalogue::SiteCatalogue *catalogue, QObject *parent)
    : QObject(parent), m_catalogue(catalogue)
{
    for (int i = 0; i < crawl::channelCount; ++i) {
        m_controls[i] = new http::ChannelTransfers(this);
        m_slots[i].resize(1);
        connect(m_controls[i], &http::ChannelTransfers::transferEnded, this,
                [this, i](int slot, const QByteArray &result) {
                    switch (i) {
                    case crawl::ChannelPages:
                        doClosePage(i, result, slot);
                        break;
                    case crawl::ChannelImages:
                        doCloseImage(i, result, slot);
                        break;
                    default:
                        doCloseOther(i, result, slot);
                        break;
                    }
                });
    }
    // A page's body stays in memory: its completion writes the rewritten page once instead
    // of saving the fetched text and reading it back.
    m_controls[crawl::ChannelPages]->setKeepBodyInMemory(true);
    for (int i = 0; i < crawl::channelCount; ++i) {
        QTimer &t = m_dispatchTimers[i];
        t.setSingleShot(true);
        t.setInterval(0);
        connect(&t, &QTimer::timeout, this, [this, i] {
            // Stop, a tick or Resume may have dealt with the channel in between.
            if (m_ctx.state.isDownloading)
                startNext(i);
            // Once the pass's last request is out, the scanned pages are rewritten while
            // the server answers.
            if (!m_pageWrites.isEmpty() && !dispatchPending())
                writePendingPages();
            // The last transfer has ended with nothing left to start: the crawl ends now
            // rather than at the next tick.
            if (m_ctx.state.isDownloading && !dispatchPending()
                && std::none_of(m_controls.cbegin(), m_controls.cend(),
                                [](const http::ChannelTransfers *t) { return t->inFlight() > 0; }))
                downloadTick();
        });
    }
    m_pageWriteTimer.setSingleShot(true);
    m_pageWriteTimer.setInterval(0);
    connect(&m_pageWriteTimer, &QTimer::timeout, this, &CrawlEngine::writePendingPages);
    m_timDownloads.setInterval(250);
    connect(&m_timDownloads, &QTimer::timeout, this, &CrawlEngine::onTimer);
    connect(&m_gate, &HostGate::ready, this, &CrawlEngine::gateReady);
    // A link to a host whose robots.txt is known is refused as it is queued, so the page
    // holding it is rewritten to keep it online rather than to a file that never comes.
    for (int i = 0; i < crawl::channelCount; ++i) {
        crawl::CrawlQueue *q = m_ctx.queues[i];
        connect(q, &crawl::CrawlQueue::rowsAppended, this, [this, q](int first, int last) {
            if (!m_ctx.state.isDownloading || !m_gate.mayRefuse())
                return;
            for (int row = first; row <= last; ++row) {
                if (q->at(row).state != crawl::state::No)
                    continue;
                const QString fetched = pages::localTargetFor(m_ctx, q->at(row).url).normalisedUrl;
                if (m_gate.refusedByKnownRules(pages::withoutScheme(fetched)))
                    q->setState(row, crawl::state::ExcludedRobots);
            }
        });
    }
    m_ctx.txtSaveAs = catalogue::appDataFolder() + QStringLiteral("/unnamed");
    applyExtraCaSetting();

    m_stallLogPath = qEnvironmentVariable("TB_STALL_LOG");
    m_stallTimer.setTimerType(Qt::PreciseTimer);
    m_stallTimer.setInterval(10);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        const qint64 now = m_stallClock.elapsed();
        const qint64 late = now - m_stallLast - m_stallTimer.interval();
        m_stallLast = now;
        ++m_stallTicks;
        m_stallWorst = std::max(m_stallWorst, late);
        if (late > 100)
            ++m_stallOver100;
    });
    if (!m_stallLogPath.isEmpty()) {
        connect(this, &CrawlEngine::crawlStarted, this, &CrawlEngine::startStallProbe);
        connect(this, &CrawlEngine::crawlStopped, this, &CrawlEngine::stopStallProbe);
        connect(this, &CrawlEngine::crawlFinished, this, &CrawlEngine::stopStallProbe);
    }
}

// How far the event loop falls behind during a crawl: every 10 ms tick notes how late it
// came; the worst is written when the crawl ends.
void CrawlEngine::startStallProbe()
{
    m_stallWorst = m_stallTicks = m_stallOver100 = 0;
    m_stallClock.start();
    m_stallLast = 0;
    m_stallTimer.start();
}

void CrawlEngine::stopStallProbe()
{
    if (!m_stallTimer.isActive())
        return;
    m_stallTimer.stop();
    QFile f(m_stallLogPath);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        f.write(QStringLiteral("worst_lateness_ms=%1 ticks=%2 late_over_100ms=%3 crawl_ms=%4\n")
                    .arg(m_stallWorst)
                    .arg(m_stallTicks)
                    .arg(m_stallOver100)
                    .arg(m_stallClock.elapsed())
                    .toUtf8());
}

CrawlEngine::~CrawlEngine()
{
    writePendingPages();
    stopStallProbe();
    m_ctx.state.isDownloading = false;
    m_timDownloads.stop();
    for (auto *t : m_controls)
        t->Reset();
}

http::DownloadControl *CrawlEngine::control(int channel, int slot) const
{
    return m_controls[channel]->at(slot);
}

crawl::ChannelState &CrawlEngine::transfer(int channel, int slot)
{
    return m_slots[channel][size_t(slot)].st;
}

int CrawlEngine::connectionsPerSite() const
{
    const int n = m_connectionsOverride > 0
        ? m_connectionsOverride
        : int(limitSetting("ConnectionsPerSite", 4));
    return std::clamp(n, 1, maxConnectionsPerSite);
}

void CrawlEngine::onTimer()
{
    int busy = 0, capacity = 0;
    for (auto *t : m_controls) {
        busy += t->inFlight();
        capacity += t->count();
    }
    if (busy < capacity)
        downloadTick();
    else
        publishStats(); // every transfer is long: the bytes and the rate still move
}

std::array<ChannelTally, crawl::channelCount> CrawlEngine::tallies() const
{
    std::array<ChannelTally, crawl::channelCount> t{};
    for (int c = 0; c < crawl::channelCount; ++c) {
        const crawl::CrawlQueue &q = *m_ctx.queues[c];
        t[c].done = q.doneCount();
        t[c].known = q.count() - q.leftOutCount();
        t[c].failed = q.failedCount();
    }
    t[crawl::ChannelImages].counted = m_ctx.downloadImages;
    t[crawl::ChannelOthers].counted = m_ctx.downloadOthers;
    return t;
}

qint64 CrawlEngine::bytesSoFar() const
{
    qint64 bytes = m_runBytes;
    for (auto *t : m_controls)
        for (auto *dl : t->controls())
            if (dl->State() != 0)
                bytes += dl->downloadedBytes();
    return bytes;
}

void CrawlEngine::publishStats(bool finished)
{
    const qint64 now = m_runClock.isValid() ? m_runClock.elapsed() : 0;
    if (finished)
        m_tracker.finish(tallies(), bytesSoFar(), now);
    else
        m_tracker.update(tallies(), bytesSoFar(), now);
    Q_EMIT statsChanged(m_tracker.stats());
}

void CrawlEngine::setProgress(float value, const QString &text)
{
    if (value == m_progress && text == m_progressText)
        return;
    m_progress = value;
    m_progressText = text;
    Q_EMIT progressChanged(value, text);
}

// The selection and rule checks of one channel's scheduler step: every free transfer of the
// channel takes the first waiting entry no other transfer has. Returns true when the channel
// counts as busy afterwards.
bool CrawlEngine::startNext(int channel)
{
    if (channel == crawl::ChannelImages && !m_ctx.downloadImages)
        return false;
    if (channel == crawl::ChannelOthers && !m_ctx.downloadOthers)
        return false;
    http::ChannelTransfers *transfers = m_controls[channel];
    bool busy = transfers->inFlight() > 0;
    crawl::CrawlQueue &q = m_ctx.queue(channel);
    for (int slot = transfers->freeSlot(); slot >= 0; slot = transfers->freeSlot()) {
        const int row = q.firstFree();
        if (row < 0)
            break;
        const QString url = q.at(row).url;
        if (channel != crawl::ChannelPages &&
            !pages::isAllowedByRules(m_ctx, url, crawl::kindOfChannel(channel))) {
            q.setState(row, crawl::state::Excluded);
            // Keep the crawl alive: rows behind an excluded one are still waiting, and the
            // next pass gives them their turn instead of ending the crawl with work left.
            return busy || q.firstFree() >= 0;
        }
        if (!admittedByHost(channel, row, url)) {
            if (q.at(row).state == crawl::state::ExcludedRobots)
                continue; // refused: the next waiting row gets this transfer
            return true;  // its host holds it back for now; the gate dispatches again
        }
        q.setTaken(row, true);
        crawl::ChannelState &c = m_slots[channel][size_t(slot)].st;
        c.channelKind = qint16(crawl::kindOfChannel(channel));
        c.channelHost = pages::getSiteHost(url);
        c.channelUrl = url;
        startDownload(url, channel, slot);
        busy = true;
    }
    return busy;
}

void CrawlEngine::downloadTick()
{
    // 2. Periodic save, every twentieth pass.
    if (++m_tickCount >= 20) {
        m_tickCount = 0;
        saveProgress(true);
    }

    // 3. Progress over the rows the crawl fetches (skipped and excluded ones are not
    // waited for); the figure of a run never moves back when new links are found.
    publishStats();
    if (m_tracker.stats().known() > 0) {
        const float value = float(m_tracker.stats().percent);
        setProgress(value, QStringLiteral("Site Progress: ") +
                               QLocale().toString(double(value), 'f', 2) +
                               QStringLiteral("%"));
    }

    // 4.-7. Give every free channel its first waiting entry. A start page asked for again
    // later (its host's pause) keeps the crawl going.
    if (m_startPageWaiting && m_controls[crawl::ChannelPages]->freeSlot() >= 0)
        fetchStartPage(); // it found every transfer busy, or its host is ready by now
    int busy = m_startPageWaiting ? 1 : 0;
    for (int ch = 0; ch < crawl::channelCount; ++ch)
        busy += startNext(ch) ? 1 : 0;

    // 8. Nothing running and nothing to start: the crawl is over, once its last pages are
    // written.
    if (busy == 0) {
        writePendingPages();
        restoreKeptRows();
        publishStats(true);
        // Entries that got no answer are not copied yet: the copy stays Partial, and Resume
        // asks for them again.
        int unanswered = 0;
        for (const crawl::CrawlQueue *q : m_ctx.queues)
            for (const crawl::QueueEntry &e : q->entries())
                unanswered += e.state == crawl::state::Yes && crawl::isNoAnswerSize(e.size);
        if (unanswered > 0)
            setProgress(100.0f, unanswered == 1
                                    ? QStringLiteral("Site Progress: Partial - 1 entry got no answer; Resume asks for it again")
                                    : QStringLiteral("Site Progress: Partial - %1 entries got no answer; Resume asks for "
                                                     "them again")
                                          .arg(unanswered));
        else
            setProgress(100.0f, QStringLiteral("Site Progress: Complete"));
        m_ctx.state.isDownloading = false;
        m_timDownloads.stop();
        saveProgress();
        // Saved, the validators need not stay: the next crawl reads them again, and a
        // window left open should not hold a large site's worth of them.
        if (!m_validators.isDirty())
            m_validators = crawl::ValidatorStore();
        stopTransfers();
        m_catalogue->setSiteStatus(unanswered > 0 ? catalogue::StatusPartial : catalogue::StatusComplete);
        m_outcome = CrawlOutcome::Complete;
        releaseSite();
        Q_EMIT crawlFinished();
    }
}

void CrawlEngine::prepareCrawl()
{
    writePendingPages(); // pages of an earlier run belong to its settings
    m_update = UpdateRun();
    if (const auto *row = m_catalogue->selected())
        m_validators.load(catalogue::siteFolder(row->name));
    m_tickCount = 0;
    m_madeDirs.clear(); // folders may have been removed since the last run
    m_fetchedInNewDirs.clear();
    m_ctx.state.isDownloading = true;
    m_counts = {};
    m_runBytes = 0;
    m_runClock.start();
    m_tracker.begin(0);
    Q_EMIT crawlStarted();
    m_catalogue->setSiteStatus(catalogue::StatusPartial);
    applyExtraCaSetting();
    http::TransferLimits limits = limitsFromSettings();
    const int connections = connectionsPerSite();
    // The site's bandwidth is shared by every transfer of its channels.
    if (m_ctx.settings.maxKBytesPerSecond > 0)
        limits.maxRecvBytesPerSecond = qMax<qint64>(
            1, qint64(m_ctx.settings.maxKBytesPerSecond) * 1024 / (crawl::channelCount * connections));
    for (int ch = 0; ch < crawl::channelCount; ++ch) {
        m_controls[ch]->setLimits(limits);
        m_controls[ch]->setCount(connections);
        if (m_slots[ch].size() < m_controls[ch]->controls().size())
            m_slots[ch].resize(m_controls[ch]->controls().size());
    }
    // Every transfer of the crawl, and the style sheets its pages fetch, get a connection
    // of their own when the server keeps to HTTP/1.1; nothing waits inside the library.
    http::setTransferHostConnections((crawl::channelCount + 1) * connections);
    pages::prepareSiteRoot(m_ctx);
    m_startPageWaiting = false;
    m_retries.clear();
    m_noAnswerStreak.clear();
    m_ctx.linkedFrom.clear();
    m_gate.reset(!m_ctx.settings.ignoreRobots, m_ctx.settings.requestsPerSecond);
}

QString CrawlEngine::siteName() const
{
    const auto *row = m_catalogue->selected();
    return row ? row->name : QString();
}

// The checks Start and Resume share: a site whose settings were read, that no other crawl
// holds, with a start URL a crawl can use. A refused crawl changes nothing.
bool CrawlEngine::beginCrawl()
{
    m_outcome = CrawlOutcome::Running;
    m_outcomeReason.clear();
    const auto *row = m_catalogue->selected();
    if (!row) {
        refuseCrawl(QStringLiteral("You must first select a site from the list."));
        return false;
    }
    const QString name = row->name;
    const QString folder = catalogue::siteFolder(name);
    if (!m_settingsReadable) {
        refuseCrawl(QStringLiteral("The settings of the site \"%1\" could not be read from:\r\n%2\r\n\r\n"
                                   "Use Edit to correct them and save them, then start again.")
                        .arg(name, folder + QStringLiteral("/data.dat")));
        return false;
    }
    QString why;
    if (!m_lock.acquire(folder, name, &why)) {
        refuseCrawl(why);
        return false;
    }
    // A page replaced when a process was killed may have left its temporary copy.
    catalogue::removeLeftoverPartFiles(folder);
    QString url = m_ctx.txtUrl.trimmed();
    if (!url.contains(QLatin1String("://")))
        url.prepend(QStringLiteral("http://")); // as the crawl itself reads it
    if (!catalogue::checkStartUrl(url, &why)) {
        failCrawl(QStringLiteral("the start URL \"%1\" cannot be used: %2").arg(m_ctx.txtUrl, why), false);
        return false;
    }
    return true;
}

void CrawlEngine::refuseCrawl(const QString &reason)
{
    m_outcome = CrawlOutcome::Refused;
    m_outcomeReason = reason;
    catalogue::showMessage(reason);
    Q_EMIT crawlRefused(reason);
}

// The start page decides whether there is a copy at all: when it fails, the crawl ends with
// status "Error" and the reason, instead of a "Complete" copy of nothing.
void CrawlEngine::failCrawl(const QString &reason, bool fromTransfer)
{
    m_outcome = CrawlOutcome::Failed;
    m_outcomeReason = reason;
    m_ctx.state.isDownloading = false;
    m_timDownloads.stop();
    auto finish = [this, reason] {
        stopTransfers();
        restoreKeptRows();
        saveProgress();
        // A failed Update leaves the copy it had, and its status.
        m_catalogue->setSiteStatus(m_update.active ? m_update.statusBefore : catalogue::StatusError);
        setProgress(0.0f, QStringLiteral("Site Progress: Error - ") + reason);
        releaseSite();
        if (m_update.active)
            catalogue::showMessage(QStringLiteral("The site \"%1\" could not be updated: %2.\r\n\r\n"
                                                  "Its copy is kept as it was. Check that the server is "
                                                  "reachable, then update again.")
                                       .arg(siteName(), reason));
        else
            catalogue::showMessage(QStringLiteral("The site \"%1\" could not be copied: %2.\r\n\r\n"
                                                  "Check the site's URL and that its server is reachable, "
                                                  "then press Start again.")
                                       .arg(siteName(), reason));
        Q_EMIT crawlFailed(reason);
    };
    // Inside a transfer's end report the controls are left alone until it returns.
    if (fromTransfer)
        QTimer::singleShot(0, this, finish);
    else
        finish();
}

// Files that cannot be written end the crawl as Stop does: the queues are saved with the
// unwritten entries still waiting, so Resume fetches them once the disk has room.
void CrawlEngine::haltCrawl(const QString &reason, const QString &why)
{
    if (m_outcome == CrawlOutcome::Halted)
        return;
    m_outcome = CrawlOutcome::Halted;
    m_outcomeReason = reason;
    m_ctx.state.isDownloading = false;
    m_timDownloads.stop();
    QTimer::singleShot(0, this, [this, reason, why] {
        writePendingPages();
        stopTransfers();
        restoreKeptRows();
        saveProgress();
        publishStats();
        setProgress(m_progress, QStringLiteral("Site Progress: Stopped - ") + why);
        releaseSite();
        catalogue::showMessage(reason);
        Q_EMIT crawlHalted(reason);
    });
}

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

QString robotsRefusedReason(const QString &rule)
{
    return QStringLiteral("the start page is refused by the site's %1 (the site editor's \"Ignore "
                          "robots.txt\" fetches it all the same)")
        .arg(rule);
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

void CrawlEngine::start()
{
    if (!beginCrawl())
        return;
    m_ctx.state.clearStyleCache();
    prepareCrawl();
    for (auto *q : m_ctx.queues)
        q->clear();
    m_validators.clear(); // every file is fetched anew
    // The new crawl replaces the earlier copy's files one by one. The resume file stops
    // recording them as done before the first goes: a crawl killed now must not resume
    // over pages that are no longer there.
    forgetEarlierCopy();
    fetchStartPage();
}

bool CrawlEngine::hasCopy() const
{
    const auto *row = m_catalogue->selected();
    return row && row->status != QLatin1String("Pending")
        && m_ctx.queues[crawl::ChannelPages]->count() > 0;
}

void CrawlEngine::update()
{
    if (m_ctx.state.isDownloading)
        return; // the copy is being made now
    const auto *row = m_catalogue->selected();
    if (row && !hasCopy()) {
        refuseCrawl(QStringLiteral("The site \"%1\" has no copy to update yet: press Start to copy it first.")
                        .arg(row->name));
        return;
    }
    const QString statusBefore = row ? row->status : QString();
    if (!beginCrawl())
        return;
    m_ctx.state.clearStyleCache();
    prepareCrawl();
    m_update.active = true;
    m_update.statusBefore = statusBefore == QLatin1String("Partial") ? catalogue::StatusPartial
        : statusBefore == QLatin1String("Error")                     ? catalogue::StatusError
                                                                     : catalogue::StatusComplete;
    for (auto *t : m_controls)
        t->Reset();
    releaseAllEntries();
    // Every entry done before is asked for again; until its answer is in, the resume file
    // keeps recording the copy it has.
    for (int channel = 0; channel < crawl::channelCount; ++channel) {
        crawl::CrawlQueue &q = m_ctx.queue(channel);
        for (int r = 0; r < q.count(); ++r) {
            if (q.at(r).state != crawl::state::Yes)
                continue;
            m_update.kept[channel].insert(q.at(r).url, q.at(r).size);
            q.setState(r, crawl::state::No);
        }
    }
    fetchStartPage();
}

// The queue text of the entry a transfer's URL belongs to ("/" is the start page's).
QString CrawlEngine::rowUrlOf(int channel, const QString &url) const
{
    const int row = rowOf(channel, url);
    return row >= 0 ? m_ctx.queues[channel]->at(row).url : QString();
}

// Entries an Update did not get to (a channel switched off, Stop, a failure) are what the
// copy still has.
void CrawlEngine::restoreKeptRows()
{
    if (!m_update.active)
        return;
    for (int channel = 0; channel < crawl::channelCount; ++channel) {
        crawl::CrawlQueue &q = m_ctx.queue(channel);
        const auto &kept = m_update.kept[channel];
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            const int r = q.indexOf(it.key());
            if (r >= 0 && q.at(r).state == crawl::state::No && !q.at(r).taken) {
                q.setSize(r, it.value());
                q.setState(r, crawl::state::Yes);
            }
        }
    }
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
                pages::extractSavedPageLinks(m_ctx, saved.readAll(), path, pages::pageUrlOf(m_ctx, url),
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
        for (const crawl::CrawlQueue *q : m_ctx.queues)
            for (const crawl::QueueEntry &e : q->entries())
                m_update.urlOfFile.insert(pages::localTargetFor(m_ctx, e.url).path, e.url);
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

bool CrawlEngine::admittedByHost(int channel, int row, const QString &url)
{
    QString reason;
    const QString fetched = pages::localTargetFor(m_ctx, url).normalisedUrl;
    switch (m_gate.admit(pages::schemePrefixFor(m_ctx, fetched), pages::withoutScheme(fetched), &reason)) {
    case HostGate::Go:
        return true;
    case HostGate::Wait:
        return false;
    case HostGate::Refused:
        break;
    }
    if (row < 0) { // the start page
        failCrawl(robotsRefusedReason(reason), true);
        return false;
    }
    m_ctx.queue(channel).setState(row, crawl::state::ExcludedRobots);
    return false;
}

// A robots.txt came in or a host's gap ended: what waited for it may go.
void CrawlEngine::gateReady()
{
    if (!m_ctx.state.isDownloading)
        return;
    if (m_startPageWaiting) {
        fetchStartPage();
        return;
    }
    for (int channel = 0; channel < crawl::channelCount; ++channel)
        if (m_controls[channel]->freeSlot() >= 0)
            dispatchNext(channel);
}

void CrawlEngine::fetchStartPage()
{
    // Its row, when it has one, is not taken by another transfer meanwhile.
    crawl::CrawlQueue &pagesQueue = m_ctx.queue(crawl::ChannelPages);
    if (pagesQueue.count() > 0)
        pagesQueue.setTaken(0, true);
    // Every transfer is free at Start or Resume; after a wait for its host, the first free
    // one takes it (none free: the next pass tries again).
    const int index = m_controls[crawl::ChannelPages]->freeSlot();
    m_startPageWaiting = index < 0 || !admittedByHost(crawl::ChannelPages, -1, m_ctx.txtUrl);
    if (m_startPageWaiting || m_outcome == CrawlOutcome::Failed)
        return;
    Slot &slot = m_slots[crawl::ChannelPages][size_t(index)];
    slot.startPage = true;
    crawl::ChannelState &c = slot.st;
    c.channelUrl = QStringLiteral("/");
    c.channelKind = 1;
    c.channelHost = pages::getSiteHost(m_ctx.txtUrl);
    startDownload(m_ctx.txtUrl, crawl::ChannelPages, index);
}

void CrawlEngine::resume()
{
    if (!beginCrawl())
        return;
    prepareCrawl();
    m_ctx.channels[crawl::ChannelPages].channelKind = 1;
    for (auto *t : m_controls)
        t->Reset();
    releaseAllEntries();
    // What got no answer before (a server gone, a network down) is asked for again.
    for (crawl::CrawlQueue *q : m_ctx.queues)
        q->retryNoAnswerRows();
    // A crawl stopped before its start page came in has no rows to go on from; fetch the
    // start page again rather than declaring an empty copy complete. A start page still
    // waiting (not written before a kill or a full disk) is fetched from the start URL too:
    // its row holds the key it is known by, not an address to ask for.
    const crawl::CrawlQueue &pagesQueue = m_ctx.queue(crawl::ChannelPages);
    if (pagesQueue.count() == 0 || pagesQueue.at(0).state == crawl::state::No) {
        fetchStartPage();
        return;
    }
    downloadTick();
}

// The crawl is over: the site is free for another crawl, and the link answers remembered
// for its pages go.
void CrawlEngine::releaseSite()
{
    m_lock.release();
    pages::forgetRecentAnswers();
}

void CrawlEngine::stop()
{
    writePendingPages();
    m_ctx.state.isDownloading = false;
    m_timDownloads.stop();
    // The entries in flight stay waiting, for Resume to fetch again (the resume file below
    // records them so: only a transfer's end changes its entry).
    stopTransfers();
    // Style sheets being fetched for pages stop too.
    http::abortAllFetches();
    restoreKeptRows();
    saveProgress();
    publishStats();
    if (m_outcome == CrawlOutcome::Running)
        m_outcome = CrawlOutcome::Stopped;
    releaseSite();
    Q_EMIT crawlStopped();
}

// The queues go to the resume file; the working file catches up with the last page. Pages
// taken in but not yet written (being scanned, or waiting to be rewritten) are saved as
// waiting: a process killed now must not leave them recorded as done.
void CrawlEngine::saveProgress(bool inBackground)
{
    if (!inBackground)
        m_saveWriter.flush();
    if (const auto *row = m_catalogue->selected()) {
        QSet<QString> unwritten;
        const crawl::CrawlQueue &pagesQueue = m_ctx.queue(crawl::ChannelPages);
        auto note = [&](const QString &url) {
            const int r = rowOf(crawl::ChannelPages, url);
            if (r >= 0)
                unwritten.insert(pagesQueue.at(r).url);
        };
        for (const PageWrite &w : std::as_const(m_pageWrites))
            note(w.url);
        const auto &pageTransfers = m_controls[crawl::ChannelPages]->controls();
        for (size_t slot = 0; slot < pageTransfers.size(); ++slot) {
            if (pageTransfers[slot]->State() != 0)
                note(m_slots[crawl::ChannelPages][slot].st.channelUrl);
        }
        const QString folder = catalogue::siteFolder(row->name);
        catalogue::BackgroundWriter *later = inBackground ? &m_saveWriter : nullptr;
        crawl::saveResumeData(folder, m_ctx.queues, unwritten,
                              m_update.active ? &m_update.kept : nullptr, later);
        // The validators only spare an Update some transfers, and their text is the larger:
        // a periodic save writes them every half minute, every other save always.
        if (!inBackground || !m_validatorsSaved.isValid() || m_validatorsSaved.hasExpired(30000)) {
            m_validators.save(folder, later);
            m_validatorsSaved.start();
        }
    }
    pages::flushWorkFile(m_ctx);
}

// The resume file of a fresh crawl: nothing done yet. When it cannot be written, the old
// one goes, so that no earlier copy's rows outlive their files; a Resume then starts from
// the start page.
void CrawlEngine::forgetEarlierCopy()
{
    const auto *row = m_catalogue->selected();
    if (!row)
        return;
    m_saveWriter.flush();
    const QString folder = catalogue::siteFolder(row->name);
    if (!crawl::saveResumeData(folder, m_ctx.queues, {}, nullptr, nullptr))
        QFile::remove(folder + QStringLiteral("/data2.dat"));
    m_validators.save(folder);
}

void CrawlEngine::skipOrRestore(int channel)
{
    crawl::CrawlQueue &q = m_ctx.queue(channel);
    const int row = q.selectedRow();
    if (row < 0 || row >= q.count())
        return;
    q.setState(row, q.at(row).state == crawl::state::No ? crawl::state::Skipped
                                                         : crawl::state::No);
}

void CrawlEngine::startDownload(const QString &url, int channel, int slot)
{
    if (url.isEmpty())
        return;
    Slot &transfer = m_slots[channel][size_t(slot)];
    crawl::ChannelState &c = transfer.st;
    const pages::LocalTarget target = pages::localTargetFor(m_ctx, url);
    c.channelFolder = target.folder;
    c.channelFileName = target.fileName;
    // The control appends, so a file saved before is removed first. The folders are made
    // as needed, once per folder and crawl; a folder this run made holds only what this
    // run saved in it, so there the removal is needed only for a file fetched once already.
    auto made = m_madeDirs.constFind(target.dirToCreate);
    if (made == m_madeDirs.cend())
        made = m_madeDirs.insert(target.dirToCreate, catalogue::makeDirs(target.dirToCreate));
    const size_t pathKey = qHash(target.path);
    // An Update replaces a saved file only with a whole new body; it asks for one only when
    // the file changed since it was saved.
    http::ConditionalRequest conditional;
    if (m_update.active && QFileInfo::exists(target.path)) {
        conditional.keepOldCopy = true;
        const QString rowUrl = rowUrlOf(channel, c.channelUrl);
        if (m_update.hadCopy(channel, rowUrl)) {
            const crawl::Validators v = m_validators.get(channel, rowUrl);
            conditional.etag = v.etag;
            conditional.lastModified = v.lastModified;
        }
    } else if (!made.value() || m_fetchedInNewDirs.contains(pathKey)) {
        QFile::remove(target.path);
    }
    if (made.value())
        m_fetchedInNewDirs.insert(pathKey);
    c.channelResult.clear();
    ++transfer.generation;
    m_ctx.channels[channel] = c;
    // Queue texts carry no scheme; a host reached over TLS is fetched as "https://".
    const QString prefix = pages::schemePrefixFor(m_ctx, target.normalisedUrl);
    const QString fetchUrl = prefix == QLatin1String("https://")
        ? prefix + pages::withoutScheme(target.normalisedUrl)
        : target.normalisedUrl;
    control(channel, slot)->downloadFile(fetchUrl, target.path, qint16(channel), conditional);
    if (m_ctx.state.isDownloading && !m_timDownloads.isActive())
        m_timDownloads.start();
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
    const QString fetched = pages::localTargetFor(m_ctx, url).normalisedUrl;
    m_gate.holdHost(pages::withoutScheme(fetched), waitMs);
    const quint64 generation = s.generation;
    QTimer::singleShot(0, this, [this, channel, slot, generation, startPage, url] {
        Slot &held = m_slots[channel][size_t(slot)];
        if (generation != held.generation)
            return;
        control(channel, slot)->closeState();
        if (startPage) {
            held.startPage = false;
            m_startPageWaiting = true; // the gate's ready signal fetches it again
            return;
        }
        releaseEntry(channel, url); // the row waits again; its host holds it back
        if (m_ctx.state.isDownloading)
            dispatchNext(channel);
    });
    return true;
}

void CrawlEngine::handleCompletion(int channel, const QByteArray &result, int slot)
{
    if (retryLater(channel, slot, result))
        return;
    if (m_update.active && keptOldCopy(channel, slot, result))
        return;
    if (startPageFailed(channel, slot, result) || savedFileRefused(channel, slot, result))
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
            // next line of the result, in words.
            const QByteArray word = result.startsWith("DLERROR TLS\r\n")
                ? QByteArrayLiteral("TLS")
                : pieces.at(1);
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
    // 3. Outcome by kind. A page too large to hold for processing went to disk as it came;
    // its row says so.
    const bool tooLarge = channel == crawl::ChannelPages && dl->bodyTooLarge() && !httpError;
    update(m_ctx, url, bytes, true, tooLarge ? QStringLiteral("PageTooLarge") : QString());
    recordOutcome(channel, httpError);
    const QString rowUrl = rowUrlOf(channel, url);
    // A page that is scanned is written later; its validators wait for it.
    const bool scanned = kind == 1 && !httpError && !tooLarge && m_ctx.state.isDownloading
        && isHtmlResponse(result, dl->responseBody());
    noteResponse(channel, rowUrl, result, httpError, !scanned);
    m_runBytes += dl->downloadedBytes();
    // After a followed redirect the links of a page or sheet are relative to the URL that
    // answered (host/about answered as host/about/), as a browser resolves them.
    const QString answeredUrl = dl->followedRedirect() ? pages::withoutScheme(dl->currentUrl())
                                                       : pages::pageUrlOf(m_ctx, url);
    // A style sheet another sheet imports, or a page preloads, is saved as a file: what it
    // names is fetched too, and its references lead to the local copies from its folder.
    if (channel == crawl::ChannelOthers && !httpError && m_ctx.state.isDownloading
        && isCssResponse(result, url))
        pages::processSavedSheet(m_ctx, dl->getSaveFile(), answeredUrl);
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
    pages::scanPage(m_ctx, page, answeredUrl, this,
                    [this, channel, slot, generation, saveFile, url, rowUrl,
                     validators = httpError ? crawl::Validators() : validatorsOf(result)](
                        const pages::ScannedPage &scanned) {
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
    if (AddOrUpdate update = addOrUpdateFor(s.st.channelKind)) {
        const int row = rowOf(channel, url);
        if (row >= 0 && m_ctx.queue(channel).at(row).state == crawl::state::No)
            update(m_ctx, url, 0, true, QString::fromLatin1(word));
        else if (row >= 0) // already marked with the whole failure text
            m_ctx.queue(channel).setSize(row, QStringLiteral("Error ") + QString::fromLatin1(word));
    }
    recordOutcome(channel, true);
    noteResponse(channel, rowUrlOf(channel, url), result, true, true);
    const bool serverGone = crawl::isNoAnswerSize(QStringLiteral("Error ") + QString::fromLatin1(word))
        && ++m_noAnswerStreak[host] >= noAnswerLimit();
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

// Whether a freed channel still waits for its dispatch timer this pass.
bool CrawlEngine::dispatchPending() const
{
    return std::any_of(m_dispatchTimers.cbegin(), m_dispatchTimers.cend(),
                       [](const QTimer &t) { return t.isActive(); });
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
    m_pageWriteTimer.stop();
    const QList<PageWrite> writes = std::exchange(m_pageWrites, {});
    for (const PageWrite &w : writes) {
        if (pages::writeRewrittenPage(m_ctx, w.scanned, w.pageFile)) {
            m_validators.set(crawl::ChannelPages, w.rowUrl, w.validators);
            continue;
        }
        m_validators.remove(crawl::ChannelPages, w.rowUrl);
        // 4. A page that could not be processed gets one more run; then it is not saved.
        pages::addOrUpdatePage(m_ctx, w.url, 0, true, QString());
        if (!pages::writeRewrittenPage(m_ctx, w.scanned, w.pageFile))
            notePageNotSaved(w.url, w.pageFile, w.scanned.page.size());
    }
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
        pages::removeQueueEntry(m_ctx, url);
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

// The entry a transfer had is no longer in flight (it is done, failed or waits again).
void CrawlEngine::releaseEntry(int channel, const QString &url)
{
    m_ctx.queue(channel).setTaken(rowOf(channel, url), false);
}

// Every entry waits again for a transfer: Stop, Resume and the crawl's end leave none in
// flight.
void CrawlEngine::releaseAllEntries()
{
    for (crawl::CrawlQueue *q : m_ctx.queues)
        q->releaseTaken();
}

void CrawlEngine::stopTransfers()
{
    for (auto *t : m_controls)
        t->stopDownload();
    releaseAllEntries();
}

// The freed channel's next entry starts from the event loop rather than from inside the
// transfer's own end report, which is still on the stack of its socket callbacks.
void CrawlEngine::dispatchNext(int channel)
{
    m_dispatchTimers[channel].start();
}

QStringList updateSummaryLines(const CrawlEngine &engine, int maxListed)
{
    const UpdateCounts &c = engine.updateCounts();
    QStringList lines{QStringLiteral("Update: %1 unchanged, %2 updated, %3 new, %4 disappeared, %5 failed")
                          .arg(c.unchanged)
                          .arg(c.updated)
                          .arg(c.added)
                          .arg(c.disappeared)
                          .arg(c.failed)};
    const QStringList &gone = engine.disappearedUrls();
    if (!gone.isEmpty())
        lines << QStringLiteral("Disappeared from the server (the saved copies are kept):");
    for (qsizetype i = 0; i < gone.size() && i < maxListed; ++i)
        lines << QStringLiteral("  ") + gone.at(i);
    if (gone.size() > maxListed)
        lines << QStringLiteral("  ... and %1 more").arg(gone.size() - maxListed);
    return lines;
}

} // namespace engine
