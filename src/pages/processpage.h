#pragma once
// What happens to a web page once its transfer has ended: its links are queued, its style
// sheets are fetched (once per crawl, through the style sheet cache) and the page is
// rewritten for offline browsing. Style sheets are fetched without blocking the thread.
#include "crawl/crawlstate.h"
#include "pages/extract.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace pages {

// Gives the text of the style sheet at `url` (a full "http://..." URL) to `ready`: the
// cached text when a slot of ctx.state.styleCache holds the URL, else a fetch whose result
// fills the first free slot. The slot takes the URL before the fetch starts; a request for
// the same URL meanwhile waits for that fetch instead of reading an empty text. With every
// slot taken by other URLs the text is fetched and not kept. `ready` may run before this
// returns (cached text) and never runs once `context` is destroyed.
void styleSheetText(crawl::CrawlContext &ctx, const QString &url, QObject *context,
                    std::function<void(QByteArray)> ready);

// Extracts the links of the page saved at `pageFile` by `channel`, fetches the style
// sheets it links, queues the pictures they name, and rewrites the page in place; then
// calls done(ok), where ok is false when the page could not be read or written. Nothing is
// scanned or changed (done(true)) unless a crawl is running. `done` runs before this
// returns when no style sheet has to be fetched; it never runs once `context` is destroyed.
// `context` must not outlive `ctx`.
void processPage(crawl::CrawlContext &ctx, const QString &pageFile, int channel,
                 QObject *context, std::function<void(bool ok)> done);

// The same with the URL the page's links are resolved against given explicitly
// (scheme-less): after a followed redirect this is the URL that answered, as a browser
// would use it (host/about redirected to host/about/ makes "team.htm" host/about/team.htm).
void processPageFrom(crawl::CrawlContext &ctx, const QString &pageFile, const QString &pageUrl,
                     QObject *context, std::function<void(bool ok)> done);

// A page whose links are queued, ready to be rewritten: its bytes, its references and the
// texts of its style sheets by URL. `rewrite` is false when no crawl was running: the page
// is then left as it is.
struct ScannedPage {
    QByteArray page;
    PageScan scan;
    QHash<QString, QByteArray> sheets;
    bool rewrite = false;
};

// The first half of processing a page whose bytes are at hand: its links are queued, the
// style sheets it links fetched and the pictures they name queued; then ready(page). The
// same timing and lifetime rules as processPage's `done`.
void scanPage(crawl::CrawlContext &ctx, const QByteArray &page, const QString &pageUrl,
              QObject *context, std::function<void(const ScannedPage &)> ready);

// The second half: the scanned page rewritten for offline browsing and written to
// `pageFile` (which need not exist yet); false when it could not be written.
bool writeRewrittenPage(const crawl::CrawlContext &ctx, const ScannedPage &page,
                        const QString &pageFile);

// Both halves for a page whose bytes are at hand (a transfer that kept its body in memory):
// the rewritten page is written to `pageFile` (which need not exist yet) without reading
// it first.
void processPageText(crawl::CrawlContext &ctx, const QByteArray &page, const QString &pageFile,
                     const QString &pageUrl, QObject *context,
                     std::function<void(bool ok)> done);

} // namespace pages
