#include "pages/localnaming.h"

#include "pages/recentmemo.h"
#include "pages/urlforms.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace pages {

namespace {

// The file system takes 255 bytes a name; the rest is room for the temporary name a page
// rewrite writes beside its file (".part").
constexpr int maxNameBytes = 240;
// Linux refuses paths of 4096 bytes and more; this leaves room for the NUL and for the
// temporary names a save may use beside its file.
constexpr int maxPathBytes = 4000;
constexpr int hashDigits = 12;

// Types a browser opening a file from disk shows or hands on by its name; a saved file
// name always ends in one of them (lower case, compared letter case ignored).
bool isStaticType(QStringView ext)
{
    static const QSet<QString> types = [] {
        QSet<QString> s;
        for (const char *e :
             {"htm",  "html", "xhtml", "xht",  "css",  "js",   "mjs",  "json", "xml",  "xsl",
              "txt",  "csv",  "md",    "svg",  "svgz", "png",  "gif",  "jpg",  "jpeg", "jpe",
              "jfif", "webp", "bmp",   "ico",  "cur",  "avif", "apng", "tif",  "tiff", "psd",
              "pdf",  "ps",   "eps",   "zip",  "gz",   "tgz",  "bz2",  "xz",   "7z",   "rar",
              "tar",  "lz",   "lzma",  "zst",  "cab",  "exe",  "msi",  "dmg",  "iso",  "img",
              "deb",  "rpm",  "apk",   "jar",  "bin",  "dat",  "mp3",  "mp4",  "m4a",  "m4v",
              "aac",  "flac", "ogg",   "oga",  "ogv",  "opus", "wav",  "weba", "webm", "mid",
              "midi", "avi",  "mov",   "qt",   "mpg",  "mpeg", "mpe",  "flv",  "swf",  "wmv",
              "wma",  "asf",  "ra",    "ram",  "rm",   "fla",  "3gp",  "mkv",  "doc",  "docx",
              "dot",  "xls",  "xlsx",  "ppt",  "pptx", "pps",  "odt",  "ods",  "odp",  "odg",
              "rtf",  "epub", "woff",  "woff2", "ttf", "otf",  "eot",  "map",  "wasm", "ics",
              "vcf",  "kml",  "kmz",   "gpx",  "srt",  "vtt",  "rss",  "atom", "torrent"})
            s.insert(QString::fromLatin1(e));
        return s;
    }();
    return !ext.isEmpty() && ext.size() <= 8 && types.contains(ext.toString().toLower());
}

// The type of `name` with its dot (".css"), or "" when it holds no ".".
QStringView typeOf(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot) : QStringView();
}

bool endsWithStaticType(QStringView name)
{
    const QStringView type = typeOf(name);
    return !type.isEmpty() && isStaticType(type.mid(1));
}

// Names that stand for their folder's start page (whole names only, no query).
bool isIndexName(const QString &name)
{
    static const char *const names[] = {"index.php", "default.php", "default.htm", "index.asp",
                                        "default.asp"};
    for (const char *n : names) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

qsizetype utf8Size(QStringView s)
{
    qsizetype bytes = 0;
    for (const QChar c : s)
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    return bytes;
}

QString stableHash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(hashDigits));
}

// `text` cut to at most `room` bytes of UTF-8, never inside a character.
QString cutToBytes(const QString &text, qsizetype room)
{
    qsizetype bytes = 0, end = 0;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size()
            && text.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = utf8Size(QStringView(text).mid(i, units));
        if (bytes + size > room)
            break;
        bytes += size;
        i += units;
        end = i;
    }
    return text.left(end);
}

// Whether `name` carries a mark: "~" and hashDigits lower-case hex digits at its end or
// right before its last ".".
bool looksMarked(QStringView name)
{
    const auto markEndsAt = [&](qsizetype end) {
        if (end < hashDigits + 1 || name.at(end - hashDigits - 1) != QLatin1Char('~'))
            return false;
        for (qsizetype i = end - hashDigits; i < end; ++i) {
            const char16_t c = name.at(i).unicode();
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
                return false;
        }
        return true;
    };
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return markEndsAt(name.size()) || (dot >= 0 && markEndsAt(dot));
}

// body + "~" + hash of `original` + type, `body` cut so the whole fits one name.
QString marked(const QString &body, const QString &type, const QString &original)
{
    const QString tail = QLatin1Char('~') + stableHash(original) + type;
    return cutToBytes(body, maxNameBytes - utf8Size(tail)) + tail;
}

// What a name cannot hold, escaped: NUL, "/" (a query's, the path has none left) and a
// lone surrogate (it has no UTF-8 form and would be written as some other character).
// `changed` tells the caller to mark the name: the URL may hold the escape literally.
QString escaped(const QString &text, bool &changed)
{
    changed = false;
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() == 0 || c == QLatin1Char('/')) {
            if (!changed)
                out = text.left(i);
            changed = true;
            out += c.unicode() == 0 ? QLatin1String("%00") : QLatin1String("%2F");
            continue;
        }
        if (c.isSurrogate()) {
            const bool pairStart = c.isHighSurrogate() && i + 1 < text.size()
                && text.at(i + 1).isLowSurrogate();
            const bool pairEnd = c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate();
            if (!pairStart && !pairEnd) {
                if (!changed)
                    out = text.left(i);
                changed = true;
                out += QLatin1String("%EF%BF%BD");
                continue;
            }
        }
        if (changed)
            out += c;
    }
    return changed ? out : text;
}

// A host or folder name: marked when it is empty, "." or "..", had to be escaped, is too
// long, already looks marked, or ends in a static type, the ending every saved file name
// has (beside host folders lie the site's data.dat and data2.dat).
QString safeFolderName(const QString &segment)
{
    bool changed = false;
    const QString body = escaped(segment, changed);
    const bool mark = changed || segment.isEmpty() || segment == QLatin1String(".")
        || segment == QLatin1String("..") || looksMarked(body)
        || utf8Size(body) > maxNameBytes || endsWithStaticType(body);
    return mark ? marked(body, QString(), segment) : body;
}

// The local name of a file: `leaf` is the path's last segment ("" for a folder URL).
QString localName(const QString &leaf, bool hasQuery, const QString &query)
{
    if (!hasQuery && (leaf.isEmpty() || isIndexName(leaf) || !leaf.contains(QLatin1Char('.'))))
        return QStringLiteral("index.htm");
    const QString original = hasQuery ? leaf + QLatin1Char('?') + query : leaf;
    const QStringView leafType = typeOf(leaf);
    const bool isStatic = !leafType.isEmpty() && isStaticType(leafType.mid(1));
    QString body, type;
    bool mark = false;
    if (isStatic && !hasQuery) {
        body = leaf.chopped(leafType.size());
        type = leafType.toString();
        // "X.htm" is also the name X gets when X's type has ".htm" appended.
        if (type == QLatin1String(".htm")) {
            const QStringView x = typeOf(body);
            mark = !x.isEmpty() && !isStaticType(x.mid(1));
        }
    } else {
        body = original;
        type = isStatic ? leafType.toString() : QStringLiteral(".htm");
    }
    bool changed = false;
    body = escaped(body, changed);
    mark = mark || changed || looksMarked(QString(body + type))
        || utf8Size(body) + utf8Size(type) > maxNameBytes;
    return mark ? marked(body, type, original) : body + type;
}

// The path's segments with "\" taken as "/", empty ones dropped and "." and ".." (also
// written "%2e") resolved, never above the host; `folderUrl` tells whether the path ends
// with a folder (a "/", a dot segment or no segment at all).
QStringList resolvedSegments(QStringView path, bool &folderUrl)
{
    QStringList out;
    folderUrl = true;
    for (const QStringView piece : path.tokenize(QLatin1Char('/'))) {
        const QString seg = piece.toString();
        folderUrl = true;
        if (seg.isEmpty() || isDotSegment(seg, 1, true))
            continue;
        if (isDotSegment(seg, 2, true)) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out << seg;
        folderUrl = false;
    }
    return out;
}

// The path of `target` relative to the folder of `pageFile`, as QDir::relativeFilePath
// gives it; worked out on the texts when both are plain absolute paths.
QString relativePathFromPage(const QString &pageFile, const QString &target)
{
    if (!isPlainAbsolutePath(pageFile) || !isPlainAbsolutePath(target)
        || target.endsWith(QLatin1Char('/')))
        return QDir(QFileInfo(pageFile).absolutePath()).relativeFilePath(target);
    const QStringView folder = QStringView(pageFile).left(pageFile.lastIndexOf(QLatin1Char('/')));
    // Longest common run of whole folders.
    qsizetype common = 0; // length of the shared prefix, ending before a "/"
    const qsizetype limit = std::min(folder.size(), target.size());
    for (qsizetype i = 0; i <= limit; ++i) {
        const bool folderEnds = i == folder.size() || folder[i] == QLatin1Char('/');
        const bool targetEnds = i == target.size() || target[i] == QLatin1Char('/');
        if (folderEnds && targetEnds)
            common = i;
        if (i == limit || folder[i] != target[i])
            break;
    }
    QString out;
    for (qsizetype i = common; i < folder.size(); ++i) {
        if (folder[i] == QLatin1Char('/'))
            out += QLatin1String("../");
    }
    out += QStringView(target).mid(common + 1);
    if (out.isEmpty()) // the folder itself
        return QDir(QFileInfo(pageFile).absolutePath()).relativeFilePath(target);
    return out;
}

} // namespace

QString getFileNameFromUrl(QString &url)
{
    url = withoutScheme(url);
    if (const int hash = url.indexOf(QLatin1Char('#')); hash >= 0)
        url.truncate(hash);
    const int q = url.indexOf(QLatin1Char('?'));
    const QStringView before = QStringView(url).left(q >= 0 ? q : url.size());
    const qsizetype slash =
        std::max(before.lastIndexOf(QLatin1Char('/')), before.lastIndexOf(QLatin1Char('\\')));
    QString name = slash >= 0 ? before.mid(slash + 1).toString() : QString();
    if (q >= 0)
        name += QStringView(url).mid(q);
    return name.isEmpty() ? QStringLiteral("index.htm") : name;
}

QString getLocalFileName(const QString &name)
{
    const int q = name.indexOf(QLatin1Char('?'));
    return q >= 0 ? localName(name.left(q), true, name.mid(q + 1)) : localName(name, false, {});
}

QString localReference(const QString &fromPageFile, const QString &targetFile)
{
    // Everything a browser would read differently in a reference is escaped: "%", blanks,
    // "#", "?", quotes, ":" (a scheme), "&" (an entity in the page's text), "(" ")" (an
    // unquoted CSS url()), "," (srcset lists) and anything beyond ASCII.
    return QString::fromLatin1(
        QUrl::toPercentEncoding(relativePathFromPage(fromPageFile, targetFile), "/!$*+;=@~"));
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
LocalTarget computeLocalTarget(const SiteBasis &basis, const QString &url)
{
    LocalTarget t;
    QString site = basis.txtSaveAs;
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    if (url.isEmpty() || site.isEmpty())
        return t; // without a site folder nothing has a place

    QString u = withoutScheme(url);
    if (const int hash = u.indexOf(QLatin1Char('#')); hash >= 0)
        u.truncate(hash);
    const int q = u.indexOf(QLatin1Char('?'));
    const bool hasQuery = q >= 0;
    const QString query = hasQuery ? u.mid(q + 1) : QString();
    QString before = hasQuery ? u.left(q) : u;
    before.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = before.indexOf(QLatin1Char('/'));
    const QString host = getHostFolder(slash >= 0 ? before.left(slash) : before);
    bool folderUrl = true;
    QStringList segments =
        resolvedSegments(slash >= 0 ? QStringView(before).mid(slash) : QStringView(), folderUrl);

    // What is fetched is what is named: the resolved path, query as written.
    t.normalisedUrl = (slash >= 0 ? before.left(slash) : before) + QLatin1Char('/')
        + segments.join(QLatin1Char('/'))
        + (folderUrl && !segments.isEmpty() ? QStringLiteral("/") : QString())
        + (hasQuery ? QLatin1Char('?') + query : QString());
    QString normalised = t.normalisedUrl;
    t.fileName = getFileNameFromUrl(normalised);

    const QString leaf = folderUrl ? QString() : segments.takeLast();
    if (!hasQuery && !leaf.isEmpty() && !leaf.contains(QLatin1Char('.')))
        segments << leaf; // a name without a type is a folder holding its index.htm
    const QString name = localName(leaf, hasQuery, query);

    QStringList folders;
    folders.reserve(segments.size());
    for (const QString &seg : segments)
        folders << safeFolderName(seg);
    const QString hostFolder = safeFolderName(host);

    // Folders past the path limit become one marked folder naming all of them.
    qsizetype total = utf8Size(site) + 1 + utf8Size(hostFolder) + 1 + utf8Size(name);
    for (const QString &f : folders)
        total += utf8Size(f) + 1;
    if (total > maxPathBytes && !folders.isEmpty()) {
        qsizetype room = maxPathBytes - (utf8Size(site) + 1 + utf8Size(hostFolder) + 1)
            - (hashDigits + 2) - utf8Size(name);
        qsizetype keep = 0;
        while (keep < folders.size() && utf8Size(folders.at(keep)) + 1 <= room)
            room -= utf8Size(folders.at(keep++)) + 1;
        const QString rest = segments.mid(keep).join(QLatin1Char('/'));
        folders.erase(folders.begin() + keep, folders.end());
        folders << marked(QString(), QString(), rest);
    }

    t.folder = site + QLatin1Char('/') + hostFolder + QLatin1Char('/');
    for (const QString &f : folders)
        t.folder += f + QLatin1Char('/');
    t.path = t.folder + name;
    t.dirToCreate = t.folder.chopped(1);
    return t;
}
} // namespace

LocalTarget localTargetFor(const SiteBasis &site, const QString &url)
{
    // A page's rewrite asks for the files of its links, and the transfers of those files ask
    // again soon after; neighbouring pages share most links. The answers depend only on the
    // site folder and the text.
    thread_local RecentMemo<QString, LocalTarget> memo;
    memo.dependOn(site.txtSaveAs);
    return memo.get(url, [&](const QString &u) { return computeLocalTarget(site, u); });
}


QString getLocalPath(const SiteBasis &site, const QString &url)
{
    return localTargetFor(site, url).path;
}

} // namespace pages
