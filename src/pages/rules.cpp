#include "pages/rules.h"

#include "pages/localnaming.h"
#include "pages/urlforms.h"

namespace pages {

int urlDepth(const QString &url)
{
    if (!url.contains(QLatin1Char('/')))
        return 0;
    int depth = 0;
    bool inPiece = false;
    for (const QChar c : url) {
        if (c == QLatin1Char('/')) {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++depth;
        }
    }
    return depth;
}

bool isAllowedByRules(const crawl::CrawlContext &ctx, const QString &url, int kind)
{
    const catalogue::SiteSettings &s = ctx.settings;
    const bool page = kind == 1;
    int depth = 0;
    if ((page && s.limitSubdirs) || s.noParentDirs)
        depth = urlDepth(url);
    if (page && s.noParentDirs && depth < ctx.state.startDepth)
        return false;
    if (s.skipDynamicPages && url.contains(QLatin1Char('?')))
        return false;
    if (page && s.limitSubdirs && depth > ctx.state.maxDepth)
        return false;
    if (page && s.limitPages && ctx.queues[crawl::ChannelPages]->count() >= s.maxPages)
        return false;
    if (s.ignoreUrls) {
        for (const QString &word : s.ignoreUrlList) {
            if (!word.isEmpty() && url.contains(word, Qt::CaseInsensitive))
                return false;
        }
    }
    if (s.ignoreFileTypes) {
        const QString ext = getFileType(url).toLower();
        for (const QString &type : s.ignoreTypeList) {
            if (!type.isEmpty() && ext == type)
                return false;
        }
    }
    return !containsNoCase(url, QLatin1String("mailto:"));
}

} // namespace pages
