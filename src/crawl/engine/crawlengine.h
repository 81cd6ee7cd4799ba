#pragma once
// The crawl: owns the three queues, the crawl state, the per-channel state and the download
// controls (several transfers in flight per channel), and runs Start, Stop, Resume and the
// scheduler. Windows observe it through signals; the command line drives the same object.
#include "catalogue/sitecatalogue.h"
#include "catalogue/sitesettings.h"
#include "crawl/crawlstate.h"
#include "crawl/engine/crawlprogress.h"
#include "crawl/engine/hostgate.h"
#include "crawl/queue.h"
#include "crawl/resume.h"
#include "crawl/sitelock.h"
#include "crawl/validators.h"
#include "crawl/pagework/pagework.h"
#include "crawl/pagework/admission.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThreadPool>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <array>
#include <memory>
#include <vector>

namespace http {
class ChannelTransfers;
class DownloadControl;
}

namespace engine {

class RenderFeed;
struct RenderReport;

// What the crawl has done per channel since Start or Resume (for the command line's summary).
struct ChannelCounts {
    int fetched = 0; // ended with a usable response
    int failed = 0;  // HTTP error status, or no response at all
};

// What an Update found, per entry of the copy it asked for again (and the new ones).
struct UpdateCounts {
    int unchanged = 0;   // 304: the saved file kept as it is
    int updated = 0;     // 200 for a file the copy had: saved anew
    int added = 0;       // 200 for a file the copy did not have (new links, earlier failures)
    int disappeared = 0; // 404 or 410 for a file the copy had: its saved file kept
    int failed = 0;      // any other failure (a file the copy had is kept as it was)
};

// A whole number from the program's [Settings], read afresh for every crawl; `fallback` when
// it is missing or not a positive number.
qint64 limitSetting(const char *key, qint64 fallback);

// How the last Start or Resume ended (for the command line's exit status).
enum class CrawlOutcome {
    None,     // nothing started yet
    Running,  // still going
    Complete, // nothing more to fetch (some entries may have failed: see counts)
    Stopped,  // Stop: the queues are kept for Resume
    Refused,  // not started: the site is locked by another crawl, or its settings unreadable
    Failed,   // the start page (or the start URL) failed: status "Error"
    Halted,   // files could not be written (full disk, read-only folder): "Partial"
};

class CrawlEngine : public QObject {
    Q_OBJECT
public:
    explicit CrawlEngine(catalogue::SiteCatalogue *catalogue, QObject *parent = nullptr);
    ~CrawlEngine() override;

    catalogue::SiteCatalogue *catalogue() const { return m_catalogue; }
    // The crawl's data: selected site (txtUrl, txtSaveAs), settings, state, channels,
    // queues and the two check boxes.
    crawl::CrawlContext &context() { return m_ctx; }
    catalogue::SiteSettings &siteSettings() { return m_ctx.settings; }
    crawl::CrawlState &state() { return m_ctx.state; }
    crawl::ChannelState &channel(int i) { return m_ctx.channels[i]; }
    crawl::CrawlQueue *queue(int channel) const { return m_ctx.queues[channel]; }
    crawl::Queues queues() const { return m_ctx.queues; }
    // A channel's transfers, and one of them.
    http::ChannelTransfers *transfers(int channel) const { return m_controls[channel]; }
    http::DownloadControl *control(int channel, int slot = 0) const;
    // What transfer `slot` of a channel fetches (its queue entry's URL, kind, local file and
    // result). channel(i) is the latest transfer started on the channel.
    crawl::ChannelState &transfer(int channel, int slot = 0);

    // Transfers in flight per channel: `n` (1 to 16) for the next Start or Resume, or 0 for
    // the "ConnectionsPerSite" setting (4 when unset).
    void setConnectionsPerSite(int n) { m_connectionsOverride = n; }
    int connectionsPerSite() const;
    static constexpr int maxConnectionsPerSite = 16;
    QTimer &timDownloads() { return m_timDownloads; }

    // Makes catalogue row `row` the active site: fields, settings, queues (by status),
    // channel hosts. Returns false when nothing could be selected.
    bool selectSite(int row);
    // Whether Resume has something to go on with for the selected site, whose status is
    // `status`: a stopped crawl (Partial), or a complete copy some of whose files from other
    // hosts got no answer.
    bool resumable(const QString &status) const;

    void start();
    void stop();
    void resume();
    // Asks again for every entry of the copy, with the validators its files were saved with:
    // an unchanged file stays as it is (its page's links are still followed), a changed one
    // is saved anew, new links are fetched, and a file gone from the server is reported,
    // its saved copy kept. Refused (crawlRefused) when the site has no copy yet.
    void update();
    // Whether the current (or last) run is an Update, and what it found so far.
    bool isUpdateRun() const { return m_update.active; }
    const UpdateCounts &updateCounts() const { return m_update.counts; }
    // The entries of the copy that answered 404 or 410, in the order they came.
    const QStringList &disappearedUrls() const { return m_update.disappeared; }
    // Whether the selected site has a copy Update can work on.
    bool hasCopy() const;
    void skipOrRestore(int channel);
    bool isDownloading() const { return m_ctx.state.isDownloading; }

    // One scheduler pass (the timer runs it while a channel is free).
    void downloadTick();
    // Maps the URL to its local file, prepares the folders and starts transfer `slot` of
    // the channel.
    void startDownload(const QString &url, int channel, int slot = 0);
    // The end of a channel's transfer (doClosePage / doCloseImage / doCloseOther).
    void handleCompletion(int channel, const QByteArray &result, int slot = 0);
    void doClosePage(int channel, const QByteArray &result, int slot = 0) { handleCompletion(channel, result, slot); }
    void doCloseImage(int channel, const QByteArray &result, int slot = 0) { handleCompletion(channel, result, slot); }
    void doCloseOther(int channel, const QByteArray &result, int slot = 0) { handleCompletion(channel, result, slot); }

    // Opening the copy: the start page in the browser, the site folder in the file
    // manager, one queue entry's local copy.
    void browse();
    void explore();
    void view(int channel);
    // The local file View opens for the channel's selected row ("" when none is selected).
    QString viewedFile(int channel) const;

    CrawlOutcome outcome() const { return m_outcome; }
    // Why the last crawl was refused, failed or halted, in words.
    QString outcomeReason() const { return m_outcomeReason; }
    // Whether the selected site's data.dat was read whole when it was selected.
    bool settingsReadable() const { return m_settingsReadable; }

    float progressValue() const { return m_progress; }
    QString progressText() const { return m_progressText; }
    // Style sheets written into pages that could not be had count as other files that failed.
    ChannelCounts counts(int channel) const;
    // Done of known per channel, bytes, rate and time left of the current (or last) run.
    const CrawlStats &stats() const { return m_tracker.stats(); }

    // Running pages in the browser engine (the site's "render" setting): the feed of this
    // run, null when the site does not run page scripts.
    const RenderFeed *renderFeed() const { return m_render.get(); }

    // A transfer's completion frees its channel; when set (the default), the channel's next
    // waiting entry starts at once instead of at the next tick.
    void setDispatchOnCompletion(bool on) { m_dispatchOnCompletion = on; }
    bool dispatchOnCompletion() const { return m_dispatchOnCompletion; }

Q_SIGNALS:
    void crawlStarted();  // Start or Resume
    void crawlStopped();  // Stop
    void crawlFinished(); // the scheduler found nothing more to do
    // Start or Resume did not begin (another crawl holds the site, unreadable settings).
    void crawlRefused(const QString &reason);
    // The start page could not be fetched: the site's status is "Error".
    void crawlFailed(const QString &reason);
    // Files could not be written: the crawl stopped as Stop does, the site stays "Partial".
    void crawlHalted(const QString &reason);
    void progressChanged(float value, const QString &text);
    // The run's figures, a few times a second while it runs and once when it ends.
    void statsChanged(const engine::CrawlStats &stats);
    // Browse or View picked a row of a queue list (the window mirrors the selection).
    void queueRowSelected(int channel, int row);

private:
    bool beginCrawl();
    void refuseCrawl(const QString &reason);
    void failCrawl(const QString &reason, bool fromTransfer);
    // `why` ends the progress text: "Site Progress: Stopped - " + why.
    void haltCrawl(const QString &reason, const QString &why = QStringLiteral("files could not be written"));
    void endRun();
    bool startPageFailed(int channel, int slot, const QByteArray &result);
    void noAnswer(int channel, int slot, const QByteArray &result);
    int noAnswerLimit() const;
    bool savedFileRefused(int channel, int slot, const QByteArray &result);
    bool handleWriteFailure(int channel, const QString &url, const QString &path, qint64 bytes);
    int rowOf(int channel, const QString &url) const;
    void notePageNotSaved(const QString &url, const QString &path, qint64 bytes);
    QString siteName() const;
    void prepareCrawl();
    void fetchStartPage();
    void onTimer();
    void setProgress(float value, const QString &text);
    std::array<ChannelTally, crawl::channelCount> tallies() const;
    qint64 bytesSoFar() const;
    void publishStats(bool finished = false);
    bool startNext(int channel);
    void finishCompletion(int channel, int slot, quint64 generation, const QString &url,
                          bool failed);
    void releaseEntry(int channel, const QString &url);
    void releaseAllEntries();
    void releaseSite();
    void stopTransfers();
    void saveBodyAsReceived(http::DownloadControl *dl, const QString &url);
    // In the background for the periodic save; every other save waits for those first and
    // writes in place, so nothing older can land after it.
    void saveProgress(bool inBackground = false);
    void forgetEarlierCopy();
    void recordOutcome(int channel, bool failed);
    void dispatchNext(int channel);
    // Every page waiting to be written is written before this returns (Stop, the crawl's
    // end, another site).
    void writePendingPages();
    // Hands the waiting pages to the page writers and returns; their outcomes come back
    // through collectPageWrites.
    void startPageWrites();
    void collectPageWrites();
    // So many pages wait to be written that the page channel starts no more for now.
    bool pageWritesBehind() const;
    void schedulePageWrites();
    bool dispatchPending() const;
    void startStallProbe();
    void stopStallProbe();
    // The render worker's side of the crawl (rendering.cpp).
    void startRendering();
    void renderFetchedPage(const QString &pageUrl);
    bool renderingBusy() const;
    void endRendering();
    int admitRendered(const RenderReport &report);
    // Resume: the pages a stopped crawl had not run yet, run first.
    void loadUnrendered();
    void offerUnrendered();

    // Whether the host of `url` may be asked now (robots.txt, request gaps); a refused row
    // is marked. False when the entry must wait or was refused.
    bool admittedByHost(int channel, int row, const QString &url);
    // Whether a transfer of the channel may follow a redirect of `from` to `target` (absolute
    // URLs): the site's rules, its reach for the entry's kind and the known robots.txt judge
    // it as a new URL. A refused one ends as "DLERROR RedirectRefused" (redirectRefused).
    bool admitsRedirect(int channel, const QString &from, const QString &target) const;
    bool redirectRefused(int channel, int slot, const QByteArray &result);
    bool keptOldCopy(int channel, int slot, const QByteArray &result);
    void noteResponse(int channel, const QString &rowUrl, const QByteArray &result, bool failed,
                      bool storeNow);
    void restoreKeptRows();
    QString urlOfSavedFile(const QString &path);
    QString rowUrlOf(int channel, const QString &url) const;
    void gateReady();
    bool retryLater(int channel, int slot, const QByteArray &result);
    // The entry of a transfer that got no answer or a pause waits again, its host held back
    // for `waitMs` (the start page: asked for again once its host is ready).
    void askAgainAfter(int channel, int slot, const QString &url, qint64 waitMs);
    // A site host that stopped answering (`word`: the transfer's failure) is held and asked
    // again after longer and longer pauses, its entries waiting, until m_outageWaitMs have
    // passed with no answer. False when the entry's failure stands.
    bool waitOutOutage(int channel, int slot, const QByteArray &word);
    static constexpr qint64 maxRetryAfterMs = 120 * 1000; // a longer pause is cut to this
    static constexpr int maxRetries = 3;                   // tries after the first, per entry

    catalogue::SiteCatalogue *m_catalogue;
    crawl::CrawlContext m_ctx;
    HostGate m_gate;
    bool m_startPageWaiting = false; // for its host's robots.txt or request gap
    QHash<QString, int> m_retries;   // entries asked for again after a Retry-After
    QHash<QString, int> m_noAnswerStreak; // per host: transfers in a row that got no answer
    // Per site host that stopped answering, until it answers again: the pauses so far.
    struct Outage {
        int pauses = 0;
        qint64 heldMs = 0;    // their total
        qint64 heldUntil = 0; // the end of the latest, on m_outageClock
    };
    QHash<QString, Outage> m_outages;
    QHash<QString, int> m_outageTries; // per entry: asked again after an outage's pause
    qint64 m_outageWaitMs = 30000;     // how long a site host may stay silent (ServerOutageSeconds)
    QElapsedTimer m_outageClock;
    static constexpr qint64 maxOutagePauseMs = 15000;
    static constexpr int maxOutageTries = 8; // an entry that alone gets no answer fails at last
    crawl::ValidatorStore m_validators;
    catalogue::BackgroundWriter m_saveWriter;
    QElapsedTimer m_validatorsSaved;
    struct UpdateRun {
        bool active = false;
        int statusBefore = catalogue::StatusComplete;
        // Rows asked for again -> the size text of the copy they had.
        crawl::KeptRows kept;
        UpdateCounts counts;
        QStringList disappeared;
        // Local path -> the URL of the entry saved there, made at the first unchanged page.
        QHash<QString, QString> urlOfFile;
        bool urlOfFileMade = false;
        // Whether the row had a good copy when the Update began.
        bool hadCopy(int channel, const QString &rowUrl) const
        {
            const auto old = kept[size_t(channel)].constFind(rowUrl);
            return old != kept[size_t(channel)].cend() && !crawl::isErrorSize(*old);
        }
    };
    UpdateRun m_update;
    crawl::SiteLock m_lock;
    CrawlOutcome m_outcome = CrawlOutcome::None;
    QString m_outcomeReason;
    bool m_settingsReadable = true;
    int m_connectionsOverride = 0;
    // One per transfer of a channel, beside its control.
    struct Slot {
        crawl::ChannelState st;
        quint64 generation = 0;
        bool startPage = false; // the start page's transfer, not ended yet
    };
    std::array<http::ChannelTransfers *, crawl::channelCount> m_controls{};
    std::array<std::vector<Slot>, crawl::channelCount> m_slots;
    std::array<ChannelCounts, crawl::channelCount> m_counts{};
    float m_progress = 0;
    ProgressTracker m_tracker;
    QElapsedTimer m_runClock;
    qint64 m_runBytes = 0; // bodies of the transfers that ended in this run
    QString m_progressText;
    QTimer m_timDownloads;
    qint16 m_tickCount = 0;
    bool m_dispatchOnCompletion = true;
    // One zero-interval timer per channel: the next entry starts on the loop's next pass
    // without posting an event (which would wake the loop through the system each time).
    std::array<QTimer, crawl::channelCount> m_dispatchTimers;
    // Pages whose links are queued, to be rewritten and written once the pass's requests
    // are out.
    struct PageWrite {
        QString url;
        QString pageFile;
        crawl::ScannedPage scanned;
        // Stored once the page is written, so they never describe a file not yet on disk.
        QString rowUrl;
        crawl::Validators validators;
    };
    QList<PageWrite> m_pageWrites;
    bool m_writeEveryPage = false; // also the pages that wait for entries (writePendingPages)
    QTimer m_pageWriteTimer;
    // Rewriting a large page takes long (a page of 20,000 links, half a second): pages are
    // rewritten and written on a thread of their own so the crawl's loop never waits for it.
    // The URLs being written there, and the outcomes back from it.
    QStringList m_pagesWriting;
    struct PageWritten {
        PageWrite write;
        bool ok = false;
    };
    QMutex m_writtenLock;
    QList<PageWritten> m_written;
    QThreadPool m_pageWriters;
    // Folders seen during this run -> whether this run made them (they were not there).
    QHash<QString, bool> m_madeDirs;
    // Hashes of the paths fetched into folders this run made (a shared hash only costs a
    // removal that finds nothing).
    QSet<size_t> m_fetchedInNewDirs;

    // TB_STALL_LOG: a 10 ms timer's worst lateness during a crawl, written to that file.
    QString m_stallLogPath;
    QTimer m_stallTimer;
    QElapsedTimer m_stallClock;
    qint64 m_stallLast = 0;
    qint64 m_stallWorst = 0;
    qint64 m_stallTicks = 0;
    qint64 m_stallOver100 = 0;

    std::unique_ptr<RenderFeed> m_render;
    // Pages a stopped crawl had not run, waiting for their hosts' robots.txt (the worker
    // keeps to it) before they go to the worker.
    QStringList m_unrendered;
    // Entries that only a page's shown address (pushState) named: no one wrote them as
    // links, so one the server answers with an error is dropped, not a failed entry.
    QSet<QString> m_shownAddresses;
};

// An Update's findings for its end summary: the counts ("Update: N unchanged, N updated, N new,
// N disappeared, N failed"), then, when some disappeared, a heading and up to `maxListed` of
// them, one a line.
QStringList updateSummaryLines(const CrawlEngine &engine, int maxListed);
// What running the pages' scripts did, for the end summary ("Rendered 12 pages; their
// scripts loaded 7 more files."); none when the site does not run them.
QStringList renderSummaryLines(const CrawlEngine &engine);
// The render worker's arguments for the crawl's site: its hosts and its rules.
QStringList renderWorkerArguments(const crawl::CrawlContext &ctx);
// The line that gives the render worker a host's robots.txt (`host` is "host[:port]").
QByteArray renderWorkerRobotsLine(const QString &host, const QString &productToken, const QByteArray &text);

// A transfer's failure word ("Refused", "Timeout" ...) in words: "the server refused the
// connection".
QString describeFailureWord(const QByteArray &word);

// The messages of a crawl that halts (files cannot be written; the server stopped
// answering) and the reason of a start page robots.txt refuses (`rule` is the gate's
// reason: "robots.txt" or "robots.txt: WHY").
QString notWrittenMessage(const QString &site, const QString &path, const QString &problem);
QString noAnswerMessage(const QString &site, const QString &host, int requests, const QString &lastWhy);
QString robotsRefusedReason(const QString &rule);

} // namespace engine
