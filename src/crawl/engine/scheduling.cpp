// The engine's scheduling: the timer that starts transfers as the host gate and the
// connection limits allow, the next waiting entry of each list, the stall probe.
#include "crawl/engine/crawlengine.h"

#include "catalogue/files.h"
#include "crawl/pagework/admission.h"
#include "http/channeltransfers.h"
#include "http/downloadcontrol.h"
#include "pages/localnaming.h"
#include "pages/urlforms.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace engine {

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
    // The page writers are behind: no new page until they catch up (collectPageWrites
    // dispatches again). The pages they write keep the crawl from ending meanwhile.
    if (channel == crawl::ChannelPages && pageWritesBehind()) {
        if (!m_pageWrites.isEmpty())
            schedulePageWrites();
        return true;
    }
    crawl::CrawlQueue &q = m_ctx.queue(channel);
    for (int slot = transfers->freeSlot(); slot >= 0; slot = transfers->freeSlot()) {
        const int row = q.firstFree();
        if (row < 0)
            break;
        const QString url = q.at(row).url;
        if (channel != crawl::ChannelPages &&
            !crawl::isAllowedByRules(m_ctx, url, crawl::kindOfChannel(channel))) {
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
        // Pages being run in the browser engine may still find more; the line says so, as
        // the figure alone stands at 100% while only they are left.
        setProgress(value, QStringLiteral("Site Progress: ") +
                               QLocale().toString(double(value), 'f', 2) +
                               (renderingBusy() ? QStringLiteral("% - running page scripts") : QStringLiteral("%")));
    }

    // 4.-7. Give every free channel its first waiting entry. A start page asked for again
    // later (its host's pause) keeps the crawl going.
    if (m_startPageWaiting && m_controls[crawl::ChannelPages]->freeSlot() >= 0)
        fetchStartPage(); // it found every transfer busy, or its host is ready by now
    int busy = m_startPageWaiting ? 1 : 0;
    for (int ch = 0; ch < crawl::channelCount; ++ch)
        busy += startNext(ch) ? 1 : 0;
    offerUnrendered();
    // Pages still being rendered may find more to fetch.
    busy += renderingBusy() ? 1 : 0;

    // 8. Nothing running and nothing to start: the crawl is over, once its last pages are
    // written.
    if (busy == 0) {
        writePendingPages();
        restoreKeptRows();
        publishStats(true);
        // Entries of the site that got no answer are not copied yet: the copy stays Partial,
        // and Resume asks for them again. Files from other hosts (a CDN, an analytics
        // script) are not the site's content: the copy is Complete without them, and they
        // are asked for again all the same.
        const int unanswered =
            m_ctx.lists().noAnswerCount([this](const QString &text) { return pages::isSiteHost(m_ctx, text); });
        const int elsewhere = m_ctx.lists().noAnswerCount() - unanswered;
        const int notSaved = m_ctx.lists().notSavedCount();
        const auto counted = [](int n, const QString &one, const QString &many) {
            return n == 1 ? one : many.arg(n);
        };
        if (unanswered > 0)
            setProgress(100.0f, counted(unanswered,
                                        QStringLiteral("Site Progress: Partial - 1 entry got no answer; Resume asks for it again"),
                                        QStringLiteral("Site Progress: Partial - %1 entries got no answer; Resume asks for "
                                                       "them again")));
        else if (notSaved > 0)
            setProgress(100.0f, counted(notSaved,
                                        QStringLiteral("Site Progress: Partial - 1 entry could not be saved; Resume fetches it again"),
                                        QStringLiteral("Site Progress: Partial - %1 entries could not be saved; Resume "
                                                       "fetches them again")));
        else if (elsewhere > 0)
            setProgress(100.0f, counted(elsewhere,
                                        QStringLiteral("Site Progress: Complete - 1 file from another host got no answer; "
                                                       "Resume asks for it again"),
                                        QStringLiteral("Site Progress: Complete - %1 files from other hosts got no answer; "
                                                       "Resume asks for them again")));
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
        m_catalogue->setSiteStatus(unanswered + notSaved > 0 ? catalogue::StatusPartial : catalogue::StatusComplete);
        m_outcome = CrawlOutcome::Complete;
        releaseSite();
        Q_EMIT crawlFinished();
    }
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

bool CrawlEngine::admitsRedirect(int channel, const QString &from, const QString &target) const
{
    // Where the start page leads is where the user asked to go (http to https, a site that
    // moved): the site is copied from the host that answers it.
    if (channel == crawl::ChannelPages
        && std::any_of(m_slots[channel].begin(), m_slots[channel].end(), [](const Slot &s) { return s.startPage; }))
        return true;
    return crawl::admitsRedirectTarget(m_ctx, from, target, crawl::kindOfChannel(channel))
        && !m_gate.refusedByKnownRules(pages::withoutScheme(target));
}

// A transfer whose redirect the rules refused: nothing of it is saved, its entry is left
// out saying why, and the crawl goes on.
bool CrawlEngine::redirectRefused(int channel, int slot, const QByteArray &result)
{
    if (!result.startsWith("DLERROR RedirectRefused\r\n"))
        return false;
    const Slot &s = m_slots[channel][size_t(slot)];
    const QString url = s.st.channelUrl;
    crawl::CrawlQueue &q = m_ctx.queue(channel);
    const int row = rowOf(channel, url);
    if (row >= 0)
        q.setState(row, crawl::state::ExcludedRedirect);
    finishCompletion(channel, slot, s.generation, url, false);
    return true;
}

void CrawlEngine::askAgainAfter(int channel, int slot, const QString &url, qint64 waitMs)
{
    const Slot &s = m_slots[channel][size_t(slot)];
    const bool startPage = channel == crawl::ChannelPages && s.startPage;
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
}

// A restart or a reload of the site's server refuses or drops connections for a moment:
// that is waited out (1, 2, 4, 8, 15 s ...) before the server is taken as gone. What the
// server cuts or refuses meanwhile waits again rather than failing; a time-out is the
// entry's own and fails as before.
bool CrawlEngine::waitOutOutage(int channel, int slot, const QByteArray &word)
{
    static const QByteArrayList lost = {"Refused", "Reset", "NoResponse", "Truncated",
                                        "Unreachable", "HostNotFound"};
    const Slot &s = m_slots[channel][size_t(slot)];
    const QString host = s.st.channelHost;
    const QString url = s.st.channelUrl;
    if (!m_ctx.state.isDownloading || !lost.contains(word) || !pages::isSiteHost(m_ctx, host)
        || m_outageTries.value(url) >= maxOutageTries)
        return false;
    if (!m_outageClock.isValid())
        m_outageClock.start();
    Outage &o = m_outages[host];
    const qint64 now = m_outageClock.elapsed();
    qint64 wait = o.heldUntil - now;
    if (wait <= 0) {
        // The latest pause is over and the host still does not answer: a longer one.
        if (o.heldMs >= m_outageWaitMs)
            return false; // gone: noAnswer halts the crawl
        wait = std::min({qint64(1000) << std::min(o.pauses, 10), maxOutagePauseMs, m_outageWaitMs - o.heldMs});
        ++o.pauses;
        o.heldMs += wait;
        o.heldUntil = now + wait;
    }
    ++m_outageTries[url];
    ++m_noAnswerStreak[host];
    // A cut answer has marked its row already; it waits again instead.
    m_ctx.queue(channel).waitAgain(rowOf(channel, url));
    askAgainAfter(channel, slot, url, wait);
    return true;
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

// Whether a freed channel still waits for its dispatch timer this pass.
bool CrawlEngine::dispatchPending() const
{
    return std::any_of(m_dispatchTimers.cbegin(), m_dispatchTimers.cend(),
                       [](const QTimer &t) { return t.isActive(); });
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

// The freed channel's next entry starts from the event loop rather than from inside the
// transfer's own end report, which is still on the stack of its socket callbacks.
void CrawlEngine::dispatchNext(int channel)
{
    m_dispatchTimers[channel].start();
}

QString robotsRefusedReason(const QString &rule)
{
    return QStringLiteral("the start page is refused by the site's %1 (the site editor's \"Ignore "
                          "robots.txt\" fetches it all the same)")
        .arg(rule);
}

} // namespace engine
