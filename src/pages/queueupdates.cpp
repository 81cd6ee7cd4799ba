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
void record(crawl::CrawlQueue &queue, int row, const QString &url, const QString &size,
            bool completed, const std::function<bool()> &admitted)
{
    const QString &st = completed ? crawl::state::Yes : crawl::state::No;
    if (row >= 0) {
        if (queue.at(row).state == crawl::state::No) {
            queue.setSize(row, size);
            queue.setState(row, st);
        }
        return;
    }
    if (admitted())
        queue.append({url, size, st, getIconIndex(url)});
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
    const QString sizeText_ = sizeText(size, errorText, false);
    // An entry already queued is updated whatever its type: a script or a font a page loads
    // is queued as a requisite, and its completion must find it again.
    if (row >= 0) {
        record(queue, row, url, sizeText_, completed, [] { return true; });
        return;
    }
    const int kind = crawl::kindOfChannel(channel);
    if (channel == crawl::ChannelOthers && !requisite) {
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
    if (!isAllowedByRules(ctx, url, kind))
        return;
    record(queue, -1, url, sizeText_, completed, [] { return true; });
}

} // namespace

namespace {

QString canonicalPass(const crawl::CrawlContext &ctx, QString url)
{
    url.remove(QLatin1Char('\''));
    url.remove(QLatin1Char('"'));
    // A leading scheme is dropped (queue texts carry none); "https:" anywhere else is refused.
    url = withoutScheme(url);
    static const char *const renames[][2] = {
        {".asp.htm", ".asp"}, {".cf.htm", ".cf"},       {".aspx.htm", ".aspx"},
        {".php.htm", ".php"}, {".shtml.htm", ".shtml"}, {".pl.htm", ".pl"},
        {"\\index.htm", "\\"}, {"/index.htm", "/"},
    };
    // Each rename's undone form is the start of its renamed form; cutting the rest keeps
    // the letter case the page wrote.
    // Every renamed form holds ".htm"; most texts hold none and skip the searches.
    const bool mayRename = indexOfNoCase(url, QLatin1String(".htm")) >= 0;
    for (const auto &r : renames) {
        if (!mayRename)
            break;
        const QLatin1String renamed(r[0]);
        const qsizetype keep = qsizetype(qstrlen(r[1]));
        for (qsizetype at = indexOfNoCase(url, renamed); at >= 0;
             at = indexOfNoCase(url, renamed, at + keep))
            url.remove(at + keep, renamed.size() - keep);
    }
    if (containsNoCase(url, QLatin1String("https:")))
        return QString();
    if (url.size() > 1 && !url.endsWith(QLatin1Char('/')) && !url.endsWith(QLatin1Char('\\'))
        && !url.contains(QLatin1Char('.')))
        url += QLatin1Char('/');
    url.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (url == QLatin1String("//"))
        url = QStringLiteral("/");
    if (url == QLatin1String("/"))
        url = withoutScheme(ctx.txtUrl) + QLatin1Char('/');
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
    thread_local RecentMemo<QString, QString> memo(8192);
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
    thread_local RecentMemo<QString, bool> namesStart(8192);
    if (keyFor != ctx.txtUrl || startKey.isNull()) {
        keyFor = ctx.txtUrl;
        startKey = startPageKey(ctx.txtUrl);
        namesStart.clear();
    }
    if (namesStart.get(url, [](const QString &u) { return startPageKey(u) == startKey; }))
        row = queue.count() > 0 ? 0 : -1;
    else
        row = queue.indexOf(url);
    record(queue, row, url, sizeText(size, errorText, true), completed,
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
