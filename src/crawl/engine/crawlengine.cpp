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
#include "crawl/engine/renderfeed.h"
#include "pages/recentmemo.h"
#include "pages/rewrite.h"
#include "pages/urlforms.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Certificates the user trusts besides the system's CAs (a PEM file), read afresh for every
// crawl so a changed setting applies without a restart.
void applyExtraCaSetting()
{
    http::setExtraCaCertificates(http::loadCaCertificates(
        desktop::getUserSetting(branding::productName(), desktop::kSettingsSection,
                                QStringLiteral("ExtraCaCertificates"), QString())));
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

} // namespace

qint64 limitSetting(const char *key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = desktop::getUserSetting(branding::productName(), desktop::kSettingsSection,
                                                 QLatin1String(key), QString())
                             .trimmed()
                             .toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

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
    // A redirect leads to a new URL: the site's rules judge it before it is asked.
    for (int i = 0; i < crawl::channelCount; ++i)
        m_controls[i]->setRedirectJudge(
            [this, i](const QString &from, const QString &target) { return admitsRedirect(i, from, target); });
    m_ctx.redirectJudge = [this](const QString &from, const QString &target) {
        return admitsRedirect(crawl::ChannelOthers, from, target);
    };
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
                startPageWrites();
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
    connect(&m_pageWriteTimer, &QTimer::timeout, this, &CrawlEngine::startPageWrites);
    m_pageWriters.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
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
    m_ctx.state.sheetsFailed = 0;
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
    crawl::prepareSiteRoot(m_ctx);
    m_startPageWaiting = false;
    m_retries.clear();
    m_noAnswerStreak.clear();
    m_outages.clear();
    m_outageTries.clear();
    m_outageWaitMs = limitSetting("ServerOutageSeconds", 30) * 1000;
    m_ctx.linkedFrom.clear();
    m_gate.reset(!m_ctx.settings.ignoreRobots, m_ctx.settings.requestsPerSecond);
    startRendering();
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
    // What got no answer before (a server gone, a network down) or could not be saved (a
    // full disk, a folder in the way) is asked for again, and the pages not yet run in the
    // browser engine are run.
    for (crawl::CrawlQueue *q : m_ctx.queues)
        q->retryUncopiedRows();
    loadUnrendered();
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
    QFile::remove(folder + QStringLiteral("/render.dat")); // its pages are fetched anew
    m_validators.save(folder);
}

void CrawlEngine::stopTransfers()
{
    for (auto *t : m_controls)
        t->stopDownload();
    releaseAllEntries();
    endRendering();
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
