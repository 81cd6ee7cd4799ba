#pragma once
// A crawl context for one site, as Start leaves it: start URL, site root, depth bounds.
#include "crawl/crawlstate.h"
#include "pages/urlforms.h"

#include <QString>
#include <memory>

namespace pagetest {

inline QString siteRootOf(QString startUrl)
{
    if (!startUrl.contains(QLatin1String("http://")))
        startUrl.prepend(QLatin1String("http://"));
    startUrl.remove(QLatin1String("http://www."));
    startUrl.remove(QLatin1String("http://"));
    return startUrl;
}

inline std::unique_ptr<crawl::CrawlContext> makeContext(
    const QString &startUrl = QStringLiteral("http://www.example.com/"),
    const QString &siteFolder = QStringLiteral("/S"))
{
    auto ctx = std::make_unique<crawl::CrawlContext>();
    ctx->txtUrl = startUrl;
    ctx->txtSaveAs = siteFolder;
    ctx->siteRoot = siteRootOf(startUrl);
    ctx->state.startDepth = qint16(pages::urlDepth(ctx->siteRoot));
    ctx->state.maxDepth = ctx->state.startDepth;
    return ctx;
}

} // namespace pagetest
