#include "crawl/pagework/admission.h"

#include "http/formatsize.h"
#include "pages/canonical.h"
#include "pages/localnaming.h"
#include "pages/recentmemo.h"
#include "pages/urlforms.h"

#include <functional>

namespace crawl {

using namespace pages;

namespace {

// The transfer's outcome as the row keeps it: the bytes, or the error text (a page's only up
// to its first line break: the rest is the response's head).
struct Outcome {
    double size = 0;
    QString errorText;
    bool completed = false;
};

QString errorOf(const QString &errorText, bool firstLineOnly)
{
    if (firstLineOnly) {
        const int br = errorText.indexOf(QLatin1String("\r\n"));
        if (br >= 0)
            return errorText.left(br);
    }
    return errorText;
}

// Records the outcome while the entry waits; appends a new entry when there is none.
// A URL is one entry across the three lists: one another list already holds (a picture
// that a page also links to) keeps the role it was found in first, so it is fetched once
// and saved to one file.
// Returns the row appended, or -1.
int record(CrawlContext &ctx, int channel, int row, const QString &url, const Outcome &outcome,
           const std::function<bool()> &admitted)
{
    CrawlQueue &queue = ctx.queue(channel);
    const auto finish = [&](int at) {
        if (outcome.errorText.isEmpty())
            queue.finish(at, qint64(outcome.size));
        else
            queue.fail(at, outcome.errorText);
    };
    if (row >= 0) {
        if (outcome.completed && queue.isWaitingAt(row))
            finish(row);
        return -1;
    }
    if (ctx.lists().find(url) != frontier::noId)
        return -1;
    if (!admitted())
        return -1;
    const int added = queue.append({url, http::formatSize(0), state::No, getIconIndex(url)});
    if (added >= 0 && outcome.completed)
        finish(added);
    if (!ctx.linkingPage.isEmpty())
        ctx.linkedFrom.insert(url, ctx.linkingPage);
    return added;
}

// How a file comes to the lists: linked, loaded by a page, or loaded by a page and not to be had.
enum class FileAs { Linked, Requisite, FailedRequisite };

int addOrUpdateFile(CrawlContext &ctx, int channel, QString url, double size,
                    bool completed, const QString &errorText, FileAs as = FileAs::Linked)
{
    const bool requisite = as != FileAs::Linked;
    // A leading scheme is dropped (queue texts carry none); "https:" anywhere else is refused.
    url = withoutScheme(url);
    url.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (url.contains(QLatin1String("//")))
        url.replace(QLatin1String("//"), QLatin1String("/"));
    if (containsNoCase(url, QLatin1String("https:")))
        return -1;
    CrawlQueue &queue = ctx.queue(channel);
    const int row = queue.indexOf(url);
    // A failure found outside a transfer is a row of its own; an entry the lists hold
    // already (one a transfer has, or will have) keeps what its transfer brings.
    if (as == FileAs::FailedRequisite && (row >= 0 || ctx.lists().find(url) != frontier::noId))
        return -1;
    // The types other files are refused for keep only new links out: a script or a font a
    // page loads is queued as a requisite, and its completion must find it again.
    if (channel == ChannelOthers && !requisite && row < 0) {
        if (url == QLatin1String("/") || url == QLatin1String("/\"") || url == QLatin1String("/'"))
            return -1;
        static const QStringList notFiles = {
            QStringLiteral("rdf"), QStringLiteral("css"), QStringLiteral("js"),
            QStringLiteral("rss"), QStringLiteral("ico"), QStringLiteral("pl"),
            QString(),             QStringLiteral("org"), QStringLiteral("com"),
            QStringLiteral("net"), QStringLiteral("gov"), QStringLiteral("biz"),
        };
        const QString ext = getFileType(url).toLower();
        if (ext.size() >= 5 || notFiles.contains(ext))
            return -1;
    }
    if (!isAllowedByRules(ctx, url, kindOfChannel(channel)))
        return -1;
    return record(ctx, channel, row, url, Outcome{size, errorText, completed}, [] { return true; });
}

} // namespace

void prepareSiteRoot(CrawlContext &ctx)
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
    ctx.siteRoot = root;
    ctx.offsiteRequisites = ctx.settings.offsiteRequisites;
    ctx.alsoHosts = ctx.settings.alsoHosts;
    ctx.state.startDepth = qint16(urlDepth(root));
    ctx.state.maxDepth = qint16(ctx.state.startDepth + ctx.settings.maxSubdirLevels);
}

namespace {
// `newEntry`: the URL would add an entry, so the page count bounds it too.
bool rulesAdmit(const CrawlContext &ctx, const QString &url, int kind, bool newEntry)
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
    if (page && newEntry && s.limitPages && ctx.queues[ChannelPages]->count() >= s.maxPages)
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
} // namespace

bool isAllowedByRules(const CrawlContext &ctx, const QString &url, int kind)
{
    return rulesAdmit(ctx, url, kind, true);
}

bool admitsRedirectTarget(const CrawlContext &ctx, const QString &from, const QString &target,
                          int kind)
{
    // Where a page leads must be on the site, as its links must; what a page loads may be
    // on any host when the site copies requisites from other hosts, else on the site's.
    // A Location on the URL's own host (whatever its scheme) is read as a path on it.
    const QString fromHostPath = withoutScheme(from);
    const QString toHostPath = withoutScheme(target);
    const auto authority = [](const QString &hostPath) {
        qsizetype end = 0;
        while (end < hostPath.size() && hostPath[end] != QLatin1Char('/') && hostPath[end] != QLatin1Char('?'))
            ++end;
        return QStringView(hostPath).left(end);
    };
    const QStringView toAuthority = authority(toHostPath);
    QString reference = target;
    if (toAuthority.compare(authority(fromHostPath), Qt::CaseInsensitive) == 0) {
        reference = toHostPath.mid(toAuthority.size());
        if (!reference.startsWith(QLatin1Char('/')))
            reference.prepend(QLatin1Char('/'));
    }
    const bool page = kind == 1;
    const ResolvedLink r = resolveLinkTarget(ctx, reference, fromHostPath,
                                             page ? LinkReach::Site : LinkReach::Requisite);
    const bool reached = r.kind == ResolvedLink::Followed || (!page && isSiteHost(ctx, target));
    return reached && rulesAdmit(ctx, withoutScheme(target), kind, false);
}

void addOrUpdatePage(CrawlContext &ctx, QString url, double size, bool completed,
                     const QString &errorText)
{
    url = canonicalPageUrl(ctx, url);
    if (url.isEmpty())
        return;
    CrawlQueue &queue = ctx.queue(ChannelPages);
    int row;
    // The start URL's key is worked out once per start URL, and whether a page form names
    // the start page once per form, not for every link.
    thread_local QString keyFor, startKey;
    thread_local RecentMemo<QString, bool> namesStart;
    if (keyFor != ctx.txtUrl || startKey.isNull()) {
        keyFor = ctx.txtUrl;
        startKey = startPageKey(ctx.txtUrl);
        namesStart.clear();
    }
    if (namesStart.get(url, [](const QString &u) { return startPageKey(u) == startKey; }))
        row = queue.count() > 0 ? 0 : -1;
    else
        row = queue.indexOf(url);
    record(ctx, ChannelPages, row, url, Outcome{size, errorOf(errorText, true), completed},
           [&] { return isAllowedByRules(ctx, url, 1); });
}

void addOrUpdateImage(CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText)
{
    addOrUpdateFile(ctx, ChannelImages, std::move(url), size, completed, errorText);
}

void addOrUpdateOther(CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText)
{
    addOrUpdateFile(ctx, ChannelOthers, std::move(url), size, completed, errorText);
}

void addOrUpdateRequisite(CrawlContext &ctx, const QString &url)
{
    addOrUpdateFile(ctx, ChannelOthers, url, 0, false, QString(), FileAs::Requisite);
}

bool addFailedRequisite(CrawlContext &ctx, const QString &url, const QString &errorText)
{
    // A redirect the rules refused is left out, as a transfer's is: not a failure.
    const bool refused = errorText == QLatin1String("RedirectRefused");
    const int row = addOrUpdateFile(ctx, ChannelOthers, url, 0, !refused, refused ? QString() : errorText,
                                    FileAs::FailedRequisite);
    if (row < 0)
        return false;
    if (refused)
        ctx.queue(ChannelOthers).setState(row, state::ExcludedRedirect);
    return !refused;
}

void removeQueueEntry(CrawlContext &ctx, const QString &url)
{
    for (int channel = 0; channel < channelCount; ++channel) {
        CrawlQueue &queue = ctx.queue(channel);
        const int row = queue.indexOf(url);
        if (row >= 0) {
            queue.remove(row);
            return;
        }
    }
}

} // namespace crawl
