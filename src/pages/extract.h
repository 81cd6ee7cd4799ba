#pragma once
// Link extraction from a downloaded page: the page is tokenized as a browser reads it, every
// reference found is resolved against the page's URL (or its base) and handed to the queue of
// its kind. The page cut into tag lines is still written to the working file.
#include "crawl/crawlstate.h"
#include "pages/htmlscan.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace pages {

// Kind codes of the queues (as the admission rules use them).
enum LinkKind { KindPage = 1, KindImage = 2, KindOther = 3 };

// The URL of the page a channel has just fetched, scheme-less ("host/path"): the channel's
// URL, or the start URL for the start page (whose channel URL is "/").
QString pageUrlOf(const crawl::CrawlContext &ctx, int channel);
// The same for a transfer whose queue URL is `channelUrl`.
QString pageUrlOf(const crawl::CrawlContext &ctx, const QString &channelUrl);

// The working file the cut page text is written to: appDataFolder + "/temp.txt".
QString workFilePath();

// The page text joined into one line and cut so that every "<" starts a line, with
// "<body" and "<div" taken as image tags. This is what the working file holds.
QByteArray cutPageText(const QByteArray &page);

// First place `lowerKey` (ASCII, lower case) stands in `text` from `from` on, letter case
// ignored; -1 when it does not.
qsizetype indexOfAsciiNoCase(QByteArrayView text, QByteArrayView lowerKey, qsizetype from);
// Whether `text` begins with `lowerKey` (ASCII, lower case), letter case ignored.
bool startsWithAsciiNoCase(QByteArrayView text, QByteArrayView lowerKey);

// The queue a resolved (scheme-less) link belongs to: an image extension anywhere makes
// an image; a page marker, a trailing "/" or a last path segment without "." a page;
// anything else an other file.
LinkKind classifyLink(const QString &resolvedUrl);

// A scanned page: its references and the URL relative ones resolve against (the page's
// own, or its <base href> when that names a place on the site).
struct PageScan {
    HtmlScan html;
    QString baseUrl;
    // Where each style sheet link's sheet is fetched from ("http://host/path"), one per
    // Stylesheet reference in page order; empty for a link that leads nowhere fetchable.
    QStringList sheetUrls;
};

// The queue a reference's target goes to: pages, images or other files. Page links go by
// their URL (classifyLink); what a page or sheet loads by its element: pictures to images,
// everything else to other files, never to pages.
int channelForReference(RefRole role, const QString &resolvedUrl);
// The role of a url(...) in a style text: a picture, or another file (fonts and the like).
RefRole cssReferenceRole(const QString &resolvedUrl);

// The references of `page` (fetched from `pageUrl`) and the base they resolve against;
// nothing is queued.
PageScan scanPageReferences(const crawl::CrawlContext &ctx, QByteArrayView page,
                            const QString &pageUrl);
// The same for a page already tokenized by scanHtml (which needs no crawl and may run on
// another thread).
PageScan pageReferences(const crawl::CrawlContext &ctx, HtmlScan html, const QString &pageUrl);

// Scans `page` (the bytes of the page fetched from `pageUrl`) as a browser tokenizes it and
// hands every followed reference to its queue, with the references that the style texts in
// the page name. The cut text is kept for the working file, which flushWorkFile writes.
// Nothing is queued unless a crawl is running; the scan is returned all the same.
PageScan extractLinksFromText(crawl::CrawlContext &ctx, const QByteArray &page,
                              const QString &pageUrl);

// The links of a page saved by an earlier crawl, queued as extractLinksFromText queues them.
// The saved page no longer holds the URLs its copied links stood for: a reference rewritten
// to a local file is mapped back through `urlOfFile` (absolute local path -> scheme-less
// URL of the entry saved there; empty when the copy has no entry for it, and the reference
// is passed over); a reference left online is read as written. `pageFile` is where the page
// is saved, `pageUrl` the URL it was saved from (scheme-less). Nothing is queued unless a
// crawl is running.
void extractSavedPageLinks(crawl::CrawlContext &ctx, const QByteArray &saved,
                           const QString &pageFile, const QString &pageUrl,
                           const std::function<QString(const QString &)> &urlOfFile);

// The same for the saved page file of `channel`, with the working file written at once. A
// page file that does not exist is created empty (a single line break) and yields no
// links. Does nothing unless a crawl is running.
void extractLinks(crawl::CrawlContext &ctx, const QString &pageFile, int channel);

// Writes the cut text of the last scanned page to the working file, if it is not there yet.
void flushWorkFile(crawl::CrawlContext &ctx);

// Queues what `cssText`, fetched from `sheetUrl` (scheme-less), names: url(...) targets as
// pictures or other files, @import targets as other files (each imported sheet is saved and
// scanned in turn when it comes in).
void queueCssReferences(crawl::CrawlContext &ctx, QByteArrayView cssText,
                        const QString &sheetUrl);

// Where the sheet of a style sheet link with `href` is fetched from ("http://host/path"),
// resolved against `baseUrl` (scheme-less); empty when nowhere fetchable.
QString stylesheetFetchUrl(const crawl::CrawlContext &ctx, const QString &href,
                           const QString &baseUrl);

// "https:" or "http:": what a "//host/path" reference on the page takes from the page, as
// a browser completes it.
QString pageScheme(const crawl::CrawlContext &ctx, const QString &pageUrl);

} // namespace pages
