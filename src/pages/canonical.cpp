#include "pages/canonical.h"

#include "pages/recentmemo.h"
#include "pages/urlforms.h"

namespace pages {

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

QString canonicalPass(const SiteBasis &site, QString url)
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
        url = withoutScheme(site.txtUrl);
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
QString canonicalUncached(const SiteBasis &site, const QString &url)
{
    QString form = canonicalPass(site, url);
    for (int pass = 0; pass < 8 && !form.isEmpty(); ++pass) {
        QString again = canonicalPass(site, form);
        if (again == form)
            break;
        form = std::move(again);
    }
    return form;
}

} // namespace

QString withLowerHost(const QString &url)
{
    const int slash = url.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return url.toLower();
    return url.left(slash).toLower() + url.mid(slash);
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

QString canonicalPageUrl(const SiteBasis &site, QString url)
{
    // Remembered: the same link texts come back page after page, and the form depends on
    // nothing else but the start URL.
    thread_local RecentMemo<QString, QString> memo;
    memo.dependOn(site.txtUrl);
    return memo.get(url, [&](const QString &u) { return canonicalUncached(site, u); });
}

} // namespace pages
