#include "crawl/pagework/pagework.h"

#include "catalogue/files.h"
#include "crawl/pagework/admission.h"
#include "http/fetchurltext.h"
#include "pages/cssscan.h"
#include "pages/localnaming.h"
#include "pages/rewrite.h"
#include "pages/urlforms.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace crawl {

using namespace pages;

static_assert(int(ChannelPages) == int(ListPages) && int(ChannelImages) == int(ListImages)
                  && int(ChannelOthers) == int(ListOthers) && channelCount == targetListCount,
              "the crawl's lists are the page reader's target lists");

QueueHolds::QueueHolds(const CrawlContext &ctx, const SiteBasis *site)
    : m_ctx(ctx), m_site(site ? *site : ctx)
{
}

bool QueueHolds::holds(int channel, const QString &form) const
{
    // A URL is one entry across the queues: a page link may name a picture's entry.
    // Read under the lists' lock: the rewrite may run on another thread than the crawl.
    for (int i = 0; i < channelCount; ++i) {
        const int list = (channel + i) % channelCount;
        const auto st = m_ctx.queues[list]->lockedRecordStateOf(form);
        if (!st)
            continue;
        switch (*st) {
        case frontier::State::Excluded:
            return false;
        case frontier::State::Failed:
            // A file is saved as it comes, error page and all; a page's error page is
            // written after its row has failed, and a page of the site that got no answer
            // is Resume's to bring.
            return list == ChannelPages || QFileInfo::exists(getLocalPath(m_site, form));
        default:
            return true;
        }
    }
    return false;
}

bool QueueHolds::hasStartPage() const
{
    return m_ctx.queues[ChannelPages]->lockedCount() > 0;
}

namespace {

// A host that only serves what pages load is fetched with the scheme its references name:
// an https CDN in front of an http site is asked over TLS. The site's own hosts keep the
// scheme the start URL and redirects gave them.
void noteRequisiteScheme(CrawlContext &ctx, const QString &absoluteUrl)
{
    if (!absoluteUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        || isSiteHost(ctx, absoluteUrl) || ctx.hostScheme.contains(schemeHostKey(absoluteUrl)))
        return;
    rememberHostScheme(ctx, absoluteUrl, QStringLiteral("https"));
}

// Hands the followed target of one reference to the queue of its kind.
void queueReference(CrawlContext &ctx, const QString &link, const QString &baseUrl,
                    RefRole role, const QString &from)
{
    const ResolvedLink r = resolveLinkTarget(
        ctx, link, baseUrl, role == RefRole::Page ? LinkReach::Site : LinkReach::Requisite);
    if (r.kind != ResolvedLink::Followed)
        return;
    if (r.offsite)
        noteRequisiteScheme(ctx, r.absolute);
    ctx.linkingPage = from;
    const auto done = qScopeGuard([&ctx] { ctx.linkingPage.clear(); });
    switch (channelForReference(role, r.url)) {
    case ListPages:
        addOrUpdatePage(ctx, r.url, 0, false, QString());
        break;
    case ListImages:
        addOrUpdateImage(ctx, r.url, 0, false, QString());
        break;
    default:
        addOrUpdateRequisite(ctx, r.url);
        break;
    }
}

void writeWorkFile(const QByteArray &cut)
{
    // Left behind after the scan; only ever rewritten, so a failure here changes nothing
    // about the links found (the scan works on the text in memory). The folder is made
    // only when the file cannot be opened: one open per page in the usual case.
    QFile f(workFilePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        catalogue::makeDirs(catalogue::appDataFolder());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
    }
    f.write(cut);
    f.write("\r\n", 2);
}

} // namespace

QString pageUrlOf(const CrawlContext &ctx, int channel)
{
    return pageUrlOf(ctx, ctx.channels[channel].channelUrl);
}

QString pageUrlOf(const CrawlContext &ctx, const QString &channelUrl)
{
    if (channelUrl.isEmpty() || channelUrl == QLatin1String("/"))
        return withoutScheme(ctx.txtUrl);
    return channelUrl;
}

QString workFilePath()
{
    return catalogue::appDataFolder() + QStringLiteral("/temp.txt");
}

namespace {

// How far the admission of a scanned page's references has come: the next reference and
// URL within it, then the next style text.
struct AdmitCursor {
    qsizetype ref = 0;
    int url = 0;
    qsizetype style = 0;
};

// References admitted in one pass of the crawl's loop: a page of 20,000 links is admitted
// over a dozen passes, so transfers and the window are served in between.
constexpr int admitSlice = 1500;
// ... or as many as 10 ms allow, on a busy machine.
constexpr qint64 admitSliceMs = 10;

// Admits up to `budget` of the page's references from `at` on (a style text counts as one),
// within admitSliceMs when `timed`; true once all are admitted or the crawl has stopped.
bool admitReferences(CrawlContext &ctx, const PageScan &scan, const QString &pageUrl,
                     AdmitCursor &at, int budget, bool timed)
{
    QElapsedTimer clock;
    clock.start();
    // The clock is read every 64 references: reading it costs more than admitting some.
    const auto spent = [&clock, timed](int left) {
        return left <= 0 || (timed && (left & 63) == 0 && clock.elapsed() >= admitSliceMs);
    };
    for (; at.ref < scan.html.refs.size(); ++at.ref, at.url = 0) {
        const HtmlRef &ref = scan.html.refs.at(at.ref);
        if (ref.role == RefRole::Base || ref.role == RefRole::Stylesheet)
            continue; // the base moves links; sheets are fetched and written into the page
        for (; at.url < ref.urls.size(); ++at.url) {
            if (!ctx.state.isDownloading)
                return true;
            if (spent(budget--))
                return false;
            queueReference(ctx, QString::fromLatin1(ref.urlAt(at.url)), scan.baseUrl, ref.role,
                           pageUrl);
        }
    }
    if (at.style == 0) {
        for (const QString &sheet : scan.sheetUrls)
            noteRequisiteScheme(ctx, sheet);
    }
    // Pictures, fonts and imported sheets named by the page's own style rules.
    for (; at.style < scan.html.styles.size(); ++at.style) {
        if (spent(budget--))
            return false;
        queueCssReferences(ctx, scan.html.styles.at(at.style).text, scan.baseUrl);
    }
    return true;
}


} // namespace

PageScan extractLinksFromText(CrawlContext &ctx, const QByteArray &page,
                              const QString &pageUrl)
{
    PageScan scan = scanPageReferences(ctx, page, pageUrl);
    if (!ctx.state.isDownloading)
        return scan;
    ctx.state.pendingWorkText = page; // cut when written: only the last page's is kept
    AdmitCursor at;
    admitReferences(ctx, scan, pageUrl, at, std::numeric_limits<int>::max(), false);
    return scan;
}

void extractSavedPageLinks(CrawlContext &ctx, const QByteArray &saved,
                           const QString &pageFile, const QString &pageUrl,
                           const std::function<QString(const QString &)> &urlOfFile)
{
    if (!ctx.state.isDownloading)
        return;
    const PageScan scan = scanPageReferences(ctx, saved, pageUrl);
    const QDir pageDir = QFileInfo(pageFile).absoluteDir();
    for (const HtmlRef &ref : scan.html.refs) {
        if (ref.role == RefRole::Base || ref.role == RefRole::Stylesheet)
            continue;
        for (int i = 0; i < ref.urls.size(); ++i) {
            QString link = QString::fromLatin1(ref.urlAt(i));
            // The rewriter writes a copied link as a relative path, percent-escaped; a link
            // it left online is absolute (a scheme, or "//" or "/" first).
            const qsizetype colon = link.indexOf(QLatin1Char(':'));
            const qsizetype slash = link.indexOf(QLatin1Char('/'));
            const bool online = link.startsWith(QLatin1Char('/'))
                || (colon >= 0 && (slash < 0 || colon < slash));
            if (!online) {
                const qsizetype hash = link.indexOf(QLatin1Char('#'));
                const QString path = QUrl::fromPercentEncoding(link.left(hash < 0 ? link.size() : hash).toUtf8());
                if (path.isEmpty())
                    continue; // a place in this page
                const QString url = urlOfFile(QDir::cleanPath(pageDir.filePath(path)));
                if (url.isEmpty())
                    continue;
                link = schemePrefixFor(ctx, url) + url;
            }
            queueReference(ctx, link, scan.baseUrl, ref.role, pageUrl);
        }
    }
}

void extractLinks(CrawlContext &ctx, const QString &pageFile, int channel)
{
    if (!ctx.state.isDownloading)
        return;
    QFile f(pageFile);
    if (!f.exists()) {
        if (f.open(QIODevice::WriteOnly))
            f.write("\r\n");
        return;
    }
    if (!f.open(QIODevice::ReadOnly))
        return;
    extractLinksFromText(ctx, f.readAll(), pageUrlOf(ctx, channel));
    flushWorkFile(ctx);
}

void admitFoundReference(CrawlContext &ctx, const QString &link, const QString &baseUrl,
                         RefRole role, const QString &from)
{
    queueReference(ctx, link, baseUrl, role, from);
}

void flushWorkFile(CrawlContext &ctx)
{
    if (!ctx.state.pendingWorkText)
        return;
    writeWorkFile(cutPageText(*ctx.state.pendingWorkText));
    ctx.state.pendingWorkText.reset();
}

void queueCssReferences(CrawlContext &ctx, QByteArrayView cssText,
                        const QString &sheetUrl)
{
    for (const CssRef &ref : scanCss(cssText)) {
        const QString link = QString::fromLatin1(ref.url);
        if (ref.import) {
            queueReference(ctx, link, sheetUrl, RefRole::Resource, sheetUrl);
            continue;
        }
        const ResolvedLink r = resolveLinkTarget(ctx, link, sheetUrl, LinkReach::Requisite);
        if (r.kind == ResolvedLink::Followed)
            queueReference(ctx, link, sheetUrl, cssReferenceRole(r.url), sheetUrl);
    }
}

bool rewritePage(const CrawlContext &ctx, const QString &pageFile, int channel,
                 const QHash<QString, QByteArray> &styleTexts)
{
    QFile f(pageFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray page = f.readAll();
    f.close();
    const QByteArray out =
        rewritePageText(ctx, QueueHolds(ctx), page, pageFile, pageUrlOf(ctx, channel), styleTexts);
    return catalogue::writeFileAtomically(pageFile, out);
}

bool processSavedSheet(CrawlContext &ctx, const QString &cssFile, const QString &cssUrl)
{
    QFile f(cssFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray css = f.readAll();
    f.close();
    queueCssReferences(ctx, css, cssUrl);
    const QByteArray out = rewriteCssText(ctx, QueueHolds(ctx), css, cssUrl, cssFile);
    return out == css || catalogue::writeFileAtomically(cssFile, out);
}


namespace {

// Fetches of cached style sheets still in flight, by crawl and URL, with the requests
// waiting for them.
struct PendingFetch {
    quint64 id = 0;
    QList<std::function<void(QByteArray)>> waiters;
};

QHash<QString, PendingFetch> &pendingFetches()
{
    static QHash<QString, PendingFetch> pending;
    return pending;
}

QString pendingKey(const CrawlContext &ctx, const QString &url)
{
    return QString::number(reinterpret_cast<quintptr>(&ctx)) + QLatin1Char(' ') + url;
}

void finishPending(const QString &key, quint64 id, const QByteArray &text)
{
    auto &pending = pendingFetches();
    auto it = pending.find(key);
    if (it == pending.end() || it->id != id)
        return;
    const auto waiters = it->waiters;
    pending.erase(it);
    for (const auto &waiter : waiters)
        waiter(text);
}

// The text of a fetched style sheet; a sheet that could not be had (an error status, no
// answer, a redirect loop) is a failed entry of the run, and gives no text: the page links
// it where it is. A fetch cut short by Stop is no outcome.
QByteArray sheetTextOf(CrawlContext &ctx, const QString &url, const http::FetchAnswer &a)
{
    if (a.status >= 200 && a.status < 300)
        return a.body;
    if (ctx.state.isDownloading && (a.status != 0 || !a.failure.isEmpty())
        && addFailedRequisite(ctx, url,
                              a.status != 0 ? QString::number(a.status) : QString::fromLatin1(a.failure)))
        ++ctx.state.sheetsFailed;
    return {};
}

// The bounds of fetchUrlText, with the answer told apart.
void fetchSheet(CrawlContext &ctx, const QString &url, QObject *context,
                std::function<void(QByteArray)> ready)
{
    CrawlContext *c = &ctx;
    http::fetchUrlAnswer(url, context, [c, url, ready = std::move(ready)](const http::FetchAnswer &a) {
        ready(sheetTextOf(*c, url, a));
    }, -1, http::fetchIdleTimeoutMs, ctx.redirectJudge);
}

void fetchIntoSlot(CrawlContext &ctx, int slot, const QString &url, QObject *context,
                   std::function<void(QByteArray)> ready)
{
    static quint64 nextId = 0;
    const quint64 id = ++nextId;
    const QString key = pendingKey(ctx, url);
    PendingFetch &entry = pendingFetches()[key];
    entry.id = id;
    entry.waiters = {std::move(ready)};

    // Requests from other pages wait on this fetch; if its owner goes away before the
    // answer, they get the empty text rather than waiting for ever.
    QObject::connect(context, &QObject::destroyed, [key, id] { finishPending(key, id, {}); });
    CrawlContext *c = &ctx;
    fetchSheet(ctx, url, context, [c, slot, url, key, id](QByteArray text) {
        // Start may have emptied the cache meanwhile; the text then goes only to the
        // pages that asked for it.
        auto &s = c->state.styleCache[slot];
        if (s.url == url)
            s.text = text;
        finishPending(key, id, text);
    });
}

// The rewritten page replaces an earlier copy in a single rename, so a crash never leaves
// half a page where a whole one was. No flush to the device per page: a page lost to a
// power failure is fetched again, and a flush per page would cost more than the rest of its
// processing.
bool replacePageFile(const QString &pageFile, const QByteArray &bytes)
{
    // A page saved for the first time is written in place: there is no earlier copy to keep
    // whole, and a page that could not be written is not left half there.
    switch (catalogue::writeNewFile(pageFile, bytes)) {
    case catalogue::NewFileResult::Written:
        return true;
    case catalogue::NewFileResult::Failed:
        QFile::remove(pageFile);
        return false;
    case catalogue::NewFileResult::NotNew:
        break;
    }
    const QString temporary = pageFile + QStringLiteral(".part");
    if (catalogue::writeWholeFile(temporary, bytes)
        && std::rename(QFile::encodeName(temporary).constData(),
                       QFile::encodeName(pageFile).constData()) == 0)
        return true;
    QFile::remove(temporary);
    return false;
}

} // namespace

void styleSheetText(CrawlContext &ctx, const QString &url, QObject *context,
                    std::function<void(QByteArray)> ready)
{
    auto &cache = ctx.state.styleCache;
    for (int i = 0; i < styleCacheSlots; ++i) {
        if (cache[i].url == url) {
            auto it = pendingFetches().find(pendingKey(ctx, url));
            if (it != pendingFetches().end()) {
                QPointer<QObject> guard(context);
                it->waiters.append([guard, ready](QByteArray text) {
                    if (guard)
                        ready(text);
                });
                return;
            }
            ready(cache[i].text);
            return;
        }
        if (cache[i].url.isEmpty()) {
            cache[i].url = url;
            fetchIntoSlot(ctx, i, url, context, std::move(ready));
            return;
        }
    }
    // Every slot holds another sheet: fetched for this page only.
    fetchSheet(ctx, url, context, std::move(ready));
}

void processPage(CrawlContext &ctx, const QString &pageFile, int channel,
                 QObject *context, std::function<void(bool ok)> done)
{
    processPageFrom(ctx, pageFile, pageUrlOf(ctx, channel), context, std::move(done));
}

void processPageFrom(CrawlContext &ctx, const QString &pageFile, const QString &pageUrl,
                     QObject *context, std::function<void(bool ok)> done)
{
    if (!ctx.state.isDownloading) {
        done(true);
        return;
    }
    QByteArray page;
    {
        QFile f(pageFile);
        // Opened straight away: the usual saved page costs no separate look first.
        if (f.open(QIODevice::ReadOnly)) {
            page = f.readAll();
        } else if (!f.exists()) {
            // Nothing was saved: the page becomes an empty file and yields no links.
            page = "\r\n";
            if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size()) {
                done(false);
                return;
            }
        } else {
            done(false);
            return;
        }
    }
    processPageText(ctx, page, pageFile, pageUrl, context, std::move(done));
}

namespace {
// Fetches the page's style sheets (through the cache), admits what they name, then
// ready(page).
void fetchSheets(CrawlContext &ctx, const std::shared_ptr<ScannedPage> &scanned, QObject *context,
                 std::function<void(const ScannedPage &)> ready);
} // namespace

void scanPage(CrawlContext &ctx, const QByteArray &page, const QString &pageUrl,
              QObject *context, std::function<void(const ScannedPage &)> ready)
{
    if (!ctx.state.isDownloading) {
        ready(ScannedPage{});
        return;
    }
    auto scanned = std::make_shared<ScannedPage>();
    scanned->page = page;
    scanned->scan = scanPageReferences(ctx, page, pageUrl);
    scanned->rewrite = true;
    ctx.state.pendingWorkText = page; // cut when written: only the last page's is kept
    auto at = std::make_shared<AdmitCursor>();
    if (admitReferences(ctx, scanned->scan, pageUrl, *at, admitSlice, true)) {
        fetchSheets(ctx, scanned, context, std::move(ready));
        return;
    }
    // The rest in later passes; the page waits for them, as for its style sheets.
    CrawlContext *c = &ctx;
    auto next = std::make_shared<std::function<void()>>();
    QPointer<QObject> guard(context);
    *next = [c, scanned, pageUrl, at, guard, ready, next]() mutable {
        if (!guard) {
            *next = nullptr;
            return;
        }
        if (!admitReferences(*c, scanned->scan, pageUrl, *at, admitSlice, true)) {
            QTimer::singleShot(0, guard.data(), *next);
            return;
        }
        fetchSheets(*c, scanned, guard.data(), std::move(ready));
        *next = nullptr; // the cycle through the capture ends here
    };
    QTimer::singleShot(0, context, *next);
}

namespace {

// See ScannedPage::awaited: what the page's elements load, and what the style rules written
// into it name (its own, and its sheets'). A page's links to other pages are not among them:
// a page of the site that fails keeps its local link (its error page, or what Resume brings).
QList<LinkTarget> awaitedEntries(const CrawlContext &ctx, const ScannedPage &page)
{
    QList<LinkTarget> awaited;
    const auto note = [&](const QString &url, const QString &baseUrl, LinkUse use, bool hashed) {
        const LinkTarget t = downloadTarget(ctx, url, baseUrl, use);
        if (t.channel >= 0 && t.channel != ListPages && (hashed || !isSiteHost(ctx, t.form)))
            awaited.append(t);
    };
    const auto noteCss = [&](QByteArrayView css, const QString &baseUrl) {
        for (const CssRef &ref : scanCss(css))
            note(QString::fromLatin1(ref.url), baseUrl, ref.import ? LinkUse::Resource : LinkUse::StyleUrl, false);
    };
    for (const HtmlRef &ref : page.scan.html.refs) {
        if (ref.role == RefRole::Base || ref.role == RefRole::Page)
            continue;
        for (int i = 0; i < ref.urls.size(); ++i)
            note(QString::fromLatin1(ref.urlAt(i)), page.scan.baseUrl, linkUseOf(ref.role),
                 ref.integrityAttribute.length > 0);
    }
    for (const HtmlStyle &style : page.scan.html.styles)
        noteCss(style.text, page.scan.baseUrl);
    for (auto it = page.sheets.cbegin(); it != page.sheets.cend(); ++it)
        noteCss(it.value(), withoutScheme(it.key()));
    return awaited;
}

void fetchSheets(CrawlContext &ctx, const std::shared_ptr<ScannedPage> &scanned, QObject *context,
                 std::function<void(const ScannedPage &)> ready)
{
    QStringList sheets;
    for (const QString &url : scanned->scan.sheetUrls) {
        // Without what pages load from other hosts, a sheet there stays a link to it.
        if (!url.isEmpty() && !sheets.contains(url) && (ctx.offsiteRequisites || isSiteHost(ctx, url)))
            sheets.append(url);
    }
    auto remaining = std::make_shared<int>(int(sheets.size()));

    CrawlContext *c = &ctx;
    auto finish = [c, scanned, ready] {
        // Pictures named by the sheets are queued before the page is rewritten, so its
        // references to them can lead to their local copies.
        if (c->state.isDownloading) {
            for (auto it = scanned->sheets.cbegin(); it != scanned->sheets.cend(); ++it)
                queueCssReferences(*c, it.value(), withoutScheme(it.key()));
            scanned->awaited = awaitedEntries(*c, *scanned);
        }
        ready(*scanned);
    };
    if (sheets.isEmpty()) {
        finish();
        return;
    }
    QPointer<QObject> guard(context);
    for (const QString &url : sheets) {
        styleSheetText(ctx, url, context, [guard, scanned, remaining, url, finish](QByteArray text) {
            if (!guard)
                return;
            scanned->sheets.insert(url, text);
            if (--*remaining == 0)
                finish();
        });
    }
}

} // namespace

bool writeRewrittenPage(const CrawlContext &ctx, const ScannedPage &scanned,
                        const QString &pageFile)
{
    return writeRewrittenPage(ctx, QueueHolds(ctx), scanned, pageFile);
}

bool awaitsEntries(const CrawlContext &ctx, const ScannedPage &page)
{
    return std::any_of(page.awaited.cbegin(), page.awaited.cend(), [&ctx](const LinkTarget &t) {
        for (int i = 0; i < channelCount; ++i) {
            const int channel = (t.channel + i) % channelCount;
            const int row = ctx.queues[channel]->indexOf(t.form);
            if (row < 0)
                continue;
            // Held as a page (named by a link first), it keeps its local link whatever
            // happens (QueueHolds), and the page channel may itself be waiting for the
            // pages being written.
            const bool fetched = channel == ChannelImages ? ctx.downloadImages : ctx.downloadOthers;
            return channel != ChannelPages && fetched && ctx.queues[channel]->isWaitingAt(row);
        }
        return false;
    });
}

bool writeRewrittenPage(const SiteBasis &site, const CopyHolds &holds,
                        const ScannedPage &scanned, const QString &pageFile)
{
    if (!scanned.rewrite)
        return true;
    // What a page loads with an integrity hash is a script or a sheet, read whole to be
    // checked; a file past the bound is not read (its element keeps the hash).
    const LocalFileBytes savedBytes = [](const QString &file) -> std::optional<QByteArray> {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly) || f.size() > http::fetchMaxBytes)
            return std::nullopt;
        return f.readAll();
    };
    return replacePageFile(pageFile, rewritePageText(site, holds, scanned.page, scanned.scan, pageFile,
                                                     scanned.sheets, savedBytes));
}

void processPageText(CrawlContext &ctx, const QByteArray &page, const QString &pageFile,
                     const QString &pageUrl, QObject *context,
                     std::function<void(bool ok)> done)
{
    CrawlContext *c = &ctx;
    scanPage(ctx, page, pageUrl, context, [c, pageFile, done](const ScannedPage &scanned) {
        done(writeRewrittenPage(*c, scanned, pageFile));
    });
}

} // namespace crawl
