#pragma once
// Where a URL is saved under the site folder. No URL maps outside the site folder.
#include "crawl/crawlstate.h"

#include <QString>

namespace pages {

QString getLocalPath(const crawl::CrawlContext &ctx, const QString &url);
QString getFileNameFromUrl(QString &url); // normalises `url` in place
QString getLocalFileName(const QString &name);
QString getFileType(const QString &url);
int getIconIndex(const QString &url);

} // namespace pages
