#include "pages/localnaming.h"

#include "pages/recentmemo.h"
#include "pages/urlforms.h"

#include <QCryptographicHash>
#include <QHash>

namespace pages {

namespace {

constexpr auto ci = Qt::CaseInsensitive;
constexpr int maxNameBytes = 255;

// The URL without scheme, its path's dot segments resolved (never above the host).
QString withResolvedPath(const QString &url)
{
    QString u = withoutScheme(url);
    const int q = u.indexOf(QLatin1Char('?'));
    const int end = q >= 0 ? q : u.size();
    const int slash = u.indexOf(QLatin1Char('/'));
    if (slash < 0 || slash > end)
        return u;
    return u.left(slash) + removeDotSegments(u.mid(slash, end - slash), true) + u.mid(end);
}

QString stableHash(const QString &name)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// Cuts `stem` so that stem + "~" + hash + tail fits the file system's name limit.
QString shortened(const QString &name, const QString &stem, const QString &tail)
{
    const QString suffix = QLatin1Char('~') + stableHash(name) + tail;
    const int room = maxNameBytes - int(suffix.toUtf8().size());
    int bytes = 0, end = 0;
    for (int i = 0; i < stem.size();) {
        int units = 1, size = 3;
        const char16_t c = stem.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < stem.size() && stem.at(i + 1).isLowSurrogate()) {
            units = 2;
            size = 4;
        } else if (c < 0x80) {
            size = 1;
        } else if (c < 0x800) {
            size = 2;
        }
        if (bytes + size > room)
            break;
        bytes += size;
        i += units;
        end = i;
    }
    return stem.left(end) + suffix;
}

QString withoutForbidden(QString name)
{
    name.replace(QChar(0), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

// A folder name never holds a "." (so it can never be taken for a saved file, and "." and
// ".." cannot occur) and is never empty.
QString safeFolderName(const QString &name)
{
    QString n = withoutForbidden(name);
    n.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (n.isEmpty())
        n = QStringLiteral("_");
    if (n.toUtf8().size() > maxNameBytes)
        n = shortened(name, n, QString());
    return n;
}

// A saved file name always holds a "." and is never "." or "..".
QString safeFileName(const QString &name)
{
    QString n = withoutForbidden(name);
    if (n.count(QLatin1Char('.')) == n.size())
        n.prepend(QLatin1Char('_'));
    if (!n.contains(QLatin1Char('.')))
        n += QLatin1String(".htm");
    if (n.toUtf8().size() > maxNameBytes) {
        const int dot = n.lastIndexOf(QLatin1Char('.'));
        QString ext = n.mid(dot);
        if (ext.toUtf8().size() > 32)
            ext = QStringLiteral(".htm");
        n = shortened(name, n.left(dot), ext);
    }
    return n;
}

} // namespace

const QStringList &dynamicExtensions()
{
    static const QStringList list = {
        QStringLiteral(".asp"), QStringLiteral(".php"),  QStringLiteral(".cf"),
        QStringLiteral("aspx"), QStringLiteral("jsp"),   QStringLiteral("shtml"),
        QStringLiteral("pl"),
    };
    return list;
}

QString getFileNameFromUrl(QString &url)
{
    if (const int q = url.indexOf(QLatin1Char('?')); q >= 0) {
        QString query = url.mid(q + 1);
        query.remove(QLatin1Char('/'));
        query.remove(QLatin1Char('\\'));
        url = url.left(q) + QLatin1Char('?') + query;
    }
    removeAllNoCase(url, QLatin1String("http://"));
    removeAllNoCase(url, QLatin1String("https://"));
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    if (url.isEmpty() || slash < 0)
        return QStringLiteral("index.htm");
    const QString name = url.mid(slash + 1);
    return name.isEmpty() ? QStringLiteral("index.htm") : name;
}

QString getLocalFileName(const QString &name)
{
    static const char *const indexNames[] = {"index.php", "default.php", "default.htm",
                                             "index.asp", "default.asp"};
    if (name.isEmpty())
        return QStringLiteral("index.htm");
    for (const char *n : indexNames) {
        if (containsNoCase(name, QLatin1String(n)))
            return QStringLiteral("index.htm");
    }
    QString result = name;
    QString baseExtension;
    bool hadQuery = false;
    if (const int q = name.indexOf(QLatin1Char('?')); q >= 0) {
        const QString base = name.left(q);
        QString query = name.mid(q);
        for (const QChar c : {QLatin1Char('?'), QLatin1Char('='), QLatin1Char('&'),
                              QLatin1Char('/')})
            query.remove(c);
        result = base + query;
        const int dot = base.indexOf(QLatin1Char('.'));
        baseExtension = dot >= 0 ? base.mid(dot) : base;
        hadQuery = true;
    }
    if (result == QLatin1String("index.htm") || result.size() <= 4)
        return result;
    for (const QString &e : dynamicExtensions()) {
        if (result.endsWith(e))
            return result + QLatin1String(".htm");
    }
    if (hadQuery) {
        for (const QString &e : dynamicExtensions()) {
            if (baseExtension.endsWith(e))
                return result + QLatin1String(".htm");
        }
    }
    return result;
}

QString getFileType(const QString &url)
{
    const QString last = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    QString ext = last.mid(dot + 1);
    if (const int q = ext.indexOf(QLatin1Char('?')); q >= 0)
        ext.truncate(q);
    return ext;
}

int getIconIndex(const QString &url)
{
    struct Row {
        int icon;
        std::initializer_list<const char *> exts;
    };
    static const Row rows[] = {
        {1, {".htm", ".txt", ".asp"}},
        {2, {".php", ".pl", ".css", ".js"}},
        {3, {".exe", ".msi"}},
        {4, {".jpg", ".jpeg"}},
        {5, {".gif"}},
        {6, {".png", ".bmp"}},
        {7, {".mp3", ".mid", ".ra", ".wav"}},
        {8, {".mpg", ".mpeg", ".avi", ".mov", ".rm", ".swf", ".fla"}},
        {9, {".xls"}},
        {10, {".doc", ".rtf"}},
        {11, {".ppt"}},
    };
    for (const Row &row : rows) {
        if (containsAnyDotted(url, row.exts))
            return row.icon;
    }
    return 12;
}

namespace {
LocalTarget computeLocalTarget(const crawl::CrawlContext &ctx, const QString &url)
{
    LocalTarget t;
    QString site = ctx.txtSaveAs;
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    if (url.isEmpty() || site.isEmpty())
        return t; // without a site folder nothing has a place

    const QString u = withResolvedPath(url);

    // Folders: the subdomain folder, then the folders of the path after the host. A URL
    // with a query is kept directly in its subdomain folder.
    QString p = urlPathAfterHost(u);
    if (p.contains(QLatin1Char('/')) && p.contains(QLatin1Char('?')) && p.size() >= 2)
        p.remove(QLatin1Char('/'));
    else if (p.contains(QLatin1Char('\\')))
        p.remove(QLatin1Char('\\'));
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList folders{safeFolderName(getSubdomainFolder(u))};
    const QStringList pieces = p.left(qMax(0, p.lastIndexOf(QLatin1Char('/'))))
                                   .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int subdomainLevel = folders.size();
    for (const QString &piece : pieces) {
        if (isDotSegment(piece, 1, true))
            continue;
        if (isDotSegment(piece, 2, true)) {
            if (folders.size() > subdomainLevel)
                folders.removeLast();
            continue;
        }
        folders << safeFolderName(piece);
    }
    t.folder = site + QLatin1Char('/') + folders.join(QLatin1Char('/')) + QLatin1Char('/');

    // File: the URL's file name, renamed for local use; a name without a "." becomes a
    // folder holding index.htm.
    QString normalised = u;
    t.fileName = getFileNameFromUrl(normalised);
    t.normalisedUrl = normalised;
    const QString local = getLocalFileName(t.fileName);
    if (t.fileName.contains(QLatin1Char('.'))) {
        t.path = t.folder + safeFileName(local);
        t.dirToCreate = t.folder.left(t.folder.size() - 1);
    } else {
        t.dirToCreate = t.folder + safeFolderName(local);
        t.path = t.dirToCreate + QLatin1String("/index.htm");
    }
    return t;
}
} // namespace

LocalTarget localTargetFor(const crawl::CrawlContext &ctx, const QString &url)
{
    // A page's rewrite asks for the files of its links, and the transfers of those files ask
    // again soon after; neighbouring pages share most links. The answers depend only on the
    // site folder and the text.
    thread_local RecentMemo<QString, LocalTarget> memo(8192);
    memo.dependOn(ctx.txtSaveAs);
    return memo.get(url, [&](const QString &u) { return computeLocalTarget(ctx, u); });
}


QString getLocalPath(const crawl::CrawlContext &ctx, const QString &url)
{
    return localTargetFor(ctx, url).path;
}

} // namespace pages
