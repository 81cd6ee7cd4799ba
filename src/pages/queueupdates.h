#pragma once
// The only way link extraction and completion handling change the queues. Each update
// brings the URL to its queue's canonical form, finds the existing entry through the
// queue's index and updates it while it waits, or appends it when the rules admit it.
#include "crawl/crawlstate.h"

#include <QString>

namespace pages {

// Web pages: quotes removed, local renames undone, scheme and "//" removed, host in lower
// case (the path keeps its case). Links naming the start URL land on the first entry.
void addOrUpdatePage(crawl::CrawlContext &ctx, QString url, double size, bool completed,
                     const QString &errorText);
void addOrUpdateImage(crawl::CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText);
// Like images, but never takes "/" forms, stylesheets, scripts, feeds, URLs without an
// extension or with one of five characters or more.
void addOrUpdateOther(crawl::CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText);
// A file a page or style sheet loads (script, font, imported sheet, media ...), waiting in
// the other-files queue: only the admission rules can refuse it, whatever its type.
void addOrUpdateRequisite(crawl::CrawlContext &ctx, const QString &url);
// Removes the first entry whose text equals `url`: pages, then images, then other files.
void removeQueueEntry(crawl::CrawlContext &ctx, const QString &url);

// The canonical web-page form addOrUpdatePage stores `url` under, or an empty text when it
// would not take it (texts holding "https:" after their leading scheme, an empty text).
QString canonicalPageUrl(const crawl::CrawlContext &ctx, QString url);

} // namespace pages
