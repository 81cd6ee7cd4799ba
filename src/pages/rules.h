#pragma once
#include "crawl/crawlstate.h"

#include <QString>

namespace pages {

// Whether the site's rules admit `url` (scheme-less host/path) of `kind` (1 page, 2 image,
// 3 other file).
bool isAllowedByRules(const crawl::CrawlContext &ctx, const QString &url, int kind);

} // namespace pages
