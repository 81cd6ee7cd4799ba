#include "pages/extract.h"

#include "pages/bytewriter.h"
#include "pages/cssscan.h"
#include "pages/nextbyte.h"
#include "pages/urlforms.h"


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
            return ListPages;
        case KindImage:
            return ListImages;
        case KindOther:
            return ListOthers;
        }
        break;
    case RefRole::Image:
        return ListImages;
    default:
        break;
    }
    return ListOthers;
}

RefRole cssReferenceRole(const QString &resolvedUrl)
{
    return classifyLink(resolvedUrl) == KindImage ? RefRole::Image : RefRole::Resource;
}

PageScan scanPageReferences(const SiteBasis &site, QByteArrayView page,
                            const QString &pageUrl)
{
    return pageReferences(site, scanHtml(page), pageUrl);
}

PageScan pageReferences(const SiteBasis &site, HtmlScan html, const QString &pageUrl)
{
    PageScan scan;
    scan.html = std::move(html);
    scan.baseUrl = pageUrl;
    // The first <base href> moves every relative reference of the page; one that leaves the
    // site is not followed (its links would be another site's).
    for (const HtmlRef &ref : scan.html.refs) {
        if (ref.role != RefRole::Base)
            continue;
        const ResolvedLink r = resolveLinkTarget(site, QString::fromLatin1(ref.urlAt(0)), pageUrl);
        if (r.kind == ResolvedLink::Followed)
            scan.baseUrl = r.url;
        break;
    }
    for (const HtmlRef &ref : scan.html.refs) {
        if (ref.role == RefRole::Stylesheet)
            scan.sheetUrls.append(
                stylesheetFetchUrl(site, QString::fromLatin1(ref.urlAt(0)), scan.baseUrl));
    }
    return scan;
}

QString pageScheme(const SiteBasis &site, const QString &pageUrl)
{
    return schemePrefixFor(site, pageUrl.isEmpty() ? site.txtUrl : pageUrl).chopped(2);
}

QString stylesheetFetchUrl(const SiteBasis &site, const QString &href,
                           const QString &baseUrl)
{
    if (href.isEmpty())
        return QString();
    if (href.startsWith(QLatin1String("//")))
        return pageScheme(site, baseUrl) + href;
    const ResolvedLink r = resolveLinkTarget(site, href, baseUrl, LinkReach::Requisite);
    if (r.kind == ResolvedLink::Followed)
        return r.offsite ? r.absolute : schemePrefixFor(site, r.url) + r.url;
    // A style sheet on another host is still written into the page: fetched from where
    // the link points.
    if (r.kind == ResolvedLink::NotFollowed
        && (r.absolute.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || r.absolute.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)))
        return r.absolute;
    return QString();
}

} // namespace pages
