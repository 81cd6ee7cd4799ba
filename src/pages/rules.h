#pragma once
// The selected site's admission rules for URLs entering a queue or about to be fetched.
#include "crawl/crawlstate.h"

#include <QString>

namespace pages {

// Whether the site's rules admit `url` (scheme-less host/path) of `kind` (1 page, 2 image,
// 3 other file). Reads ctx.settings, ctx.state.startDepth / maxDepth and the number of
// web-page entries.
bool isAllowedByRules(const crawl::CrawlContext &ctx, const QString &url, int kind);

// What Start and Resume work out from the start URL (ctx.txtUrl, given "http://" when it
// has no scheme) before the rules are asked: the site root, the depth bounds and the start
// host's scheme.
void prepareSiteRoot(crawl::CrawlContext &ctx);

// Folder depth of a URL text: the number of non-empty "/"-separated pieces, 0 when it
// holds no "/" ("www.example.com/dir/page.htm" is 3, "www.example.com/" is 1).
int urlDepth(const QString &url);

} // namespace pages
