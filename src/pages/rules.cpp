/*
 * Turns the start URL into a site root and depth bounds, then judges each URL against the site's
 * settings. prepareSiteRoot has to run first, because isAllowedByRules compares page depths with
 * the startDepth and maxDepth it leaves in ctx.state. Both sides are measured by urlDepth, and the
 * first rule that refuses ends the check.
 */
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
            // Counted at a piece's first character, so doubled or trailing slashes add nothing:
            // "a//b/" gives 2.
            ++depth;
        }
    }
    return depth;
}

void prepareSiteRoot(crawl::CrawlContext &ctx)
{
    if (!ctx.txtUrl.contains(QStringLiteral("http://"), Qt::CaseInsensitive) &&
        !ctx.txtUrl.contains(QStringLiteral("https://"), Qt::CaseInsensitive))
        ctx.txtUrl.prepend(QStringLiteral("http://"));
    QString root = ctx.txtUrl;
    // Schemes in any letter case ("HTTPS://") name the same site.
    removeAllNoCase(root, QLatin1String("https://www."));
    removeAllNoCase(root, QLatin1String("https://"));
    removeAllNoCase(root, QLatin1String("http://www."));
    removeAllNoCase(root, QLatin1String("http://"));
    // Schemes are learnt again for every run: the start URL's for its host, redirects later.
    ctx.hostScheme.clear();
    rememberHostScheme(ctx, ctx.txtUrl,
                       ctx.txtUrl.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
                           ? QStringLiteral("https")
                           : QStringLiteral("http"));
    ctx.state.siteRoot = root;
    ctx.state.startDepth = qint16(urlDepth(root));
    // A root of "example.com/dir/" has depth 2, so with maxSubdirLevels 1 pages down to depth 3
    // pass.
    ctx.state.maxDepth = qint16(ctx.state.startDepth + ctx.settings.maxSubdirLevels);
}

bool isAllowedByRules(const crawl::CrawlContext &ctx, const QString &url, int kind)
{
    const catalogue::SiteSettings &s = ctx.settings;
    const bool page = kind == 1;
    int depth = 0;
    if ((page && s.limitSubdirs) || s.noParentDirs)
        depth = urlDepth(url);
    // Only depths are compared, so another folder as deep as the start passes here.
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
            // An empty word is found in every URL and would refuse them all.
            if (!word.isEmpty() && url.contains(word, Qt::CaseInsensitive))
                return false;
        }
    }
    if (s.ignoreFileTypes) {
        // Only the URL's type is lower-cased, so a list entry with capitals never matches.
        const QString ext = getFileType(url).toLower();
        for (const QString &type : s.ignoreTypeList) {
            if (!type.isEmpty() && ext == type)
                return false;
        }
    }
    return !containsNoCase(url, QLatin1String("mailto:"));
}

} // namespace pages
