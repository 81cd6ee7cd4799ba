#pragma once
// What the crawl does with a page or style sheet once its transfer has ended: what it names
// is admitted to the lists, its style sheets are fetched (once per crawl, through the style
// sheet cache) and it is rewritten for offline browsing and written back. Page reading and
// rewriting are pages/'s; the lists, the files and the network are here. Style sheets are
// fetched without blocking the thread.
#include "crawl/crawlstate.h"
#include "pages/extract.h"
#include "pages/rewrite.h"
#include "pages/sitebasis.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace crawl {

// What the lists hold, as the rewrite asks it: an entry to fetch or fetched, not refused by
// a rule, found in any of the three lists. A failed file (not a page) holds only when a file
// was saved for it (the error page a server answered with); one that got no answer, or a
// style sheet that could not be had, has none, and is linked where it is. `site` (the context when not
// given) is where the copy is saved, as the caller took it.
class QueueHolds : public pages::CopyHolds {
public:
    explicit QueueHolds(const CrawlContext &ctx, const pages::SiteBasis *site = nullptr);
    bool holds(int channel, const QString &form) const override;
    bool hasStartPage() const override;

private:
    const CrawlContext &m_ctx;
    const pages::SiteBasis &m_site;
};

// The URL of the page a channel has just fetched, scheme-less ("host/path"): the channel's
// URL, or the start URL for the start page (whose channel URL is "/").
QString pageUrlOf(const CrawlContext &ctx, int channel);
// The same for a transfer whose queue URL is `channelUrl`.
QString pageUrlOf(const CrawlContext &ctx, const QString &channelUrl);

// The working file the cut page text is written to: appDataFolder + "/temp.txt".
QString workFilePath();

// Scans `page` (the bytes of the page fetched from `pageUrl`) as a browser tokenizes it and
// admits every followed reference to its list, with the references that the style texts in
// the page name. The cut text is kept for the working file, which flushWorkFile writes.
// Nothing is queued unless a crawl is running; the scan is returned all the same.
pages::PageScan extractLinksFromText(CrawlContext &ctx, const QByteArray &page,
                                     const QString &pageUrl);

// The links of a page saved by an earlier crawl, queued as extractLinksFromText queues them.
// The saved page no longer holds the URLs its copied links stood for: a reference rewritten
// to a local file is mapped back through `urlOfFile` (absolute local path -> scheme-less
// URL of the entry saved there; empty when the copy has no entry for it, and the reference
// is passed over); a reference left online is read as written. `pageFile` is where the page
// is saved, `pageUrl` the URL it was saved from (scheme-less). Nothing is queued unless a
// crawl is running.
void extractSavedPageLinks(CrawlContext &ctx, const QByteArray &saved, const QString &pageFile,
                           const QString &pageUrl,
                           const std::function<QString(const QString &)> &urlOfFile);

// The same for the saved page file of `channel`, with the working file written at once. A
// page file that does not exist is created empty (a single line break) and yields no
// links. Does nothing unless a crawl is running.
void extractLinks(CrawlContext &ctx, const QString &pageFile, int channel);

// Admits one reference found otherwise than by reading a page (what a page's scripts asked
// for or linked while it ran): `link` resolved against `baseUrl`, queued by `role` as a
// page's reference of that role is, with `from` as the page that named it.
void admitFoundReference(CrawlContext &ctx, const QString &link, const QString &baseUrl,
                         pages::RefRole role, const QString &from);

// Writes the cut text of the last scanned page to the working file, if it is not there yet.
void flushWorkFile(CrawlContext &ctx);

// Queues what `cssText`, fetched from `sheetUrl` (scheme-less), names: url(...) targets as
// pictures or other files, @import targets as other files (each imported sheet is saved and
// scanned in turn when it comes in).
void queueCssReferences(CrawlContext &ctx, QByteArrayView cssText, const QString &sheetUrl);

// Rewrites the page file of `channel` in place with the given style sheet texts. False when
// the file cannot be read or written (it is then left as it was).
bool rewritePage(const CrawlContext &ctx, const QString &pageFile, int channel,
                 const QHash<QString, QByteArray> &styleTexts);

// A style sheet saved as a file, fetched from `cssUrl` (scheme-less): what it names is
// queued, and it is rewritten in place so that its references lead to the local copies from
// its own folder. Read once. False when it cannot be read or written.
bool processSavedSheet(CrawlContext &ctx, const QString &cssFile, const QString &cssUrl);


// Gives the text of the style sheet at `url` (a full "http://..." URL) to `ready`: the
// cached text when a slot of ctx.state.styleCache holds the URL, else a fetch whose result
// fills the first free slot. The slot takes the URL before the fetch starts; a request for
// the same URL meanwhile waits for that fetch instead of reading an empty text. With every
// slot taken by other URLs the text is fetched and not kept. `ready` may run before this
// returns (cached text) and never runs once `context` is destroyed.
void styleSheetText(CrawlContext &ctx, const QString &url, QObject *context,
                    std::function<void(QByteArray)> ready);

// Extracts the links of the page saved at `pageFile` by `channel`, fetches the style
// sheets it links, queues the pictures they name, and rewrites the page in place; then
// calls done(ok), where ok is false when the page could not be read or written. Nothing is
// scanned or changed (done(true)) unless a crawl is running. `done` runs before this
// returns when no style sheet has to be fetched; it never runs once `context` is destroyed.
// `context` must not outlive `ctx`.
void processPage(CrawlContext &ctx, const QString &pageFile, int channel,
                 QObject *context, std::function<void(bool ok)> done);

// The same with the URL the page's links are resolved against given explicitly
// (scheme-less): after a followed redirect this is the URL that answered, as a browser
// would use it (host/about redirected to host/about/ makes "team.htm" host/about/team.htm).
void processPageFrom(CrawlContext &ctx, const QString &pageFile, const QString &pageUrl,
                     QObject *context, std::function<void(bool ok)> done);

// A page whose links are queued, ready to be rewritten: its bytes, its references and the
// texts of its style sheets by URL. `rewrite` is false when no crawl was running: the page
// is then left as it is.
struct ScannedPage {
    QByteArray page;
    pages::PageScan scan;
    QHash<QString, QByteArray> sheets;
    bool rewrite = false;
    // The entries whose outcome decides how the page links them, beyond "to be fetched":
    // files on other hosts (an outage there leaves them online) and files loaded with an
    // integrity hash (checked against the saved bytes).
    QList<pages::LinkTarget> awaited;
};

// Whether an entry the page awaits is still to be fetched: the page is written once they
// have all ended (or their list is not fetched).
bool awaitsEntries(const CrawlContext &ctx, const ScannedPage &page);

// The first half of processing a page whose bytes are at hand: its links are queued, the
// style sheets it links fetched and the pictures they name queued; then ready(page). The
// same timing and lifetime rules as processPage's `done`; a page of many references (over
// 1,500) is admitted over several passes of the loop, and ready runs after the last.
void scanPage(CrawlContext &ctx, const QByteArray &page, const QString &pageUrl,
              QObject *context, std::function<void(const ScannedPage &)> ready);

// The second half: the scanned page rewritten for offline browsing and written to
// `pageFile` (which need not exist yet); false when it could not be written.
bool writeRewrittenPage(const CrawlContext &ctx, const ScannedPage &page,
                        const QString &pageFile);
// The same on any thread: the site's values as the caller took them, and what the copy
// holds as `holds` tells it (QueueHolds reads the lists under their lock). The files an
// integrity hash is checked against are read from the copy.
bool writeRewrittenPage(const pages::SiteBasis &site, const pages::CopyHolds &holds,
                        const ScannedPage &page, const QString &pageFile);

// Both halves for a page whose bytes are at hand (a transfer that kept its body in memory):
// the rewritten page is written to `pageFile` (which need not exist yet) without reading
// it first.
void processPageText(CrawlContext &ctx, const QByteArray &page, const QString &pageFile,
                     const QString &pageUrl, QObject *context,
                     std::function<void(bool ok)> done);

} // namespace crawl
