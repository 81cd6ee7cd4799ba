#include "pages/extract.h"

#include "catalogue/files.h"
#include "pages/bytewriter.h"
#include "pages/cssscan.h"
#include "pages/nextbyte.h"
#include "pages/queueupdates.h"
#include "pages/urlforms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <cstring>

namespace pages {

namespace {

// Extensions (lower case) of the last path segment that make a link a picture or a page.
const char *const imageExtensions[] = {"jpg", "jpeg", "gif", "png", "bmp"};
const char *const pageExtensions[] = {"htm", "html", "xhtml", "shtml", "pl",  "jsp",
                                      "php", "asp",  "aspx",  "cf",    "cfm"};

// The extension of the last path segment of a scheme-less URL, lower case, without its dot.
QString lastSegmentExtension(const QString &url)
{
    qsizetype end = url.indexOf(QLatin1Char('?'));
    if (end < 0)
        end = url.size();
    const QStringView path = QStringView(url).left(end);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString(); // a bare host: its dots are not an extension
    const QStringView last = path.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1).toString().toLower();
}

template <typename List>
bool listed(const List &list, const QString &ext)
{
    for (const char *e : list)
        if (ext == QLatin1String(e))
            return true;
    return false;
}

// Hands the followed target of one reference to the queue of its kind.
void queueReference(crawl::CrawlContext &ctx, const QString &link, const QString &baseUrl,
                    RefRole role, const QString &from)
{
    const ResolvedLink r = resolveLinkTarget(ctx, link, baseUrl);
    if (r.kind != ResolvedLink::Followed)
        return;
    ctx.linkingPage = from;
    const auto done = qScopeGuard([&ctx] { ctx.linkingPage.clear(); });
    switch (channelForReference(role, r.url)) {
    case crawl::ChannelPages:
        addOrUpdatePage(ctx, r.url, 0, false, QString());
        break;
    case crawl::ChannelImages:
        addOrUpdateImage(ctx, r.url, 0, false, QString());
        break;
    default:
        addOrUpdateRequisite(ctx, r.url);
        break;
    }
}

void writeWorkFile(const QByteArray &cut)
{
    // Left behind after the scan; only ever rewritten, so a failure here changes nothing
    // about the links found (the scan works on the text in memory). The folder is made
    // only when the file cannot be opened: one open per page in the usual case.
    QFile f(workFilePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        catalogue::makeDirs(catalogue::appDataFolder());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
    }
    f.write(cut);
    f.write("\r\n", 2);
}

} // namespace

// First place `lowerKey` (ASCII, lower case) stands in `text`, letter case ignored; -1 when
// it does not. Works on the bytes as they are, without a lowered copy.
qsizetype indexOfAsciiNoCase(QByteArrayView text, QByteArrayView lowerKey, qsizetype from)
{
    const qsizetype k = lowerKey.size();
    if (k == 0)
        return from <= text.size() ? from : -1;
    if (from < 0)
        from = 0;
    const char *d = text.data();
    const qsizetype n = text.size();
    const auto matchesAt = [&](qsizetype i) {
        for (qsizetype j = 0; j < k; ++j) {
            char c = d[i + j];
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            if (c != lowerKey[j])
                return false;
        }
        return true;
    };
    // A byte of the key that has no other letter case ("=", "(", "<" ...) is looked for
    // with memchr, and the key checked around each hit: most lines hold few of them. The
    // key is read from its end for one: most keys end in one ("href=", "url(").
    qsizetype anchor = k - 1;
    while (anchor >= 0 && lowerKey[anchor] >= 'a' && lowerKey[anchor] <= 'z')
        --anchor;
    if (anchor >= 0) {
        const char a = lowerKey[anchor];
        for (qsizetype at = from + anchor; at + (k - anchor) <= n;) {
            const void *hit = std::memchr(d + at, a, size_t(n - at - (k - anchor) + 1));
            if (!hit)
                return -1;
            const qsizetype i = static_cast<const char *>(hit) - d - anchor;
            if (matchesAt(i))
                return i;
            at = i + anchor + 1;
        }
        return -1;
    }
    const char first = lowerKey.front();
    for (qsizetype i = from; i + k <= n; ++i) {
        if ((d[i] | 0x20) == first && matchesAt(i))
            return i;
    }
    return -1;
}

bool startsWithAsciiNoCase(QByteArrayView text, QByteArrayView lowerKey)
{
    if (text.size() < lowerKey.size())
        return false;
    for (qsizetype j = 0; j < lowerKey.size(); ++j) {
        char c = text[j];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != lowerKey[j])
            return false;
    }
    return true;
}

QString pageUrlOf(const crawl::CrawlContext &ctx, int channel)
{
    return pageUrlOf(ctx, ctx.channels[channel].channelUrl);
}

QString pageUrlOf(const crawl::CrawlContext &ctx, const QString &channelUrl)
{
    if (channelUrl.isEmpty() || channelUrl == QLatin1String("/"))
        return withoutScheme(ctx.txtUrl);
    return channelUrl;
}

QString workFilePath()
{
    return catalogue::appDataFolder() + QStringLiteral("/temp.txt");
}

QByteArray cutPageText(const QByteArray &page)
{
    // Source line breaks disappear: text on both sides runs together, so an attribute
    // value split over two lines is whole again. Every "<" starts a line of its own, and background pictures of the page and of blocks
    // are found like images: "<body" and "<div" are read as "<img". One pass over the text.
    const char *d = page.constData();
    const qsizetype n = page.size();
    ByteWriter text(n + n / 8 + 16);
    NextByte<3> marks(d, n, {'\r', '\n', '<'});
    qsizetype run = 0;
    for (qsizetype i = marks.from(0); i < n; i = marks.from(i + 1)) {
        const char c = d[i];
        if (c == '\r' || c == '\n') {
            text.append(d + run, i - run);
            run = i + 1;
            continue;
        }
        text.append(d + run, i - run);
        text += "\r\n<";
        const QByteArrayView rest(d + i + 1, n - i - 1);
        if (rest.startsWith("body")) {
            text += "img";
            i += 4;
        } else if (rest.startsWith("div")) {
            text += "img";
            i += 3;
        }
        run = i + 1;
    }
    text.append(d + run, n - run);
    return text.take();
}

LinkKind classifyLink(const QString &resolvedUrl)
{
    // Only the last path segment decides: the host's dots and the folders' say nothing about
    // the resource, so host/about is a page and img.gif/view.htm is not a picture.
    if (resolvedUrl.endsWith(QLatin1Char('/')))
        return KindPage;
    const QString ext = lastSegmentExtension(resolvedUrl);
    if (listed(imageExtensions, ext))
        return KindImage;
    if (ext.isEmpty() || listed(pageExtensions, ext))
        return KindPage;
    return KindOther;
}

int channelForReference(RefRole role, const QString &resolvedUrl)
{
    switch (role) {
    case RefRole::Page:
        switch (classifyLink(resolvedUrl)) {
        case KindPage:
            return crawl::ChannelPages;
        case KindImage:
            return crawl::ChannelImages;
        case KindOther:
            return crawl::ChannelOthers;
        }
        break;
    case RefRole::Image:
        return crawl::ChannelImages;
    default:
        break;
    }
    return crawl::ChannelOthers;
}

RefRole cssReferenceRole(const QString &resolvedUrl)
{
    return classifyLink(resolvedUrl) == KindImage ? RefRole::Image : RefRole::Resource;
}

PageScan scanPageReferences(const crawl::CrawlContext &ctx, QByteArrayView page,
                            const QString &pageUrl)
{
    return pageReferences(ctx, scanHtml(page), pageUrl);
}

PageScan pageReferences(const crawl::CrawlContext &ctx, HtmlScan html, const QString &pageUrl)
{
    PageScan scan;
    scan.html = std::move(html);
    scan.baseUrl = pageUrl;
    // The first <base href> moves every relative reference of the page; one that leaves the
    // site is not followed (its links would be another site's).
    for (const HtmlRef &ref : scan.html.refs) {
        if (ref.role != RefRole::Base)
            continue;
        const ResolvedLink r = resolveLinkTarget(ctx, QString::fromLatin1(ref.urlAt(0)), pageUrl);
        if (r.kind == ResolvedLink::Followed)
            scan.baseUrl = r.url;
        break;
    }
    for (const HtmlRef &ref : scan.html.refs) {
        if (ref.role == RefRole::Stylesheet)
            scan.sheetUrls.append(
                stylesheetFetchUrl(ctx, QString::fromLatin1(ref.urlAt(0)), scan.baseUrl));
    }
    return scan;
}

PageScan extractLinksFromText(crawl::CrawlContext &ctx, const QByteArray &page,
                              const QString &pageUrl)
{
    PageScan scan = scanPageReferences(ctx, page, pageUrl);
    if (!ctx.state.isDownloading)
        return scan;
    ctx.state.pendingWorkText = cutPageText(page);

    for (const HtmlRef &ref : scan.html.refs) {
        if (ref.role == RefRole::Base || ref.role == RefRole::Stylesheet)
            continue; // the base moves links; sheets are fetched and written into the page
        for (int i = 0; i < ref.urls.size(); ++i) {
            if (!ctx.state.isDownloading)
                return scan;
            queueReference(ctx, QString::fromLatin1(ref.urlAt(i)), scan.baseUrl, ref.role, pageUrl);
        }
    }
    // Pictures, fonts and imported sheets named by the page's own style rules.
    for (const HtmlStyle &style : scan.html.styles)
        queueCssReferences(ctx, style.text, scan.baseUrl);
    return scan;
}

void extractSavedPageLinks(crawl::CrawlContext &ctx, const QByteArray &saved,
                           const QString &pageFile, const QString &pageUrl,
                           const std::function<QString(const QString &)> &urlOfFile)
{
    if (!ctx.state.isDownloading)
        return;
    const PageScan scan = scanPageReferences(ctx, saved, pageUrl);
    const QDir pageDir = QFileInfo(pageFile).absoluteDir();
    for (const HtmlRef &ref : scan.html.refs) {
        if (ref.role == RefRole::Base || ref.role == RefRole::Stylesheet)
            continue;
        for (int i = 0; i < ref.urls.size(); ++i) {
            QString link = QString::fromLatin1(ref.urlAt(i));
            // The rewriter writes a copied link as a relative path, percent-escaped; a link
            // it left online is absolute (a scheme, or "//" or "/" first).
            const qsizetype colon = link.indexOf(QLatin1Char(':'));
            const qsizetype slash = link.indexOf(QLatin1Char('/'));
            const bool online = link.startsWith(QLatin1Char('/'))
                || (colon >= 0 && (slash < 0 || colon < slash));
            if (!online) {
                const qsizetype hash = link.indexOf(QLatin1Char('#'));
                const QString path = QUrl::fromPercentEncoding(link.left(hash < 0 ? link.size() : hash).toUtf8());
                if (path.isEmpty())
                    continue; // a place in this page
                const QString url = urlOfFile(QDir::cleanPath(pageDir.filePath(path)));
                if (url.isEmpty())
                    continue;
                link = schemePrefixFor(ctx, url) + url;
            }
            queueReference(ctx, link, scan.baseUrl, ref.role, pageUrl);
        }
    }
}

void extractLinks(crawl::CrawlContext &ctx, const QString &pageFile, int channel)
{
    if (!ctx.state.isDownloading)
        return;
    QFile f(pageFile);
    if (!f.exists()) {
        if (f.open(QIODevice::WriteOnly))
            f.write("\r\n");
        return;
    }
    if (!f.open(QIODevice::ReadOnly))
        return;
    extractLinksFromText(ctx, f.readAll(), pageUrlOf(ctx, channel));
    flushWorkFile(ctx);
}

void flushWorkFile(crawl::CrawlContext &ctx)
{
    if (!ctx.state.pendingWorkText)
        return;
    writeWorkFile(*ctx.state.pendingWorkText);
    ctx.state.pendingWorkText.reset();
}

void queueCssReferences(crawl::CrawlContext &ctx, QByteArrayView cssText,
                        const QString &sheetUrl)
{
    for (const CssRef &ref : scanCss(cssText)) {
        const QString link = QString::fromLatin1(ref.url);
        if (ref.import) {
            queueReference(ctx, link, sheetUrl, RefRole::Resource, sheetUrl);
            continue;
        }
        const ResolvedLink r = resolveLinkTarget(ctx, link, sheetUrl);
        if (r.kind == ResolvedLink::Followed)
            queueReference(ctx, link, sheetUrl, cssReferenceRole(r.url), sheetUrl);
    }
}

QString pageScheme(const crawl::CrawlContext &ctx, const QString &pageUrl)
{
    return schemePrefixFor(ctx, pageUrl.isEmpty() ? ctx.txtUrl : pageUrl).chopped(2);
}

QString stylesheetFetchUrl(const crawl::CrawlContext &ctx, const QString &href,
                           const QString &baseUrl)
{
    if (href.isEmpty())
        return QString();
    if (href.startsWith(QLatin1String("//")))
        return pageScheme(ctx, baseUrl) + href;
    const ResolvedLink r = resolveLinkTarget(ctx, href, baseUrl);
    if (r.kind == ResolvedLink::Followed)
        return schemePrefixFor(ctx, r.url) + r.url;
    // A style sheet on another host is still written into the page: fetched from where
    // the link points.
    if (r.kind == ResolvedLink::NotFollowed
        && (r.absolute.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || r.absolute.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)))
        return r.absolute;
    return QString();
}

} // namespace pages
