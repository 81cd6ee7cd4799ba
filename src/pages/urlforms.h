#pragma once
// URL forms of the crawl: hosts, subdomain folders, paths after the host, the on-site test
// and link resolution. URLs are plain text; queued URLs carry no scheme.
#include "crawl/crawlstate.h"

#include <QString>

namespace pages {

QString getSiteHost(const QString &url);
QString getSubdomainFolder(const QString &url);
QString urlPathAfterHost(const QString &url);
// True when `link` contains the site's domain (derived from the start URL ctx.txtUrl).
bool containsSiteDomain(const crawl::CrawlContext &ctx, const QString &link);
// Resolves `link` (changed in place) against the URL of the page that holds it, `base`
// (filled in when empty); returns the resolved link.
QString resolveLink(const crawl::CrawlContext &ctx, QString &link, QString &base);

} // namespace pages
