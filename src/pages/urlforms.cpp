#include "pages/urlforms.h"

#include "pages/recentmemo.h"

#include <QStringList>

#include <cstring>
#include <utility>

namespace pages {

namespace {

constexpr auto ci = Qt::CaseInsensitive;

// The leading scheme of a URL as the host routines strip it: "http://" or "https://" in
// any letter case, and the clipped "ttp://" that a one-character-short cut leaves behind.
QString schemeStripped(const QString &url)
{
    if (url.startsWith(QLatin1String("http://"), ci))
        return url.mid(7);
    if (url.startsWith(QLatin1String("https://"), ci))
        return url.mid(8);
    if (url.startsWith(QLatin1String("ttp://")))
        return url.mid(6);
    return url;
}

QString hostPart(const QString &text)
{
    const int slash = text.indexOf(QLatin1Char('/'));
    return slash >= 0 ? text.left(slash) : text;
}

// The scheme of a reference ("mailto" for "mailto:x"), or empty when it has none. A colon
// after the first "/", "?" or "#" belongs to the path or query, not to a scheme.
QString schemeOf(const QString &ref)
{
    if (ref.isEmpty() || !ref.at(0).isLetter() || ref.at(0).unicode() > 0x7f)
        return QString();
    for (int i = 1; i < ref.size(); ++i) {
        const QChar c = ref.at(i);
        if (c == QLatin1Char(':'))
            return ref.left(i);
        const bool schemeChar = c.unicode() < 0x80
            && (c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-')
                || c == QLatin1Char('.'));
        if (!schemeChar)
            return QString();
    }
    return QString();
}

QString collapseSlashes(QString path)
{
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

// "host/path?query" with the path's dot segments resolved and repeated "/" collapsed.
QString tidyHostPath(const QString &hostPath)
{
    int end = hostPath.size();
    const int q = hostPath.indexOf(QLatin1Char('?'));
    if (q >= 0)
        end = q;
    const int slash = hostPath.indexOf(QLatin1Char('/'));
    QString host, path;
    if (slash >= 0 && slash < end) {
        host = hostPath.left(slash);
        path = hostPath.mid(slash, end - slash);
    } else {
        host = hostPath.left(end);
        path = QStringLiteral("/");
    }
    return host + collapseSlashes(removeDotSegments(path, false)) + hostPath.mid(end);
}

QString startHostRoot(const SiteBasis &site)
{
    return hostPart(withoutScheme(site.txtUrl.trimmed())) + QLatin1Char('/');
}

} // namespace

qsizetype indexOfNoCase(QStringView text, QLatin1StringView p, qsizetype from)
{
    const qsizetype n = text.size(), m = p.size();
    if (from < 0)
        from = 0;
    if (m == 0)
        return from <= n ? from : -1;
    const char16_t *s = text.utf16();
    const auto fold = [](char16_t c) -> char16_t { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    const auto matchesAt = [&](qsizetype i) {
        for (qsizetype j = 1; j < m; ++j) {
            if (fold(s[i + j]) != uchar(p.data()[j]))
                return false;
        }
        return true;
    };
    // The first character is compared in one step (a letter's two cases differ only in
    // the 0x20 bit), and only its hits are checked further.
    const char16_t first = uchar(p.data()[0]);
    const qsizetype last = n - m;
    if (first >= u'a' && first <= u'z') {
        for (qsizetype i = from; i <= last; ++i) {
            if ((s[i] | 0x20) == first && matchesAt(i))
                return i;
        }
    } else {
        for (qsizetype i = from; i <= last; ++i) {
            if (s[i] == first && matchesAt(i))
                return i;
        }
    }
    return -1;
}

void removeAllNoCase(QString &text, QLatin1StringView p)
{
    qsizetype at = indexOfNoCase(text, p);
    if (at < 0 || p.isEmpty())
        return;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (at >= 0) {
        out += QStringView(text).mid(from, at - from);
        from = at + p.size();
        at = indexOfNoCase(text, p, from);
    }
    out += QStringView(text).mid(from);
    text = out;
}

bool hasScheme(QStringView value)
{
    // Asked of every reference a saved page holds: no pattern engine for it.
    const auto isAlpha = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    if (value.isEmpty() || !isAlpha(value.front()))
        return false;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char(':'))
            return true;
        if (!isAlpha(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+')
            && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return false;
    }
    return false;
}

QString withoutScheme(const QString &url)
{
    if (url.startsWith(QLatin1String("http://"), ci))
        return url.mid(7);
    if (url.startsWith(QLatin1String("https://"), ci))
        return url.mid(8);
    return url;
}

QString schemeHostKey(const QString &url)
{
    return hostPart(withoutScheme(url.trimmed())).toLower();
}

QString schemePrefixFor(const SiteBasis &site, const QString &url)
{
    return site.hostScheme.value(schemeHostKey(url)) == QLatin1String("https")
        ? QStringLiteral("https://")
        : QStringLiteral("http://");
}

void rememberHostScheme(SiteBasis &site, const QString &url, const QString &scheme)
{
    const QString key = schemeHostKey(url);
    if (key.isEmpty())
        return;
    if (scheme.compare(QLatin1String("https"), ci) == 0)
        site.hostScheme.insert(key, QStringLiteral("https"));
    else
        site.hostScheme.remove(key);
}

QString getSiteHost(const QString &url)
{
    const QString host = hostPart(schemeStripped(url));
    if (host.count(QLatin1Char('.')) == 1)
        return QStringLiteral("www.") + host;
    return host;
}

QString getHostFolder(const QString &url)
{
    QString host = hostPart(schemeStripped(url));
    for (const QChar end : {QLatin1Char('?'), QLatin1Char('#')}) {
        if (const int at = host.indexOf(end); at >= 0)
            host.truncate(at);
    }
    host = host.toLower();
    // The port follows the last ":" outside an IPv6 literal's brackets.
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && colon > host.lastIndexOf(QLatin1Char(']'))) {
        const QStringView port = QStringView(host).mid(colon + 1);
        if (port.isEmpty() || port == QLatin1String("80") || port == QLatin1String("443"))
            host.truncate(colon);
    }
    return host;
}

QString urlPathAfterHost(const QString &url)
{
    QString t = url;
    removeAllNoCase(t, QLatin1String("http://"));
    removeAllNoCase(t, QLatin1String("https://"));
    const int slash = t.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("/");
    const QString rest = t.mid(slash + 1);
    return rest.isEmpty() ? QStringLiteral("/") : rest;
}

static QString siteDomain(const SiteBasis &site)
{
    QString t = site.txtUrl;
    removeAllNoCase(t, QLatin1String("http://"));
    removeAllNoCase(t, QLatin1String("https://"));
    t.remove(QLatin1String("//"));
    t = hostPart(t);
    const QStringList pieces = t.split(QLatin1Char('.'));
    if (pieces.size() > 2)
        return pieces.at(1) + QLatin1Char('.') + pieces.at(2);
    return t;
}

bool containsSiteDomain(const SiteBasis &site, const QString &link)
{
    return link.contains(siteDomain(site), ci);
}

namespace {
// "host[:port]" taken apart: the host in lower case without brackets, and the port as
// written, empty for none or for a scheme's own (80, 443).
struct HostPort {
    QString host;
    QString port;
};
HostPort splitAuthority(QStringView authority)
{
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority = authority.mid(at + 1);
    HostPort out;
    qsizetype colon = -1;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        out.host = authority.mid(1, close < 0 ? -1 : close - 1).toString();
        if (close >= 0 && close + 1 < authority.size() && authority[close + 1] == QLatin1Char(':'))
            colon = close + 1;
    } else {
        colon = authority.indexOf(QLatin1Char(':'));
        out.host = authority.left(colon < 0 ? authority.size() : colon).toString();
    }
    out.host = out.host.toLower();
    if (out.host.endsWith(QLatin1Char('.')))
        out.host.chop(1);
    if (colon >= 0) {
        out.port = authority.mid(colon + 1).toString();
        if (out.port == QLatin1String("80") || out.port == QLatin1String("443"))
            out.port.clear();
    }
    return out;
}

// Where the authority of a scheme-less "host[:port]/path" text ends.
qsizetype authorityEnd(const QString &hostPath)
{
    qsizetype end = 0;
    while (end < hostPath.size() && hostPath[end] != QLatin1Char('/')
           && hostPath[end] != QLatin1Char('?') && hostPath[end] != QLatin1Char('#'))
        ++end;
    return end;
}

// Whether a scheme-less "host[:port]/..." text names a host at all.
bool hasHost(const QString &hostPath)
{
    return !splitAuthority(QStringView(hostPath).left(authorityEnd(hostPath))).host.isEmpty();
}

// Whether the host of `link` is one the user added to the site (SiteBasis::alsoHosts).
bool isAlsoHost(const SiteBasis &basis, const HostPort &link)
{
    for (const QString &also : basis.alsoHosts) {
        if (also.startsWith(QLatin1String("*."))) {
            const QStringView domain = QStringView(also).mid(2);
            if (link.host == domain
                || (link.host.endsWith(domain) && link.host.size() > domain.size()
                    && link.host.at(link.host.size() - domain.size() - 1) == QLatin1Char('.')))
                return true;
        } else if (splitAuthority(also).host == link.host
                   && splitAuthority(also).port == link.port) {
            return true;
        }
    }
    return false;
}

bool onSiteHost(const SiteBasis &basis, const QString &hostPath)
{
    const QString &root = basis.siteRoot;
    const qsizetype rootSlash = root.indexOf(QLatin1Char('/'));
    const HostPort site = splitAuthority(QStringView(root).left(rootSlash < 0 ? root.size() : rootSlash));
    const HostPort link = splitAuthority(QStringView(hostPath).left(authorityEnd(hostPath)));
    if (link.host.isEmpty() || site.host.isEmpty())
        return false;
    QString domain = site.host;
    if (domain.startsWith(QLatin1String("www.")))
        domain.remove(0, 4);
    return (link.host == site.host && link.port == site.port)
        || link.host.endsWith(QLatin1Char('.') + domain);
}

// Whether an absolute link ("host[:port]/path?query", no scheme) is on the site: its host
// and port are the start URL's, or its host is a subdomain of the site's domain (the start
// host without "www."); and its path lies under the start URL's path. Text elsewhere in the
// URL (a path or query quoting the site) counts for nothing.
bool isOnSite(const SiteBasis &basis, const QString &hostPath)
{
    if (!basis.alsoHosts.isEmpty()
        && isAlsoHost(basis, splitAuthority(QStringView(hostPath).left(authorityEnd(hostPath)))))
        return true;
    if (!onSiteHost(basis, hostPath))
        return false;
    const QString &root = basis.siteRoot;
    const qsizetype rootSlash = root.indexOf(QLatin1Char('/'));
    const QStringView rootPath = rootSlash < 0 ? QStringView() : QStringView(root).mid(rootSlash);
    QString path = hostPath.mid(authorityEnd(hostPath));
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return path.startsWith(rootPath, Qt::CaseInsensitive);
}

} // namespace

bool isSiteHost(const SiteBasis &basis, const QString &url)
{
    return onSiteHost(basis, withoutScheme(url));
}

namespace {

ResolvedLink resolveUncached(const SiteBasis &site, const QString &link,
                             const QString &pageUrl, LinkReach reach)
{
    const bool anyHost = reach == LinkReach::Requisite && site.offsiteRequisites;
    ResolvedLink r;

    // The page: host, path (always beginning with "/") and query.
    QString base = pageUrl.isEmpty() ? startHostRoot(site) : withoutScheme(pageUrl.trimmed());
    if (const int h = base.indexOf(QLatin1Char('#')); h >= 0)
        base.truncate(h);
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString baseHost, basePath;
    {
        int end = base.indexOf(QLatin1Char('?'));
        if (end < 0)
            end = base.size();
        const int slash = base.indexOf(QLatin1Char('/'));
        if (slash >= 0 && slash < end) {
            baseHost = base.left(slash);
            basePath = base.mid(slash);
        } else {
            baseHost = base.left(end);
            basePath = QLatin1Char('/') + base.mid(end);
        }
    }
    const QString hostRoot = baseHost + QLatin1Char('/');

    // The reference itself: an opening quote is skipped, the next quote ends it.
    QString t = link;
    t.remove(QLatin1Char('<'));
    t.remove(QLatin1Char('>'));
    t = t.trimmed();
    if (t.startsWith(QLatin1Char('"')) || t.startsWith(QLatin1Char('\'')))
        t.remove(0, 1);
    for (const QChar quote : {QLatin1Char('\''), QLatin1Char('"')}) {
        if (const int q = t.indexOf(quote); q >= 0)
            t.truncate(q);
    }
    // Browsers drop tabs and line breaks inside a URL.
    t.remove(QLatin1Char('\t'));
    t.remove(QLatin1Char('\n'));
    t.remove(QLatin1Char('\r'));
    t = t.trimmed();
    if (const int h = t.indexOf(QLatin1Char('#')); h >= 0) {
        r.hasFragment = true;
        r.fragment = t.mid(h + 1);
        t.truncate(h);
    }

    auto followed = [&](const QString &hostPath) {
        r.kind = ResolvedLink::Followed;
        r.url = tidyHostPath(hostPath);
        r.absolute = schemePrefixFor(site, r.url) + r.url;
    };
    auto notFollowed = [&](const QString &url, const QString &absolute) {
        r.kind = ResolvedLink::NotFollowed;
        r.url = url;
        r.absolute = absolute;
    };

    if (containsNoCase(t, QLatin1String("javascript:"))) {
        notFollowed(hostRoot, t);
        return r;
    }

    const QString scheme = schemeOf(t);
    if (!scheme.isEmpty()) {
        const QString rest = t.mid(scheme.size() + 1);
        const bool http = scheme.compare(QLatin1String("http"), ci) == 0;
        const bool https = scheme.compare(QLatin1String("https"), ci) == 0;
        if (scheme.compare(QLatin1String("mailto"), ci) == 0) {
            notFollowed(t.contains(QLatin1Char('/')) ? t : t + QLatin1Char('/'), t);
            return r;
        }
        if (!http && !https) {
            notFollowed(hostRoot, t);
            return r;
        }
        QString slashed = rest;
        slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (slashed.startsWith(QLatin1String("//"))) {
            const QString hostPath = slashed.mid(2);
            if (isOnSite(site, hostPath)) {
                followed(hostPath);
                // Written with its scheme: a copy that leaves it online keeps that scheme.
                if (https)
                    r.absolute = QStringLiteral("https://") + r.url;
            } else if (anyHost && hasHost(hostPath)) {
                followed(hostPath);
                r.offsite = true;
                r.absolute = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + r.url;
            } else {
                notFollowed(hostRoot, t);
            }
            return r;
        }
        // "http:x" / "https:x" without "//" is a reference relative to this page.
        t = rest;
    }

    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (t.startsWith(QLatin1String("//"))) {
        const QString hostPath = t.mid(2);
        if (isOnSite(site, hostPath)) {
            followed(hostPath);
        } else if (anyHost && hasHost(hostPath)) {
            // Completed with the page's scheme, as a browser does.
            followed(hostPath);
            r.offsite = true;
            r.absolute = schemePrefixFor(site, baseHost) + r.url;
        } else {
            notFollowed(hostRoot, QStringLiteral("http:") + t);
        }
        return r;
    }

    if (t.isEmpty()) {
        followed(baseHost + basePath);
        r.kind = ResolvedLink::SameDocument;
        return r;
    }

    // A relative reference, merged with the page's path.
    QString refPath = t, refQuery;
    bool hasQuery = false;
    if (const int q = t.indexOf(QLatin1Char('?')); q >= 0) {
        refPath = t.left(q);
        refQuery = t.mid(q + 1);
        hasQuery = true;
    }
    QString pagePath = basePath;
    if (const int q = pagePath.indexOf(QLatin1Char('?')); q >= 0)
        pagePath.truncate(q);
    QString path;
    if (refPath.startsWith(QLatin1Char('/')))
        path = refPath;
    else if (refPath.isEmpty())
        path = pagePath; // "?q" keeps the page's path
    else
        path = pagePath.left(pagePath.lastIndexOf(QLatin1Char('/')) + 1) + refPath;
    const QString target = baseHost + path + (hasQuery ? QLatin1Char('?') + refQuery : QString());
    // What a style sheet of another host names relative to itself is that host's too: left
    // online when only the site's own requisites are copied.
    if (reach == LinkReach::Requisite && !anyHost && !onSiteHost(site, target)) {
        const QString url = tidyHostPath(target);
        notFollowed(hostRoot, schemePrefixFor(site, url) + url);
        return r;
    }
    followed(target);
    return r;
}

} // namespace

bool LinkMemoBasis::follow(const SiteBasis &next)
{
    if (site == next)
        return false;
    site = next;
    return true;
}

QString joinedKey(std::initializer_list<QStringView> parts)
{
    qsizetype size = qsizetype(parts.size()) - 1;
    for (const QStringView part : parts)
        size += part.size();
    QString key(size, Qt::Uninitialized);
    QChar *out = key.data();
    bool first = true;
    for (const QStringView part : parts) {
        if (!std::exchange(first, false))
            *out++ = QChar(0);
        // An empty part may have no data at all, and memcpy must not be given a null source.
        if (!part.isEmpty())
            std::memcpy(static_cast<void *>(out), part.data(), size_t(part.size()) * sizeof(QChar));
        out += part.size();
    }
    return key;
}

QStringView linkContext(const QString &link, const QString &pageUrl)
{
    if (link.isEmpty() || pageUrl.isEmpty() || pageUrl.front().isSpace()
        || pageUrl.back().isSpace() || pageUrl.contains(QLatin1Char('\\')))
        return pageUrl;
    const QChar c = link.front();
    const bool path = (c.isLetterOrNumber() || c == QLatin1Char('/') || c == QLatin1Char('.')
                       || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('%')
                       || c == QLatin1Char('~'))
        && !link.contains(QLatin1Char(':'));
    if (!path && !link.startsWith(QLatin1String("http://"), ci)
        && !link.startsWith(QLatin1String("https://"), ci))
        return pageUrl;
    qsizetype end = 0;
    while (end < pageUrl.size() && pageUrl[end] != QLatin1Char('?') && pageUrl[end] != QLatin1Char('#'))
        ++end;
    const qsizetype slash = QStringView(pageUrl).left(end).lastIndexOf(QLatin1Char('/'));
    return QStringView(pageUrl).left(slash < 0 ? end : slash + 1);
}

ResolvedLink resolveLinkTarget(const SiteBasis &site, const QString &link,
                               const QString &pageUrl, LinkReach reach)
{
    // A page's links are resolved when they are queued and again when the page is rewritten,
    // and neighbouring pages share most of theirs.
    thread_local LinkMemoBasis basis;
    thread_local RecentMemo<QString, ResolvedLink> results;
    if (basis.follow(site))
        results.clear();
    const QStringView reachMark = reach == LinkReach::Site ? QStringView() : QStringView(u"r");
    const QString key = joinedKey({link, linkContext(link, pageUrl), reachMark});
    return results.get(key, [&](const QString &) {
        return resolveUncached(site, link, pageUrl, reach);
    });
}


QString resolveLink(const SiteBasis &site, QString &link, QString &base)
{
    if (base.isEmpty())
        base = startHostRoot(site);
    link = resolveLinkTarget(site, link, base).url;
    return link;
}

bool isDotSegment(const QString &seg, int dots, bool encodedDots)
{
    if (!encodedDots)
        return seg.size() == dots && seg.count(QLatin1Char('.')) == dots;
    if (seg.size() < dots || seg.size() > 3 * dots)
        return false;
    if (!seg.contains(QLatin1Char('%')))
        return seg.size() == dots && seg.count(QLatin1Char('.')) == dots;
    QString t = seg;
    t.replace(QLatin1String("%2e"), QLatin1String("."), Qt::CaseInsensitive);
    return t.size() == dots && t.count(QLatin1Char('.')) == dots;
}

namespace {
// Whether a segment of `path` is "." or ".." (or, with `emptyCounts`, empty: a "//").
bool hasSpecialSegment(QStringView path, bool emptyCounts)
{
    const qsizetype n = path.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (path[i] != QLatin1Char('/'))
            continue;
        if (emptyCounts && path[i + 1] == QLatin1Char('/'))
            return true;
        if (path[i + 1] != QLatin1Char('.'))
            continue;
        qsizetype end = i + 2;
        if (end < n && path[end] == QLatin1Char('.'))
            ++end;
        if (end == n || path[end] == QLatin1Char('/'))
            return true;
    }
    return false;
}
} // namespace

bool hasDotSegment(QStringView path)
{
    return hasSpecialSegment(path, false);
}

bool isPlainAbsolutePath(QStringView path)
{
    return path.startsWith(QLatin1Char('/')) && !hasSpecialSegment(path, true);
}

QString removeDotSegments(const QString &path, bool encodedDots)
{
    // A path from "/" without "." or ".." segments comes back as it is: the usual case,
    // decided without taking the path apart.
    if (!path.contains(QLatin1Char('.')) && !(encodedDots && path.contains(QLatin1Char('%'))))
        return path;
    if (path.startsWith(QLatin1Char('/')) && !hasDotSegment(path)
        && !(encodedDots && path.contains(QLatin1Char('%'))))
        return path;
    const QStringList in = path.split(QLatin1Char('/'));
    QStringList out;
    bool trailing = false;
    for (int i = 1; i < in.size(); ++i) {
        const QString &seg = in.at(i);
        const bool last = i == in.size() - 1;
        if (isDotSegment(seg, 1, encodedDots)) {
            trailing = last;
        } else if (isDotSegment(seg, 2, encodedDots)) {
            if (!out.isEmpty())
                out.removeLast();
            trailing = last;
        } else {
            out << seg;
            trailing = false;
        }
    }
    QString r = QLatin1Char('/') + out.join(QLatin1Char('/'));
    if (trailing && !r.endsWith(QLatin1Char('/')))
        r += QLatin1Char('/');
    return r;
}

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

} // namespace pages
