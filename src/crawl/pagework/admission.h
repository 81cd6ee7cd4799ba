#pragma once
// Admission: the only way what a page names, and what a transfer ends with, changes the
// lists. Each update brings the URL to its list's canonical form, finds the existing entry
// through the list's index and updates it while it waits, or appends it when the site's
// rules admit it. A URL is one entry across the three lists.
#include "crawl/crawlstate.h"

#include <QString>

namespace crawl {

// Web pages: quotes removed, local renames undone, scheme and "//" removed, host in lower
// case (the path keeps its case). Links naming the start URL land on the first entry.
void addOrUpdatePage(CrawlContext &ctx, QString url, double size, bool completed,
                     const QString &errorText);
void addOrUpdateImage(CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText);
// Like images, but never takes "/" forms, stylesheets, scripts, feeds, URLs without an
// extension or with one of five characters or more.
void addOrUpdateOther(CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText);
// A file a page or style sheet loads (script, font, imported sheet, media ...), waiting in
// the other-files list: only the admission rules can refuse it, whatever its type.
void addOrUpdateRequisite(CrawlContext &ctx, const QString &url);
// A file a page loads that the crawl tried outside a transfer (a style sheet written into
// the page) and could not have: a failed row of the other-files list with `errorText` (as a
// transfer gives it: "404", "Timeout"), unless the lists hold the URL already or the rules
// refuse it; a redirect the rules refused ("RedirectRefused") is left out instead. Whether
// a failed row was added.
bool addFailedRequisite(CrawlContext &ctx, const QString &url, const QString &errorText);
// Removes the first entry whose text equals `url`: pages, then images, then other files.
void removeQueueEntry(CrawlContext &ctx, const QString &url);

// Whether the site's rules admit `url` (scheme-less host/path) of `kind` (1 page, 2 image,
// 3 other file). Reads ctx.settings, ctx.state.startDepth / maxDepth and the number of
// web-page entries.
bool isAllowedByRules(const CrawlContext &ctx, const QString &url, int kind);
// Whether an entry of `kind` already admitted may be redirected from `from` to `target`
// (absolute http(s) URLs), judged as a link on `from` would be (a target on the same host
// as a path): a page only within the site; a requisite within the site's hosts, or on any
// host when off-host requisites are copied; and the rules of isAllowedByRules but the page
// count, which the entry is already in.
bool admitsRedirectTarget(const CrawlContext &ctx, const QString &from, const QString &target,
                          int kind);

// What Start and Resume work out from the start URL (ctx.txtUrl, given "http://" when it
// has no scheme) before the rules are asked: the site root, the depth bounds and the start
// host's scheme.
void prepareSiteRoot(CrawlContext &ctx);

} // namespace crawl
