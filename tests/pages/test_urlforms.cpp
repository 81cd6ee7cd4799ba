/*
 * Checks how link text found on a page becomes the address the crawl stores, and the smaller steps
 * this rests on: host and folder names, paths, dot segments and memo keys. Most tests are tables
 * whose rows build a context from a start URL and compare the outcome. Resolving yields an address
 * without scheme for the queue, an absolute one with scheme, and a kind that tells whether the
 * link is followed. That kind depends on the start URL, the added hosts, the off-host setting and
 * whether the reference is a page link or something a page loads. One test also compares
 * remembered outcomes with fresh ones, as results are shared between pages.
 */
#include "pages/urlforms.h"
#include "pagetestsupport.h"
#include "testsupport.h"

using pages::ResolvedLink;

// Makes the enum known to Qt's meta-type system, which addColumn and QFETCH use to store and read
// table values.
Q_DECLARE_METATYPE(ResolvedLink::Kind)

class TestUrlForms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void siteHostAndFolder_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("folder");
        QTest::newRow("two labels get www") << "http://example.com/a.htm" << "www.example.com" << "example.com";
        QTest::newRow("www host") << "http://www.example.com/" << "www.example.com" << "www.example.com";
        QTest::newRow("subdomain") << "http://img.example.com" << "img.example.com" << "img.example.com";
        QTest::newRow("subdomain with path") << "http://img.example.com/a.gif" << "img.example.com" << "img.example.com";
        QTest::newRow("deep subdomain") << "http://a.b.example.com/" << "a.b.example.com" << "a.b.example.com";
        QTest::newRow("same first label, other domain") << "docs.b.com/x" << "docs.b.com" << "docs.b.com";
        QTest::newRow("host without dots") << "localhost/x" << "localhost" << "localhost";
        QTest::newRow("scheme-less queue form") << "news.example.com/a.htm" << "news.example.com" << "news.example.com";
        // A scheme that lost its first letter must still be skipped, or "ttp:" would be taken for
        // the host.
        QTest::newRow("clipped scheme") << "ttp://img.example.com/" << "img.example.com" << "img.example.com";
        QTest::newRow("scheme in capitals is still a scheme") << "HTTP://www.example.com/" << "www.example.com" << "www.example.com";
        QTest::newRow("secure scheme is recognised") << "https://x.example.com/" << "x.example.com" << "x.example.com";
        QTest::newRow("host in capitals") << "WWW.Example.COM/Dir/" << "WWW.Example.COM" << "www.example.com";
        QTest::newRow("port stays with the host") << "127.0.0.1:8080/a.htm" << "127.0.0.1:8080" << "127.0.0.1:8080";
        QTest::newRow("numeric hosts stay apart") << "127.0.0.2/a.htm" << "127.0.0.2" << "127.0.0.2";
        // Both spellings of a site, with and without its default port, must share one folder, so
        // the port goes from the folder name while the host keeps it.
        QTest::newRow("port 80 is the default") << "www.example.com:80/a.htm" << "www.example.com:80" << "www.example.com";
        QTest::newRow("port 443 is the default") << "https://www.example.com:443/" << "www.example.com:443" << "www.example.com";
        QTest::newRow("empty port") << "www.example.com:/a.htm" << "www.example.com:" << "www.example.com";
        // The port is compared whole: 8443 ends in 443 but is a port of its own, so it stays.
        QTest::newRow("port 8443 kept") << "h.example.com:8443" << "h.example.com:8443" << "h.example.com:8443";
        // The colons inside the brackets belong to the address. Only what follows "]" can be a
        // port, so "[::1]" must not lose its last part.
        QTest::newRow("IPv6 literal keeps its colons") << "[::1]:8080/x" << "[::1]:8080" << "[::1]:8080";
        QTest::newRow("IPv6 literal without port") << "[::1]/x" << "[::1]" << "[::1]";
        QTest::newRow("query without a path") << "www.example.com?x=1:80" << "www.example.com?x=1:80" << "www.example.com";
        QTest::newRow("empty") << "" << "" << "";
    }
    void siteHostAndFolder()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(QString, folder);
        QCOMPARE(pages::getSiteHost(url), host);
        QCOMPARE(pages::getHostFolder(url), folder);
    }

    // The path comes back without its leading slash, as in "a/b.htm". A lone "/" stands for the
    // root, whether or not the URL wrote the slash.
    void pathAfterHost_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("file") << "http://h/a/b.htm" << "a/b.htm";
        QTest::newRow("root") << "http://h/" << "/";
        QTest::newRow("bare host") << "http://h" << "/";
        QTest::newRow("folder") << "http://h/a/" << "a/";
        // The host ends at the first slash after the scheme; the later one in the query is plain
        // text and is kept.
        QTest::newRow("secure, any case") << "HTTPS://h/x?q=/y" << "x?q=/y";
        QTest::newRow("scheme-less") << "www.example.com/d/p.php?id=5" << "d/p.php?id=5";
    }
    void pathAfterHost()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QCOMPARE(pages::urlPathAfterHost(url), path);
    }

    void siteDomain_data()
    {
        QTest::addColumn<QString>("startUrl");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("contains");
        // Letter case is ignored when the domain is looked for in the link.
        QTest::newRow("www start") << "http://www.example.com/" << "img.EXAMPLE.com/a.gif" << true;
        QTest::newRow("two-label start") << "http://example.com" << "x.example.com/" << true;
        QTest::newRow("country domain keeps two labels") << "http://www.example.co.uk/" << "a.example.co" << true;
        QTest::newRow("deep start host") << "http://a.b.example.com/" << "x.b.example/" << true;
        QTest::newRow("other site") << "http://www.example.com/" << "www.example.net/" << false;
        QTest::newRow("capital scheme in start URL") << "HTTP://www.example.com/" << "cdn.example.com" << true;
    }
    void siteDomain()
    {
        QFETCH(QString, startUrl);
        QFETCH(QString, link);
        QFETCH(bool, contains);
        auto ctx = pagetest::makeContext(startUrl);
        QCOMPARE(pages::containsSiteDomain(*ctx, link), contains);
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("startUrl");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<ResolvedLink::Kind>("kind");
        const QString start = QStringLiteral("http://www.example.com/");
        // Doubles as the expected address of links that are not followed: they get the root of the
        // page's host in place of their own target.
        const QString root = QStringLiteral("www.example.com/");
        const QString page = QStringLiteral("www.example.com/dir/page.htm");
        const auto F = ResolvedLink::Followed, S = ResolvedLink::SameDocument,
                   N = ResolvedLink::NotFollowed;

        // Links on the root page.
        QTest::newRow("root: file") << start << root << "page2.htm" << "www.example.com/page2.htm" << F;
        QTest::newRow("root: sub folder") << start << root << "sub/x.htm" << "www.example.com/sub/x.htm" << F;
        QTest::newRow("root: absolute path") << start << root << "/dir/a.htm" << "www.example.com/dir/a.htm" << F;
        QTest::newRow("root: absolute on-site URL") << start << root << "http://www.example.com/x/y.htm" << "www.example.com/x/y.htm" << F;
        QTest::newRow("root: off-site URL is not followed") << start << root << "http://example.net/z.htm" << root << N;
        // There is nothing above the root, so the ".." is dropped and the file is looked for in
        // the root itself.
        QTest::newRow("root: parent of the root stays at the root") << start << root << "../up.htm" << "www.example.com/up.htm" << F;
        QTest::newRow("root: fragment only") << start << root << "#top" << root << S;
        QTest::newRow("root: fragment cut") << start << root << "page.htm#part" << "www.example.com/page.htm" << F;
        QTest::newRow("root: javascript") << start << root << "javascript:go()" << root << N;
        // "//" takes over the page's scheme and names a host. This one is a subdomain of the site,
        // so it is followed.
        QTest::newRow("root: network-path on-site") << start << root << "//img.example.com/a.gif" << "img.example.com/a.gif" << F;
        // An exception to the root address: the text stays, with a slash added, so that the rules
        // can recognise "mailto:" and refuse it.
        QTest::newRow("root: mailto is kept for the rules to refuse") << start << root << "mailto:info@example.com" << "mailto:info@example.com/" << N;
        QTest::newRow("root: empty link is the page itself") << start << root << "" << root << S;

        // Links on a page in a folder resolve against that page.
        QTest::newRow("page: sibling file") << start << page << "b.htm" << "www.example.com/dir/b.htm" << F;
        QTest::newRow("page: parent folder") << start << page << "../up.htm" << "www.example.com/up.htm" << F;
        QTest::newRow("page: dot segment") << start << page << "./x.htm" << "www.example.com/dir/x.htm" << F;
        QTest::newRow("page: dot-dot inside") << start << page << "a/../b.htm" << "www.example.com/dir/b.htm" << F;
        QTest::newRow("page: climbing never leaves the host") << start << page << "../../../../x.htm" << "www.example.com/x.htm" << F;
        // A link that is only a query keeps the page's file name and replaces its query; it does
        // not resolve against the folder.
        QTest::newRow("page: query only") << start << page << "?q=1" << "www.example.com/dir/page.htm?q=1" << F;
        // Slashes after "?" are data. They must neither split the path nor be collapsed.
        QTest::newRow("page: query keeps its slashes") << start << page << "p.php?path=/a/b" << "www.example.com/dir/p.php?path=/a/b" << F;
        QTest::newRow("page: fragment only is the page") << start << page << "#top" << page << S;
        // The quote ends the link before any text, which leaves an empty link, and that means the
        // page itself.
        QTest::newRow("page: lone quote is the page") << start << page << "\"" << page << S;
        QTest::newRow("page: quote ends the link") << start << page << "a.htm'more text" << "www.example.com/dir/a.htm" << F;
        // An opening quote is skipped and the next one ends the value, so what follows from the
        // tag, here alt=x, is dropped.
        QTest::newRow("page: quoted value") << start << page << "'a.htm' alt=x" << "www.example.com/dir/a.htm" << F;
        QTest::newRow("page: angle brackets dropped") << start << page << "<b.htm>" << "www.example.com/dir/b.htm" << F;
        QTest::newRow("page: spaces trimmed") << start << page << "  b.htm  " << "www.example.com/dir/b.htm" << F;
        QTest::newRow("page: backslashes are slashes") << start << page << "..\\img\\a.gif" << "www.example.com/img/a.gif" << F;
        QTest::newRow("page: repeated slashes collapse") << start << page << "a//b///c.htm" << "www.example.com/dir/a/b/c.htm" << F;
        // Without a scheme or "//" the text cannot name a host, however much it looks like one;
        // browsers read it as a path too.
        QTest::newRow("page: host-like text is a path") << start << page << "news.example.com/a.htm" << "www.example.com/dir/news.example.com/a.htm" << F;
        QTest::newRow("page: other host text is a path") << start << page << "www.example.net/p.htm" << "www.example.com/dir/www.example.net/p.htm" << F;
        QTest::newRow("page: off-site network path not followed") << start << page << "//cdn.example.net/x.gif" << root << N;
        // Only literal dots climb. "%2e%2e" stays an ordinary folder name and reaches the result
        // unchanged.
        QTest::newRow("page: encoded dots are not decoded") << start << page << "%2e%2e/x.htm" << "www.example.com/dir/%2e%2e/x.htm" << F;
        QTest::newRow("page: scheme in capitals") << start << page << "HTTP://www.example.com/X.htm" << "www.example.com/X.htm" << F;
        // The scheme without "//" names no host, so it is dropped and the rest resolves against
        // the page's folder.
        QTest::newRow("page: http without slashes is relative") << start << page << "http:c.htm" << "www.example.com/dir/c.htm" << F;
        QTest::newRow("page: secure link to the site is followed") << start << page << "https://www.example.com/s.htm" << "www.example.com/s.htm" << F;
        QTest::newRow("page: secure link in capitals") << start << page << "HTTPS://www.example.com/S.htm" << "www.example.com/S.htm" << F;
        QTest::newRow("page: secure off-site link not followed") << start << page << "https://www.example.net/s.htm" << root << N;
        QTest::newRow("page: other scheme not followed") << start << page << "ftp://example.com/f.zip" << root << N;
        // A colon counts as the end of a scheme only before the path or query begins; here it
        // comes after "?".
        QTest::newRow("page: colon in query is no scheme") << start << page << "p.php?t=a:b" << "www.example.com/dir/p.php?t=a:b" << F;

        // The page's own host is the base: no "www." is added to a two-label host.
        QTest::newRow("two-label page host") << "http://example.com/" << "example.com/dir/p.htm" << "b.htm" << "example.com/dir/b.htm" << F;
        QTest::newRow("page given with scheme") << start << "http://www.example.com/dir/p.htm#x" << "b.htm" << "www.example.com/dir/b.htm" << F;
        // The folder is taken from the path before "?". Searching the whole text for the last
        // slash would give "dir/p.php?a=/b/" as the folder.
        QTest::newRow("page with a query") << start << "www.example.com/dir/p.php?a=/b/c" << "d.htm" << "www.example.com/dir/d.htm" << F;

        // A start URL with a path narrows what absolute links count as on the site.
        const QString docs = QStringLiteral("http://www.example.com/docs/");
        QTest::newRow("docs site: absolute link outside docs") << docs << "www.example.com/docs/a.htm" << "http://www.example.com/other.htm" << root << N;
        QTest::newRow("docs site: absolute link inside docs") << docs << "www.example.com/docs/a.htm" << "http://www.example.com/docs/b.htm" << "www.example.com/docs/b.htm" << F;
        // On the site means the start URL's host and port, or a subdomain of its domain;
        // the site's name elsewhere in a URL does not count.
        const QString loop = QStringLiteral("http://127.0.0.1:8080/");
        const QString loopPage = QStringLiteral("127.0.0.1:8080/a.htm");
        QTest::newRow("on-site: same host and port") << loop << loopPage << "http://127.0.0.1:8080/x.htm" << "127.0.0.1:8080/x.htm" << F;
        QTest::newRow("off-site: other host quoting the site in its path") << loop << loopPage << "http://127.0.0.2:8080/127.0.0.1:8080/x.htm" << "127.0.0.1:8080/" << N;
        QTest::newRow("off-site: same host, other port") << loop << loopPage << "http://127.0.0.1:9090/x.htm" << "127.0.0.1:8080/" << N;
        QTest::newRow("off-site: same host without the port") << loop << loopPage << "http://127.0.0.1/x.htm" << "127.0.0.1:8080/" << N;
        QTest::newRow("off-site: site quoted in the query") << start << page << "http://evil.example.net/?u=www.example.com/" << root << N;
        // The part before "@" is a user name; the host is what follows it, here evil.example.net.
        QTest::newRow("off-site: site as user name") << start << page << "http://www.example.com@evil.example.net/x.htm" << root << N;
        // A subdomain must end in a dot followed by the domain. "notexample.com" ends in the same
        // letters but has no dot before them.
        QTest::newRow("off-site: name that only ends like the domain") << "http://example.com/" << "example.com/a.htm" << "http://www.notexample.com/x.htm" << "example.com/" << N;
        QTest::newRow("on-site: www form of a bare start host") << "http://example.com/" << "example.com/a.htm" << "http://www.example.com/x.htm" << "www.example.com/x.htm" << F;
        QTest::newRow("on-site: subdomain") << start << page << "http://img.example.com/a.gif" << "img.example.com/a.gif" << F;
        // Case and default port are ignored for the comparison only; the address keeps the host as
        // the link wrote it.
        QTest::newRow("on-site: host in capitals, default port written") << start << page << "http://WWW.Example.COM:80/c.htm" << "WWW.Example.COM:80/c.htm" << F;
        // The host would qualify, but the start URL's path /docs/ applies to subdomains as well.
        QTest::newRow("off-site: subdomain outside the start path") << docs << "www.example.com/docs/a.htm" << "http://img.example.com/a.gif" << root << N;
        // A relative link stays on the page's host and is followed outside the start path, while
        // the absolute link to other.htm above is not.
        QTest::newRow("docs site: relative link leaves docs") << docs << "www.example.com/docs/a.htm" << "../other.htm" << "www.example.com/other.htm" << F;
    }
    void resolve()
    {
        QFETCH(QString, startUrl);
        QFETCH(QString, page);
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QFETCH(ResolvedLink::Kind, kind);
        auto ctx = pagetest::makeContext(startUrl);
        const ResolvedLink r = pages::resolveLinkTarget(*ctx, link, page);
        QCOMPARE(r.url, expected);
        QCOMPARE(r.kind, kind);

        // resolveLink works on its arguments: the link is overwritten with the result, and a base
        // that is not empty must come back unchanged. Hence the copies.
        QString text = link, base = page;
        QCOMPARE(pages::resolveLink(*ctx, text, base), expected);
        QCOMPARE(text, expected);
        QCOMPARE(base, page);
    }

    // What a page loads is followed on any host (with the scheme it names, or the page's
    // for a "//" reference); with the site setting off, and for page links always, only
    // the site's own. A sheet of another host leads relative references to that host.
    void resolveRequisites_data()
    {
        QTest::addColumn<QString>("startUrl");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("link");
        // Off-host references are followed only when this and the next column are both true;
        // either one alone is not enough.
        QTest::addColumn<bool>("offsite");      // the site's setting
        QTest::addColumn<bool>("requisite");    // the reference's reach
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("absolute");
        QTest::addColumn<ResolvedLink::Kind>("kind");
        const auto F = ResolvedLink::Followed, N = ResolvedLink::NotFollowed;
        const QString start = QStringLiteral("http://www.example.com/");
        const QString page = QStringLiteral("www.example.com/dir/page.htm");
        const QString sheet = QStringLiteral("cdn.example.net/css/site.css");
        QTest::newRow("CDN picture") << start << page << "http://cdn.example.net/a.png" << true << true << "cdn.example.net/a.png" << "http://cdn.example.net/a.png" << F;
        // The absolute form keeps the named scheme, in lower case, and the port. The queue address
        // keeps the port but has no scheme.
        QTest::newRow("https CDN keeps its scheme") << start << page << "HTTPS://cdn.example.net:8443/a.js" << true << true << "cdn.example.net:8443/a.js" << "https://cdn.example.net:8443/a.js" << F;
        QTest::newRow("protocol-relative on an http page") << start << page << "//cdn.example.net/x.css" << true << true << "cdn.example.net/x.css" << "http://cdn.example.net/x.css" << F;
        QTest::newRow("protocol-relative on an https page") << "https://www.example.com/" << page << "//cdn.example.net/x.css" << true << true << "cdn.example.net/x.css" << "https://cdn.example.net/x.css" << F;
        QTest::newRow("page link to the CDN stays online") << start << page << "http://cdn.example.net/page.html" << true << false << "www.example.com/" << "http://cdn.example.net/page.html" << N;
        QTest::newRow("setting off: CDN picture stays online") << start << page << "http://cdn.example.net/a.png" << false << true << "www.example.com/" << "http://cdn.example.net/a.png" << N;
        // The same kind of link is refused as a page link when it leaves /docs/. What a page needs
        // is fetched wherever it lies.
        QTest::newRow("site host outside the start folder") << "http://www.example.com/docs/" << "www.example.com/docs/a.htm" << "http://www.example.com/static/s.css" << true << true << "www.example.com/static/s.css" << "http://www.example.com/static/s.css" << F;
        QTest::newRow("relative in a CDN sheet") << start << sheet << "../img/b.png" << true << true << "cdn.example.net/img/b.png" << "http://cdn.example.net/img/b.png" << F;
        // The fallback address is the root of the sheet's own host, cdn.example.net, and not that
        // of the start URL.
        QTest::newRow("setting off: relative in a CDN sheet stays online") << start << sheet << "../img/b.png" << false << true << "cdn.example.net/" << "http://cdn.example.net/img/b.png" << N;
        QTest::newRow("setting off: the site's own picture") << start << page << "../img/c.png" << false << true << "www.example.com/img/c.png" << "http://www.example.com/img/c.png" << F;
        // Nothing stands between "//" and the path, so there is no host to fetch from; the
        // absolute form stays as written.
        QTest::newRow("no host is no requisite") << start << page << "http:///x.png" << true << true << "www.example.com/" << "http:///x.png" << N;
        QTest::newRow("other schemes stay as written") << start << page << "data:image/png;base64,AA" << true << true << "www.example.com/" << "data:image/png;base64,AA" << N;
    }
    void resolveRequisites()
    {
        QFETCH(QString, startUrl);
        QFETCH(QString, page);
        QFETCH(QString, link);
        QFETCH(bool, offsite);
        QFETCH(bool, requisite);
        QFETCH(QString, url);
        QFETCH(QString, absolute);
        QFETCH(ResolvedLink::Kind, kind);
        const bool secure = startUrl.startsWith(QLatin1String("https://"));
        auto ctx = pagetest::makeContext(secure ? QStringLiteral("http://") + startUrl.mid(8) : startUrl);
        if (secure)
            pages::rememberHostScheme(*ctx, startUrl, QStringLiteral("https"));
        ctx->offsiteRequisites = offsite;
        // The same link may be followed as a requisite and left online as a page link, so the
        // caller has to say which it is.
        const ResolvedLink r = pages::resolveLinkTarget(
            *ctx, link, page, requisite ? pages::LinkReach::Requisite : pages::LinkReach::Site);
        QCOMPARE(r.kind, kind);
        QCOMPARE(r.url, url);
        QCOMPARE(r.absolute, absolute);
    }

    // Hosts the user adds are the site's, on any path: a named host with its port, or a
    // domain and its subdomains for "*.domain"; nothing else follows from them.
    void alsoHosts_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("followed");
        QTest::newRow("named host") << "http://docs.example.org/a/b.htm" << true;
        QTest::newRow("named host in capitals") << "http://DOCS.example.org/" << true;
        // A host added without a port stands for the default port alone, and one added with a port
        // for exactly that port.
        QTest::newRow("named host, other port") << "http://docs.example.org:8080/" << false;
        QTest::newRow("named host with its port") << "http://mirror.example.net:8080/x.htm" << true;
        QTest::newRow("named host, without the port") << "http://mirror.example.net/x.htm" << false;
        QTest::newRow("subdomain of a named host") << "http://a.docs.example.org/" << false;
        // "*.wiki.example" covers the bare domain as well as the names below it.
        QTest::newRow("domain of a wildcard") << "https://wiki.example/x.htm" << true;
        QTest::newRow("subdomain of a wildcard") << "//en.wiki.example/x.htm" << true;
        // The match has to begin at a dot, so "notwiki.example" is not covered although its ending
        // is the same.
        QTest::newRow("name that only ends like the wildcard") << "http://notwiki.example/x.htm" << false;
        QTest::newRow("unlisted host") << "http://example.org/" << false;
    }
    void alsoHosts()
    {
        QFETCH(QString, link);
        QFETCH(bool, followed);
        // The start path is /docs/ and no link in the table lies under it, so followed rows prove
        // that added hosts are not bound to that path.
        auto ctx = pagetest::makeContext(QStringLiteral("http://www.example.com/docs/"));
        ctx->alsoHosts = {QStringLiteral("docs.example.org"), QStringLiteral("mirror.example.net:8080"),
                          QStringLiteral("*.wiki.example")};
        const ResolvedLink r = pages::resolveLinkTarget(*ctx, link, QStringLiteral("www.example.com/docs/a.htm"));
        QCOMPARE(r.kind == ResolvedLink::Followed, followed);
    }

    void resolveDetails()
    {
        auto ctx = pagetest::makeContext();
        const QString page = QStringLiteral("www.example.com/dir/page.htm");

        ResolvedLink r = pages::resolveLinkTarget(*ctx, QStringLiteral("b.htm#sec-2"), page);
        // The fragment is stored apart, without its "#", and is left out of the absolute address,
        // so links to different places in one page share a target.
        QVERIFY(r.hasFragment);
        QCOMPARE(r.fragment, QStringLiteral("sec-2"));
        QCOMPARE(r.absolute, QStringLiteral("http://www.example.com/dir/b.htm"));

        r = pages::resolveLinkTarget(*ctx, QStringLiteral("b.htm#"), page);
        // "b.htm#" and "b.htm" both have an empty fragment; only this flag tells them apart.
        QVERIFY(r.hasFragment);
        QVERIFY(r.fragment.isEmpty());
        r = pages::resolveLinkTarget(*ctx, QStringLiteral("b.htm"), page);
        QVERIFY(!r.hasFragment);

        // Links that are not downloaded keep a usable absolute form.
        r = pages::resolveLinkTarget(*ctx, QStringLiteral("http://example.net/z.htm#a"), page);
        QCOMPARE(r.absolute, QStringLiteral("http://example.net/z.htm"));
        r = pages::resolveLinkTarget(*ctx, QStringLiteral("//cdn.example.net/x.gif"), page);
        // The "//" form names no scheme, so the page's is put in front.
        QCOMPARE(r.absolute, QStringLiteral("http://cdn.example.net/x.gif"));
        r = pages::resolveLinkTarget(*ctx, QStringLiteral("mailto:a@b.example"), page);
        // The absolute form is the address as written. The slash added to the queue address of a
        // mailto link does not appear here.
        QCOMPARE(r.absolute, QStringLiteral("mailto:a@b.example"));
    }

    // Outcomes are shared by the pages of one folder where linkContextKey says so: for every
    // link and pair of pages, what the second page gets after the first page's outcome was
    // remembered must equal what it gets worked out afresh.
    void sharedOutcomesMatchFreshOnes()
    {
        // This context keeps its memory between the next two calls, so the second can be answered
        // from what the first one left.
        auto ctx = pagetest::makeContext();
        // The same crawl but for one more host known over TLS that no link names: switching
        // between the two forgets everything remembered.
        auto fresh = pagetest::makeContext();
        fresh->hostScheme.insert(QStringLiteral("unrelated.example"), QStringLiteral("https"));
        // Some links depend only on the page's folder, others on the whole page address ("?q=1",
        // "#x", an empty one, "http:"). Spaces, tabs and quotes in front must not hide which sort
        // a link is.
        const QStringList links = {
            "b.htm", "?q=1", "", "#x", "http:", "http:?q", "https:#y", "b.htm?x#y", "../up.htm",
            "/abs/c.htm", "%2e%2e/x.htm", " b.htm", "'?q'", "\"#x\"", "\tb.htm", "mailto:a@b.example",
            "javascript:go()", "http://www.example.com/a/", "HTTPS://www.example.com/s.htm",
            "//www.example.com/x.gif", "http://elsewhere.example/z.htm", "sub\\c.htm", "~u/",
        };
        const QStringList pages = {
            "www.example.com/dir/page.htm", "www.example.com/dir/other.htm?a=1/2",
            "www.example.com/dir/", "www.example.com/dir/x.htm#frag", "www.example.com/dir",
            "www.example.com", "www.example.com?k=v/w",
        };
        // Compares all five parts, since a wrongly shared outcome might differ only in its
        // fragment or absolute form.
        const auto same = [](const ResolvedLink &a, const ResolvedLink &b) {
            return a.kind == b.kind && a.url == b.url && a.absolute == b.absolute
                && a.fragment == b.fragment && a.hasFragment == b.hasFragment;
        };
        for (const QString &link : links) {
            for (const QString &first : pages) {
                for (const QString &second : pages) {
                    // The order matters: using the other context empties the memory, so the
                    // expected value must be worked out before the two calls on ctx and not
                    // between them.
                    const ResolvedLink expected = pages::resolveLinkTarget(*fresh, link, second);
                    // Called only to leave its outcome in memory; the result itself is not needed.
                    pages::resolveLinkTarget(*ctx, link, first);
                    const ResolvedLink got = pages::resolveLinkTarget(*ctx, link, second);
                    QVERIFY2(same(got, expected),
                             qPrintable(link + " on " + second + " after " + first + ": " + got.url
                                        + " instead of " + expected.url));
                }
            }
        }
        // A plain relative link needs just the folder, so every page in it shares one key. The
        // slash in "a=1/2" belongs to the query and must not lengthen the folder.
        QCOMPARE(pages::linkContextKey("b.htm", "www.example.com/dir/other.htm?a=1/2"),
                 QStringLiteral("www.example.com/dir/"));
        // A query-only link keeps the file name, so its key is the whole page; a shared folder key
        // would hand one page's answer to another.
        QCOMPARE(pages::linkContextKey("?q", "www.example.com/dir/page.htm"),
                 QStringLiteral("www.example.com/dir/page.htm"));
    }

    // Paths without "." or ".." segments come back unchanged without being taken apart;
    // every other path goes through the full removal.
    void dotSegments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("hasDots");
        QTest::newRow("file with extension") << "/a/b.htm" << "/a/b.htm" << false;
        // A segment counts only if it is exactly "." or "..". Names that start with, contain or
        // consist of more dots are left alone.
        QTest::newRow("dotted names are not segments") << "/.hidden/a..b/.../x." << "/.hidden/a..b/.../x." << false;
        QTest::newRow("single dot") << "/a/./b.htm" << "/a/b.htm" << true;
        QTest::newRow("double dot") << "/a/b/../c.htm" << "/a/c.htm" << true;
        // A dot segment at the end stands for a folder, so the result ends in a slash: "/a/b/.."
        // gives "/a/".
        QTest::newRow("trailing dot-dot") << "/a/b/.." << "/a/" << true;
        QTest::newRow("trailing dot") << "/a/." << "/a/" << true;
        // Each ".." at the root is dropped without effect, which is what keeps a link from leaving
        // its host.
        QTest::newRow("climbing above the root") << "/../../x.htm" << "/x.htm" << true;
    }

    void dotSegments()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QFETCH(bool, hasDots);
        // The quick check has to agree with the removal: if it missed a segment, the path would be
        // passed on with the dots still in it.
        QCOMPARE(pages::hasDotSegment(path), hasDots);
        QCOMPARE(pages::removeDotSegments(path, false), expected);
    }

    void emptyBaseIsTheStartHostRoot_data()
    {
        QTest::addColumn<QString>("startUrl");
        QTest::addColumn<QString>("base");
        // Only the host of the start URL is used; its folder /docs/ is dropped.
        QTest::newRow("www start") << "http://www.example.com/docs/" << "www.example.com/";
        QTest::newRow("two-label start keeps its host") << "http://example.com" << "example.com/";
        QTest::newRow("start without scheme") << "example.com/a/" << "example.com/";
    }
    void emptyBaseIsTheStartHostRoot()
    {
        QFETCH(QString, startUrl);
        QFETCH(QString, base);
        auto ctx = pagetest::makeContext(startUrl);
        // b starts empty on purpose: the call fills it with the start host's root, and the second
        // call below then uses that value as its base.
        QString link = QStringLiteral("x.htm"), b;
        QCOMPARE(pages::resolveLink(*ctx, link, b), base + QStringLiteral("x.htm"));
        QCOMPARE(b, base);
        // The first call replaced the link with its result, so it is emptied again. An empty link
        // then gives the base itself.
        link.clear();
        QCOMPARE(pages::resolveLink(*ctx, link, b), base);
    }

    void memoKeysKeepTheirPartsApart()
    {
        using pages::joinedKey;
        // A zero character stands between the parts, as it is not expected in a URL; "/" or a
        // space could be part of either text.
        QCOMPARE(joinedKey({u"a.htm", u"host/d/"}), QStringLiteral("a.htm") + QChar(0) + "host/d/");
        QCOMPARE(joinedKey({u"x"}), QStringLiteral("x"));
        // Empty parts still get their separators: two of them come before "f/", so a part keeps
        // its position when those in front are empty.
        QCOMPARE(joinedKey({u"", u"", u"f/"}), QString(QChar(0)) + QChar(0) + "f/");
        // The same letters split differently never make the same key.
        QVERIFY(joinedKey({u"ab", u"c"}) != joinedKey({u"a", u"bc"}));
    }
};

TB_TEST_MAIN(QCoreApplication, TestUrlForms)
#include "test_urlforms.moc"
