#pragma once
// Link extraction from a downloaded page: the page is cut so that every tag starts a line,
// each line is searched for the link attributes, and every link found is resolved against
// the page's own URL and handed to the queue of its kind.
#include "crawl/crawlstate.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace pages {

// Kind codes of the queues (as the admission rules use them).
enum LinkKind { KindPage = 1, KindImage = 2, KindOther = 3 };

// The URL of the page a channel has just fetched, scheme-less ("host/path"): the channel's
// URL, or the start URL for the start page (whose channel URL is "/").
QString pageUrlOf(const crawl::CrawlContext &ctx, int channel);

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

// One attribute value in a line: where its text stands (quotes included) and the value
// (quotes removed, "&amp;" read as "&"). `start` is -1 when the line has no such attribute.
struct AttributeValue {
    qsizetype start = -1;
    qsizetype length = 0;
    QString value;
};
// The value of the first `name`= in `line` (name compared without case). A quoted value
// runs to its closing quote; an unquoted one ends at a blank, ">" or the end of the line.
AttributeValue findAttributeValue(QByteArrayView line, const char *name);
// "&amp;" in an attribute value stands for "&".
QString decodeEntities(const QString &value);

// The link text that one cut line holds, or an empty text when it holds none. Image tags
// ("<img " with an image word) give their background= or src= value; other tags the value
// of the first of href=, src=, link=, rel=, file=, virtual= they hold.
QString linkCandidate(QByteArrayView line);

// The queue a resolved (scheme-less) link belongs to: an image extension anywhere makes
// an image; a page marker, a trailing "/" or a last path segment without "." a page;
// anything else an other file.
LinkKind classifyLink(const QString &resolvedUrl);

// The pattern of a url(...) reference in a style text: group 1 the quote, group 2 the value.
const QRegularExpression &cssUrlPattern();
// References written as url(...) in style sheet text, as they stand (quotes removed).
QStringList cssUrlReferences(const QString &css);

// Scans `page` (the bytes of the page fetched from `pageUrl`) and hands every followed
// link to its queue; also queues the images that url(...) in the page's own style blocks
// and style attributes name. The cut text is kept for the working file, which
// flushWorkFile writes. Stops when the crawl stops.
void extractLinksFromText(crawl::CrawlContext &ctx, const QByteArray &page,
                          const QString &pageUrl);

// The same for the saved page file of `channel`, with the working file written at once. A
// page file that does not exist is created empty (a single line break) and yields no
// links. Does nothing unless a crawl is running.
void extractLinks(crawl::CrawlContext &ctx, const QString &pageFile, int channel);

// Writes the cut text of the last scanned page to the working file, if it is not there yet.
void flushWorkFile(crawl::CrawlContext &ctx);

// Queues the images (and other files) that `cssText`, fetched from `sheetUrl`
// (scheme-less), names in url(...).
void queueCssReferences(crawl::CrawlContext &ctx, const QString &cssText,
                        const QString &sheetUrl);

} // namespace pages
