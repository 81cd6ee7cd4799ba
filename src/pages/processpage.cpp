#include "pages/processpage.h"

#include "catalogue/files.h"
#include "http/fetchurltext.h"
#include "pages/extract.h"
#include "pages/rewrite.h"
#include "pages/urlforms.h"

#include <QFile>
#include <QHash>
#include <QPointer>

#include <cstdio>
#include <memory>

namespace pages {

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

QString pendingKey(const crawl::CrawlContext &ctx, const QString &url)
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

void fetchIntoSlot(crawl::CrawlContext &ctx, int slot, const QString &url, QObject *context,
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
    crawl::CrawlContext *c = &ctx;
    http::fetchUrlText(url, context, [c, slot, url, key, id](QByteArray text) {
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

void styleSheetText(crawl::CrawlContext &ctx, const QString &url, QObject *context,
                    std::function<void(QByteArray)> ready)
{
    auto &cache = ctx.state.styleCache;
    for (int i = 0; i < crawl::styleCacheSlots; ++i) {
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
    http::fetchUrlText(url, context, std::move(ready));
}

void processPage(crawl::CrawlContext &ctx, const QString &pageFile, int channel,
                 QObject *context, std::function<void(bool ok)> done)
{
    processPageFrom(ctx, pageFile, pageUrlOf(ctx, channel), context, std::move(done));
}

void processPageFrom(crawl::CrawlContext &ctx, const QString &pageFile, const QString &pageUrl,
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

void scanPage(crawl::CrawlContext &ctx, const QByteArray &page, const QString &pageUrl,
              QObject *context, std::function<void(const ScannedPage &)> ready)
{
    if (!ctx.state.isDownloading) {
        ready(ScannedPage{});
        return;
    }
    auto scanned = std::make_shared<ScannedPage>();
    scanned->page = page;
    scanned->scan = extractLinksFromText(ctx, page, pageUrl);
    scanned->rewrite = true;
    QStringList sheets;
    for (const QString &url : scanned->scan.sheetUrls) {
        if (!url.isEmpty() && !sheets.contains(url))
            sheets.append(url);
    }
    auto remaining = std::make_shared<int>(int(sheets.size()));

    crawl::CrawlContext *c = &ctx;
    auto finish = [c, scanned, ready] {
        // Pictures named by the sheets are queued before the page is rewritten, so its
        // references to them can lead to their local copies.
        if (c->state.isDownloading) {
            for (auto it = scanned->sheets.cbegin(); it != scanned->sheets.cend(); ++it)
                queueCssReferences(*c, it.value(), withoutScheme(it.key()));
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

bool writeRewrittenPage(const crawl::CrawlContext &ctx, const ScannedPage &scanned,
                        const QString &pageFile)
{
    if (!scanned.rewrite)
        return true;
    return replacePageFile(
        pageFile, rewritePageText(ctx, scanned.page, scanned.scan, pageFile, scanned.sheets));
}

void processPageText(crawl::CrawlContext &ctx, const QByteArray &page, const QString &pageFile,
                     const QString &pageUrl, QObject *context,
                     std::function<void(bool ok)> done)
{
    crawl::CrawlContext *c = &ctx;
    scanPage(ctx, page, pageUrl, context, [c, pageFile, done](const ScannedPage &scanned) {
        done(writeRewrittenPage(*c, scanned, pageFile));
    });
}

} // namespace pages
