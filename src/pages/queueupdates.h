#pragma once
// The only way link extraction and completion handling change the queues.
#include "crawl/crawlstate.h"

#include <QString>

namespace pages {

void addOrUpdatePage(crawl::CrawlContext &ctx, QString url, double size, bool completed,
                     const QString &errorText);
void addOrUpdateImage(crawl::CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText);
void addOrUpdateOther(crawl::CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText);
void removeQueueEntry(crawl::CrawlContext &ctx, const QString &url);

} // namespace pages
