#pragma once
// Rewriting a saved page for offline browsing: linked style sheets are written into the
// page, and every src=, href= and background= value becomes the path, relative to the
// page's folder, of the local copy of what it names. References the crawl does not
// download keep pointing where they pointed (made absolute when they were relative).
#include "crawl/crawlstate.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace pages {

// The value of attribute `name` (without "=") in `line`: a quoted value up to its closing
// quote, an unquoted one up to a blank or ">"; empty when the line holds no such attribute.
QString getAttributeValue(const QString &name, const QString &line);

// The reference to write in place of `value`, found in the page saved at `pageFile` and
// fetched from `pageUrl` (scheme-less). A downloaded target gives the relative path from
// the page's folder to its local file ("/" separators, percent-escaped, "#fragment" kept);
// anything else the value as written, or its absolute form when it was relative.
QString toLocalLink(const crawl::CrawlContext &ctx, const QString &value,
                    const QString &pageFile, const QString &pageUrl);

// `css` with every url(...) reference, resolved against `cssUrl` (the scheme-less URL the
// style rules were written for), rewritten for a page saved at `pageFile`.
QString rewriteCssUrls(const crawl::CrawlContext &ctx, const QString &css,
                       const QString &cssUrl, const QString &pageFile);

// The URL a linked style sheet is fetched from ("http://host/path"), for each distinct
// style sheet link of `page`, in page order.
QStringList stylesheetUrls(const crawl::CrawlContext &ctx, const QByteArray &page,
                           const QString &pageUrl);

// The three rewriting passes over the page text in memory: tags cut onto lines; style
// sheet links replaced by style blocks holding `styleTexts` (by fetch URL; a missing one
// gives an empty block) and attributes cut onto lines; values replaced by toLocalLink.
QByteArray rewritePageText(const crawl::CrawlContext &ctx, const QByteArray &page,
                           const QString &pageFile, const QString &pageUrl,
                           const QHash<QString, QByteArray> &styleTexts);

// The first pass alone (every tag on a line of its own), and the two functions above for a
// page already cut by it: page processing cuts a page once for both.
QByteArray cutTagLines(const QByteArray &page);
QStringList stylesheetUrlsInCut(const crawl::CrawlContext &ctx, const QByteArray &cut,
                                const QString &pageUrl);
QByteArray rewriteCutPageText(const crawl::CrawlContext &ctx, const QByteArray &cut,
                              const QString &pageFile, const QString &pageUrl,
                              const QHash<QString, QByteArray> &styleTexts);

// Rewrites the page file of `channel` in place with the given style sheet texts. False when
// the file cannot be read or written (it is then left as it was).
bool rewritePage(const crawl::CrawlContext &ctx, const QString &pageFile, int channel,
                 const QHash<QString, QByteArray> &styleTexts);

} // namespace pages
