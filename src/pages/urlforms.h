#pragma once
// URL forms of the crawl: hosts, host folders, paths after the host, the on-site test
// and link resolution. URLs are plain text (never decoded); queued URLs carry no scheme.
// Scheme prefixes ("http://", "https://") are recognised in any letter case.
#include "pages/sitebasis.h"

#include <QHash>
#include <QString>

#include <initializer_list>

namespace pages {

// The host of `url` (scheme stripped, text before the first "/"); "www." is put in front
// of a host of exactly two labels ("example.com" -> "www.example.com").
QString getSiteHost(const QString &url);
// The name of the URL's host folder: the host in lower case, with its port unless that is
// 80 or 443, which queue texts (without a scheme) cannot tell apart ("127.0.0.1:8080").
QString getHostFolder(const QString &url);
// The text after the host without its leading "/"; "/" when there is none.
QString urlPathAfterHost(const QString &url);
// True when `link` contains the site's domain (derived from the start URL site.txtUrl, e.g.
// "example.com" for "http://www.example.com/").
bool containsSiteDomain(const SiteBasis &site, const QString &link);

// Letter-case-blind matching of URL texts against fixed lower-case ASCII patterns
// ("http://", ".php"): only A-Z are folded, which keeps it fast and position-exact.
qsizetype indexOfNoCase(QStringView text, QLatin1StringView lowerPattern, qsizetype from = 0);
inline bool containsNoCase(QStringView text, QLatin1StringView lowerPattern)
{
    return indexOfNoCase(text, lowerPattern) >= 0;
}
// Removes every non-overlapping occurrence, scanning left to right.
void removeAllNoCase(QString &text, QLatin1StringView lowerPattern);

// `url` without a leading "http://" or "https://" (any letter case).
QString withoutScheme(const QString &url);
// Whether `value` starts with a scheme ("mailto:", "https:", "x-y.z+w:").
bool hasScheme(QStringView value);

// The key a host's scheme is remembered under: "host[:port]" of `url` (scheme stripped), in
// lower case.
QString schemeHostKey(const QString &url);
// "https://" when the crawl reaches the host of `url` over TLS (site.hostScheme), else
// "http://".
QString schemePrefixFor(const SiteBasis &site, const QString &url);
// Records the scheme ("http" or "https") of the host of `url` for the rest of the crawl.
void rememberHostScheme(SiteBasis &site, const QString &url, const QString &scheme);

// Whether the host (and port) of `url` ("host[:port]/..." with or without a scheme) is the
// site's: the start URL's host or a subdomain of its domain. The path is not looked at.
bool isSiteHost(const SiteBasis &site, const QString &url);

// How far a reference may lead: a page link only to the site; what a page loads to be
// shown (a requisite) to any host when site.offsiteRequisites is set.
enum class LinkReach { Site, Requisite };

// The outcome of resolving one reference found in a page.
struct ResolvedLink {
    enum Kind {
        Followed,     // an on-site http(s) reference: `url` is where it leads
        SameDocument, // empty or fragment-only: `url` is the page itself
        NotFollowed,  // off-site, another scheme (mailto:, ftp: ...) or javascript:
    };
    Kind kind = NotFollowed;
    // What resolveLink returns: the scheme-less queue form "host/path[?query]" for a
    // followed or same-document reference; for a reference that is not followed, the root
    // of the page's host ("host/"), except "mailto:" texts, which stay as written (with "/"
    // appended when they hold none) so the admission rules refuse them.
    QString url;
    // The reference made absolute, for leaving a link that is not downloaded pointing where
    // it pointed: the host's scheme (schemePrefixFor) + url for followed references, the
    // text as written (quotes and fragment cut) for absolute ones, javascript: and other
    // schemes.
    QString absolute;
    // The text after the first "#" (without the "#"); hasFragment tells "x#" from "x".
    QString fragment;
    bool hasFragment = false;
    // A followed requisite outside the site (another host, or the site's host outside the
    // start folder): `absolute` then holds the scheme the reference asks for.
    bool offsite = false;
};

// Resolves `link` as a browser does against `pageUrl`, the URL of the page that holds it,
// given in scheme-less queue form ("www.example.com/dir/page.htm"; a leading scheme is
// accepted and ignored). An empty `pageUrl` means the root of the start URL's host.
// Relative references follow RFC 3986 ("b.htm" on /dir/page.htm is /dir/b.htm, "../x"
// climbs one folder, never above the host); scheme-less text is always a path;
// "//host/path", "http://..." and "https://..." are on the site when they contain
// site.siteRoot,
// else not followed. Backslashes count as "/", repeated "/" collapse, quotes end the link.
// With LinkReach::Requisite (and site.offsiteRequisites) an http(s) reference on any host
// is followed too.
ResolvedLink resolveLinkTarget(const SiteBasis &site, const QString &link,
                               const QString &pageUrl, LinkReach reach = LinkReach::Site);

// The crawl values remembered link outcomes depend on besides their texts: the whole
// SiteBasis (start URL, site root, site folder, host schemes, the off-host setting and hosts).
struct LinkMemoBasis {
    SiteBasis site;
    // Takes site's values; true when they differ from the ones held, so what was remembered
    // under those must be forgotten.
    bool follow(const SiteBasis &next);
};

// The part of `pageUrl` that resolving `link` against it depends on: the page's folder
// ("host/dir/") for a path or an absolute "http(s)://" URL, the whole page URL for
// anything else ("", "?q", "#part", other schemes). Pages of one folder share the
// outcomes of such links.
// Whether one of `dotted` (".ext" forms: a dot, a letter, more, lower case) stands anywhere
// in `text`, letter case ignored: every match starts at a dot followed by a letter, so only
// those are tried (the dots of a numeric host start none).
template <typename Words>
bool containsAnyDotted(QStringView text, const Words &dotted)
{
    const char16_t *d = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (d[i] != u'.' || (d[i + 1] | 0x20) < u'a' || (d[i + 1] | 0x20) > u'z')
            continue;
        for (const char *word : dotted) {
            qsizetype j = 1;
            for (; word[j]; ++j) {
                if (i + j >= n)
                    break;
                char16_t c = d[i + j];
                if (c >= u'A' && c <= u'Z')
                    c = char16_t(c + 32);
                if (c != char16_t(word[j]))
                    break;
            }
            if (!word[j])
                return true;
        }
    }
    return false;
}

// The texts one after another, each after the first behind a NUL (which no URL holds): a
// memo key made in one allocation.
QString joinedKey(std::initializer_list<QStringView> parts);

QStringView linkContext(const QString &link, const QString &pageUrl);
inline QString linkContextKey(const QString &link, const QString &pageUrl)
{
    return linkContext(link, pageUrl).toString();
}

// Text form of resolveLinkTarget: `link` is replaced by the resolved text and returned.
// `base` is the URL of the page holding the link (scheme-less queue form, see above); when
// empty it is set to the root of the start URL's host ("www.example.com/").
QString resolveLink(const SiteBasis &site, QString &link, QString &base);

// "." or ".." (dots = 1 or 2) as a path segment; with `encodedDots` also written "%2e".
bool isDotSegment(const QString &seg, int dots, bool encodedDots);
// RFC 3986 dot-segment removal on an absolute path ("/a/b/../c" -> "/a/c"); ".." never
// climbs above "/". Link resolution keeps "%2e" as written (URLs are never decoded); the
// local naming takes it as a dot too, so no encoded form can climb out of the site folder.
QString removeDotSegments(const QString &path, bool encodedDots);
// Whether a segment of `path` is "." or ".." (written as such).
bool hasDotSegment(QStringView path);
// A path from "/" without "//" and without "." or ".." segments.
bool isPlainAbsolutePath(QStringView path);

// Folder depth of a URL text: the number of non-empty "/"-separated pieces, 0 when it
// holds no "/" ("www.example.com/dir/page.htm" is 3, "www.example.com/" is 1).
int urlDepth(const QString &url);

} // namespace pages
