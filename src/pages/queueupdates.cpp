#include "pages/queueupdates.h"

#include "http/formatsize.h"
#include "pages/localnaming.h"
#include "pages/recentmemo.h"
#include "pages/rules.h"
#include "pages/urlforms.h"

#include <functional>

namespace pages {

namespace {

constexpr auto ci = Qt::CaseInsensitive;

// Host names are case-insensitive; paths are not, so only the host is lower-cased.
QString withLowerHost(const QString &url)
{
    const int slash = url.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return url.toLower();
    return url.left(slash).toLower() + url.mid(slash);
}

QString sizeText(double size, const QString &errorText, bool firstLineOnly)
{
    if (errorText.isEmpty())
        return http::formatSize(size);
    if (firstLineOnly) {
        const int br = errorText.indexOf(QLatin1String("\r\n"));
        if (br >= 0)
            return QStringLiteral("Error ") + errorText.left(br);
    }
    return QStringLiteral("Error ") + errorText;
}

// Sets the entry's size and state while it waits; appends a new entry when there is none.
// A URL is one entry across the three queues: one another queue already holds (a picture
// that a page also links to) keeps the role it was found in first, so it is fetched once
// and saved to one file.
void record(crawl::CrawlContext &ctx, int channel, int row, const QString &url,
            const QString &size, bool completed, const std::function<bool()> &admitted)
{
    crawl::CrawlQueue &queue = ctx.queue(channel);
    const QString &st = completed ? crawl::state::Yes : crawl::state::No;
    if (row >= 0) {
        if (queue.at(row).state == crawl::state::No) {
            queue.setSize(row, size);
            queue.setState(row, st);
        }
        return;
    }
    for (int other = 0; other < crawl::channelCount; ++other) {
        if (other != channel && ctx.queue(other).indexOf(url) >= 0)
            return;
    }
    if (admitted()) {
        queue.append({url, size, st, getIconIndex(url)});
        if (!ctx.linkingPage.isEmpty())
            ctx.linkedFrom.insert(url, ctx.linkingPage);
    }
}

// The start page as the start-page rule compares it: no "www.", no scheme, no trailing
// "/", host in lower case.
QString startPageKey(QString url)
{
    removeAllNoCase(url, QLatin1String("www."));
    removeAllNoCase(url, QLatin1String("http://"));
    removeAllNoCase(url, QLatin1String("https://"));
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return withLowerHost(url);
}

void addOrUpdateFile(crawl::CrawlContext &ctx, int channel, QString url, double size,
                     bool completed, const QString &errorText, bool requisite = false)
{
    // A leading scheme is dropped (queue texts carry none); "https:" anywhere else is refused.
    url = withoutScheme(url);
    url.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (url.contains(QLatin1String("//")))
        url.replace(QLatin1String("//"), QLatin1String("/"));
    if (containsNoCase(url, QLatin1String("https:")))
        return;
    crawl::CrawlQueue &queue = ctx.queue(channel);
    const int row = queue.indexOf(url);
    // The types other files are refused for keep only new links out: a script or a font a
    // page loads is queued as a requisite, and its completion must find it again.
    if (channel == crawl::ChannelOthers && !requisite && row < 0) {
        if (url == QLatin1String("/") || url == QLatin1String("/\"") || url == QLatin1String("/'"))
            return;
        static const QStringList notFiles = {
            QStringLiteral("rdf"), QStringLiteral("css"), QStringLiteral("js"),
            QStringLiteral("rss"), QStringLiteral("ico"), QStringLiteral("pl"),
            QString(),             QStringLiteral("org"), QStringLiteral("com"),
            QStringLiteral("net"), QStringLiteral("gov"), QStringLiteral("biz"),
        };
        const QString ext = getFileType(url).toLower();
        if (ext.size() >= 5 || notFiles.contains(ext))
            return;
    }
    if (!isAllowedByRules(ctx, url, crawl::kindOfChannel(channel)))
        return;
    record(ctx, channel, row, url, sizeText(size, errorText, false), completed, [] { return true; });
}

} // namespace

namespace {

// The path's last segment (before the query) and where it starts; empty when the text
// holds no "/" after its host.
QStringView lastSegment(const QString &url, qsizetype &start)
{
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    const QStringView before = QStringView(url).left(q >= 0 ? q : url.size());
    const qsizetype slash = before.lastIndexOf(QLatin1Char('/'));
    start = slash + 1;
    return slash >= 0 ? before.mid(slash + 1) : QStringView();
}

// Whether a scheme-less URL names a file: a query, or a last segment holding a ".".
bool namesFile(const QString &url)
{
    qsizetype start = 0;
    return url.contains(QLatin1Char('?')) || lastSegment(url, start).contains(QLatin1Char('.'));
}

// Undoes one local rename of the file name a saved page's link may carry: "index.htm"
// as the whole last segment (without a query) names its folder, and the ".htm" after a
// dynamic page's type goes. Only whole names: "docs/index.html" and "a.php.html" stay.
void undoLocalRename(QString &url)
{
    static const QLatin1String renamed[] = {
        QLatin1String(".asp.htm"), QLatin1String(".cf.htm"),    QLatin1String(".aspx.htm"),
        QLatin1String(".php.htm"), QLatin1String(".shtml.htm"), QLatin1String(".pl.htm"),
    };
    qsizetype start = 0;
    const QStringView leaf = lastSegment(url, start);
    if (start == 0)
        return;
    if (!url.contains(QLatin1Char('?'))
        && leaf.compare(QLatin1String("index.htm"), Qt::CaseInsensitive) == 0) {
        url.truncate(start);
        return;
    }
    for (const QLatin1String r : renamed) {
        if (leaf.endsWith(r, Qt::CaseInsensitive)) {
            url.remove(start + leaf.size() - 4, 4); // the ".htm"
            return;
        }
    }
}

QString canonicalPass(const crawl::CrawlContext &ctx, QString url)
{
    url.remove(QLatin1Char('\''));
    url.remove(QLatin1Char('"'));
    // A leading scheme is dropped (queue texts carry none); "https:" anywhere else is refused.
    url = withoutScheme(url);
    url.replace(QLatin1Char('\\'), QLatin1Char('/'));
    undoLocalRename(url);
    if (containsNoCase(url, QLatin1String("https:")))
        return QString();
    if (url.size() > 1 && !url.endsWith(QLatin1Char('/')) && !url.contains(QLatin1Char('.')))
        url += QLatin1Char('/');
    if (url == QLatin1String("//"))
        url = QStringLiteral("/");
    if (url == QLatin1String("/")) {
        // The start page: a start URL naming a file stays that file's URL, so its entry
        // names the file the start page was saved to.
        url = withoutScheme(ctx.txtUrl);
        if (!namesFile(url))
            url += QLatin1Char('/');
    }
    url.remove(QLatin1String("//"));
    if (url.contains(QLatin1Char(':'))) { // each form removed holds one
        removeAllNoCase(url, QLatin1String("http://"));
        removeAllNoCase(url, QLatin1String("http:/"));
        removeAllNoCase(url, QLatin1String("http:"));
    }
    return withLowerHost(url);
}

// Removing "//" and the "http:" forms can bring a rename or another "//" together, so the
// steps repeat until the text is stable: a completion, which passes the entry's own text,
// must find that entry again.
QString canonicalUncached(const crawl::CrawlContext &ctx, const QString &url)
{
    QString form = canonicalPass(ctx, url);
    for (int pass = 0; pass < 8 && !form.isEmpty(); ++pass) {
        QString again = canonicalPass(ctx, form);
        if (again == form)
            break;
        form = std::move(again);
    }
    return form;
}
} // namespace

QString canonicalPageUrl(const crawl::CrawlContext &ctx, QString url)
{
    // Remembered: the same link texts come back page after page, and the form depends on
    // nothing else but the start URL.
    thread_local RecentMemo<QString, QString> memo;
    memo.dependOn(ctx.txtUrl);
    return memo.get(url, [&](const QString &u) { return canonicalUncached(ctx, u); });
}

void addOrUpdatePage(crawl::CrawlContext &ctx, QString url, double size, bool completed,
                     const QString &errorText)
{
    url = canonicalPageUrl(ctx, url);
    if (url.isEmpty())
        return;
    crawl::CrawlQueue &queue = ctx.queue(crawl::ChannelPages);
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
    record(ctx, crawl::ChannelPages, row, url, sizeText(size, errorText, true), completed,
           [&] { return isAllowedByRules(ctx, url, 1); });
}

void addOrUpdateImage(crawl::CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText)
{
    addOrUpdateFile(ctx, crawl::ChannelImages, std::move(url), size, completed, errorText);
}

void addOrUpdateOther(crawl::CrawlContext &ctx, QString url, double size, bool completed,
                      const QString &errorText)
{
    addOrUpdateFile(ctx, crawl::ChannelOthers, std::move(url), size, completed, errorText);
}

void addOrUpdateRequisite(crawl::CrawlContext &ctx, const QString &url)
{
    addOrUpdateFile(ctx, crawl::ChannelOthers, url, 0, false, QString(), true);
}

void removeQueueEntry(crawl::CrawlContext &ctx, const QString &url)
{
    for (int channel = 0; channel < crawl::channelCount; ++channel) {
        crawl::CrawlQueue &queue = ctx.queue(channel);
        const int row = queue.indexOf(url);
        if (row >= 0) {
            queue.remove(row);
            return;
        }
    }
}

} // namespace pages
