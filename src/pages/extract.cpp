#include "pages/extract.h"

#include "catalogue/files.h"
#include "pages/bytewriter.h"
#include "pages/nextbyte.h"
#include "pages/queueupdates.h"
#include "pages/recentmemo.h"
#include "pages/urlforms.h"

#include <QFile>
#include <QRegularExpression>

#include <cstring>

namespace pages {

namespace {

const char *const imageWords[] = {"jpg", "jpeg", "gif", "png", "bmp"};
const char *const imageExtensions[] = {".jpg", ".jpeg", ".gif", ".png", ".bmp"};
// In the order they are examined: the first one a line holds gives its link.
const char *const linkAttributes[] = {"href", "src", "link", "rel", "file", "virtual"};
const char *const pageMarkers[] = {".htm", ".html", ".pl",   ".jsp",  ".php",
                                   ".asp", ".aspx", ".cf",   ".shtml"};

bool containsAnyImageWord(QByteArrayView line)
{
    for (const char *word : imageWords)
        if (indexOfAsciiNoCase(line, word, 0) >= 0)
            return true;
    return false;
}

// Hands one followed link to the queue of its kind. `allowPages` is false for references
// from style sheets, which never name pages.
void queueLink(crawl::CrawlContext &ctx, const QString &link, const QString &baseUrl,
               bool allowPages)
{
    const ResolvedLink r = resolveLinkTarget(ctx, link, baseUrl);
    if (r.kind != ResolvedLink::Followed)
        return;
    switch (classifyLink(r.url)) {
    case KindImage:
        addOrUpdateImage(ctx, r.url, 0, false, QString());
        break;
    case KindPage:
        if (allowPages)
            addOrUpdatePage(ctx, r.url, 0, false, QString());
        break;
    case KindOther:
        addOrUpdateOther(ctx, r.url, 0, false, QString());
        break;
    }
}

// The lines of `text` split at CR LF, as views into it.
QList<QByteArrayView> splitLines(const QByteArray &text)
{
    QList<QByteArrayView> lines;
    const QByteArrayView all(text);
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = start;
        // A CR LF pair: found through its CR, with memchr's speed.
        for (;;) {
            const void *cr = end < all.size()
                ? std::memchr(all.data() + end, '\r', size_t(all.size() - end))
                : nullptr;
            end = cr ? static_cast<const char *>(cr) - all.data() : -1;
            if (end < 0 || (end + 1 < all.size() && all[end + 1] == '\n'))
                break;
            ++end;
        }
        if (end < 0) {
            lines.append(all.sliced(start));
            break;
        }
        lines.append(all.sliced(start, end - start));
        start = end + 2;
    }
    return lines;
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

AttributeValue findAttributeValue(QByteArrayView line, const char *name)
{
    AttributeValue result;
    char keyBuffer[32];
    QByteArray keyHeap;
    QByteArrayView key;
    const qsizetype nameLength = qsizetype(qstrlen(name));
    if (nameLength + 1 <= qsizetype(sizeof keyBuffer)) {
        for (qsizetype i = 0; i < nameLength; ++i)
            keyBuffer[i] = (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] + 32) : name[i];
        keyBuffer[nameLength] = '=';
        key = QByteArrayView(keyBuffer, nameLength + 1);
    } else {
        keyHeap = QByteArray(name).toLower() + '=';
        key = keyHeap;
    }
    const qsizetype at = indexOfAsciiNoCase(line, key, 0);
    if (at < 0)
        return result;
    qsizetype i = at + key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    qsizetype end = i;
    QByteArrayView value;
    if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
        const char quote = line[i];
        qsizetype close = line.indexOf(quote, i + 1);
        if (close < 0) {
            // An unclosed quote: the value runs to the end of the tag.
            close = line.indexOf('>', i + 1);
            if (close < 0)
                close = line.size();
            end = close;
        } else {
            end = close + 1;
        }
        value = line.sliced(i + 1, close - i - 1);
    } else {
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '>')
            ++end;
        value = line.sliced(i, end - i);
    }
    result.start = i;
    result.length = end - i;
    result.value = decodeEntities(QString::fromLatin1(value).trimmed());
    return result;
}

QString decodeEntities(const QString &value)
{
    if (!value.contains(QLatin1Char('&')))
        return value;
    QString v = value;
    v.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    return v;
}

QString pageUrlOf(const crawl::CrawlContext &ctx, int channel)
{
    const QString url = ctx.channels[channel].channelUrl;
    if (url.isEmpty() || url == QLatin1String("/"))
        return withoutScheme(ctx.txtUrl);
    return url;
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

QString linkCandidate(QByteArrayView line)
{
    // Every link is an attribute value: a line without "=" names none.
    if (!line.contains('='))
        return QString();
    const auto has = [&](QByteArrayView lowerKey) {
        return indexOfAsciiNoCase(line, lowerKey, 0) >= 0;
    };
    const qsizetype img = indexOfAsciiNoCase(line, "<img ", 0);
    if (img >= 0 && containsAnyImageWord(line)) {
        const char *name = has("background=") ? "background" : has("src=") ? "src" : nullptr;
        // An image tag without a picture attribute names nothing to fetch.
        if (!name)
            return QString();
        QByteArrayView tag = line.sliced(img + 1);
        const qsizetype close = tag.indexOf('>');
        if (close < 0)
            return QString(); // the tag never ends before the next one
        return findAttributeValue(tag.first(close + 1), name).value;
    }
    // The first of the names, in their order, that stands right before a "=".
    for (const char *name : linkAttributes) {
        char key[16];
        const qsizetype length = qsizetype(qstrlen(name));
        std::memcpy(key, name, size_t(length));
        key[length] = '=';
        if (indexOfAsciiNoCase(line, QByteArrayView(key, length + 1), 0) >= 0)
            return findAttributeValue(line, name).value;
    }
    return QString();
}

LinkKind classifyLink(const QString &resolvedUrl)
{
    if (containsAnyDotted(resolvedUrl, imageExtensions))
        return KindImage;
    if (containsAnyDotted(resolvedUrl, pageMarkers))
        return KindPage;
    if (resolvedUrl.endsWith(QLatin1Char('/')))
        return KindPage;
    // Only the last path segment decides: the host's dots say nothing about the resource,
    // so host/about is a page.
    const QStringView path = QStringView(resolvedUrl).left(resolvedUrl.indexOf(QLatin1Char('?')));
    const QStringView last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!last.contains(QLatin1Char('.')))
        return KindPage;
    return KindOther;
}

const QRegularExpression &cssUrlPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"(url\(\s*(['"]?)([^'")]*)\1\s*\))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QStringList cssUrlReferences(const QString &css)
{
    // A site's sheet comes back with every page: it is read once.
    thread_local RecentMemo<QString, QStringList> memo(256);
    return memo.get(css, [](const QString &text) {
        QStringList refs;
        auto it = cssUrlPattern().globalMatch(text);
        while (it.hasNext()) {
            const QString ref = it.next().captured(2).trimmed();
            if (!ref.isEmpty())
                refs.append(ref);
        }
        return refs;
    });
}

void extractLinksFromText(crawl::CrawlContext &ctx, const QByteArray &page,
                          const QString &pageUrl)
{
    if (!ctx.state.isDownloading)
        return;
    const QByteArray cut = cutPageText(page);
    ctx.state.pendingWorkText = cut;

    bool inStyleBlock = false;
    for (const QByteArrayView line : splitLines(cut)) {
        if (!ctx.state.isDownloading)
            return;
        if (startsWithAsciiNoCase(line, "<style"))
            inStyleBlock = true;
        else if (startsWithAsciiNoCase(line, "</style"))
            inStyleBlock = false;

        const QString candidate = linkCandidate(line);
        if (!candidate.isEmpty())
            queueLink(ctx, candidate, pageUrl, true);

        // Pictures named by the page's own style rules belong to a complete copy too.
        if ((inStyleBlock || indexOfAsciiNoCase(line, "style=", 0) >= 0)
            && indexOfAsciiNoCase(line, "url(", 0) >= 0) {
            for (const QString &ref : cssUrlReferences(QString::fromLatin1(line)))
                queueLink(ctx, decodeEntities(ref), pageUrl, false);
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

void queueCssReferences(crawl::CrawlContext &ctx, const QString &cssText,
                        const QString &sheetUrl)
{
    for (const QString &ref : cssUrlReferences(cssText))
        queueLink(ctx, ref, sheetUrl, false);
}

} // namespace pages
