#include "pages/rewrite.h"

#include "catalogue/files.h"
#include "pages/bytewriter.h"
#include "pages/extract.h"
#include "pages/localnaming.h"
#include "pages/nextbyte.h"
#include "pages/queueupdates.h"
#include "pages/recentmemo.h"
#include "pages/urlforms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace pages {

namespace {

// Lines as a text reader sees them: CR LF, LF or CR end a line; a final line end does not
// start another line. Each line is handed to `take` as a view into `text`.
template <typename Take>
void forEachLine(const QByteArray &text, Take take)
{
    const char *d = text.constData();
    const qsizetype n = text.size();
    NextByte<2> lineEnd(d, n, {'\r', '\n'});
    qsizetype start = 0;
    for (qsizetype end = lineEnd.from(0); end < n; end = lineEnd.from(start)) {
        take(QByteArrayView(d + start, end - start));
        start = end + 1;
        if (d[end] == '\r' && start < n && d[start] == '\n')
            ++start;
    }
    if (start < n)
        take(QByteArrayView(d + start, n - start));
}

// A pass writes every processed line after a line break, and one more line break at the end.
// `line` gives each line's processed text by appending it to the output.
template <typename Line>
QByteArray runPass(const QByteArray &text, Line line)
{
    ByteWriter out(text.size() + text.size() / 8 + 16);
    forEachLine(text, [&](QByteArrayView in) {
        out += "\r\n";
        line(in, out);
    });
    out += "\r\n";
    return out.take();
}

QByteArray passCutTags(const QByteArray &page)
{
    return runPass(page, [](QByteArrayView line, ByteWriter &out) {
        qsizetype run = 0;
        for (qsizetype i = line.indexOf('<'); i >= 0; i = line.indexOf('<', i + 1)) {
            out += line.sliced(run, i - run);
            out += "\r\n";
            run = i;
        }
        out += line.sliced(run);
    });
}

bool isStylesheetLine(QByteArrayView line)
{
    // Most lines name no link: only the bytes after each "<" are looked at for one.
    const char *d = line.data();
    const char *end = d + line.size();
    bool link = false;
    for (auto *p = static_cast<const char *>(std::memchr(d, '<', size_t(end - d))); p && !link;
         p = static_cast<const char *>(std::memchr(p + 1, '<', size_t(end - p - 1))))
        link = startsWithAsciiNoCase(QByteArrayView(p + 1, end - p - 1), "link");
    return link && indexOfAsciiNoCase(line, "href=", 0) >= 0
        && indexOfAsciiNoCase(line, "stylesheet", 0) >= 0;
}


bool hasScheme(const QString &value)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return re.match(value).hasMatch();
}

// "https:" or "http:": what a "//host/path" reference on the page takes from the page, as
// a browser completes it.
QString pageScheme(const crawl::CrawlContext &ctx, const QString &pageUrl)
{
    return schemePrefixFor(ctx, pageUrl.isEmpty() ? ctx.txtUrl : pageUrl).chopped(2);
}

QString stylesheetFetchUrl(const crawl::CrawlContext &ctx, QByteArrayView line,
                           const QString &pageUrl)
{
    const QString href = findAttributeValue(line, "href").value;
    if (href.isEmpty())
        return QString();
    if (href.startsWith(QLatin1String("//")))
        return pageScheme(ctx, pageUrl) + href;
    const ResolvedLink r = resolveLinkTarget(ctx, href, pageUrl);
    if (r.kind == ResolvedLink::Followed) {
        return schemePrefixFor(ctx, r.url) + r.url;
    }
    // A style sheet on another host is still written into the page: fetched from where
    // the link points.
    if (r.kind == ResolvedLink::NotFollowed
        && (r.absolute.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || r.absolute.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)))
        return r.absolute;
    return QString();
}

// Puts a line break before every "<" and before every src=, href= and background= (whose
// names come out in lower case), so each attribute value starts a line of its own.
void cutAttributes(QByteArrayView line, ByteWriter &out)
{
    // Every break goes before a "<" or before a name that ends at a "=": only those two
    // bytes are looked for, and the names checked backwards from the "=" (their last letters
    // differ, so at most one of them ends there).
    static const QByteArrayView names[] = {"src", "href", "background"};
    const char *d = line.data();
    const qsizetype n = line.size();
    NextByte<2> marks(d, n, {'<', '='});
    qsizetype run = 0; // start of the text not yet copied
    for (qsizetype i = marks.from(0); i < n; i = marks.from(i + 1)) {
        if (d[i] == '<') {
            out.append(d + run, i - run);
            out += "\r\n<";
            run = i + 1;
            continue;
        }
        for (const QByteArrayView name : names) {
            const qsizetype at = i - name.size();
            if (at >= run && startsWithAsciiNoCase(QByteArrayView(d + at, name.size()), name)) {
                out.append(d + run, at - run);
                out += "\r\n";
                out += name;
                out += '=';
                run = i + 1;
                break;
            }
        }
    }
    out.append(d + run, n - run);
}

QByteArray passInlineStyles(const crawl::CrawlContext &ctx, const QByteArray &text,
                            const QString &pageFile, const QString &pageUrl,
                            const QHash<QString, QByteArray> &styleTexts)
{
    bool inStyleBlock = false;
    return runPass(text, [&](QByteArrayView line, ByteWriter &out) {
        if (startsWithAsciiNoCase(line, "<style"))
            inStyleBlock = true;
        else if (startsWithAsciiNoCase(line, "</style"))
            inStyleBlock = false;

        if (isStylesheetLine(line)) {
            const QString url = stylesheetFetchUrl(ctx, line, pageUrl);
            if (!url.isEmpty()) {
                // The sheet's url(...) references were written for the sheet's folder;
                // inside the page they must lead to the same files.
                const QString css = rewriteCssUrls(
                    ctx, QString::fromLatin1(styleTexts.value(url)), withoutScheme(url),
                    pageFile);
                cutAttributes("<style>\r\n" + css.toLatin1() + "\r\n</style>", out);
                return;
            }
        } else if ((inStyleBlock || indexOfAsciiNoCase(line, "style=", 0) >= 0)
                   && indexOfAsciiNoCase(line, "url(", 0) >= 0) {
            cutAttributes(
                rewriteCssUrls(ctx, QString::fromLatin1(line), pageUrl, pageFile).toLatin1(),
                out);
            return;
        }
        cutAttributes(line, out);
    });
}

QByteArray passReplaceValues(const crawl::CrawlContext &ctx, const QByteArray &text,
                             const QString &pageFile, const QString &pageUrl)
{
    return runPass(text, [&](QByteArrayView line, ByteWriter &out) {
        AttributeValue found;
        // An attribute value needs its "=": most lines hold none.
        if (line.contains('=')) {
            for (const char *name : {"src", "href", "background"}) {
                AttributeValue v = findAttributeValue(line, name);
                if (v.start >= 0)
                    found = std::move(v); // the last one found wins
            }
        }
        if (found.start < 0 || found.value.isEmpty()) {
            out += line;
            return;
        }
        const QString ref = toLocalLink(ctx, found.value, pageFile, pageUrl);
        if (ref == found.value) {
            out += line; // left as written
            return;
        }
        // Only the attribute's own value changes; the same text elsewhere in the line
        // (the link's caption, say) stays as it is.
        out += line.first(found.start);
        out += '"';
        out += ref.toLatin1();
        out += '"';
        out += line.sliced(found.start + found.length);
    });
}

} // namespace

QString getAttributeValue(const QString &name, const QString &line)
{
    return findAttributeValue(line.toLatin1(), name.toLatin1().constData()).value;
}

namespace {
// What a link turns into, worked out once per link text, page folder and file folder:
// everything but whether the crawl holds the file it leads to, which the queues answer
// on every use.
struct LocalLinkPlan {
    enum Kind { AsIs, Fixed, Downloadable };
    Kind kind = AsIs;
    QString fixed;        // Fixed, and a Downloadable link whose file the crawl does not hold
    int channel = -1;     // Downloadable: the queue that would hold it (-1: none)
    QString form;         // ... under this text
    QString ifHeld;       // ... and the reference to its local copy
    bool startPage = false; // a page link naming the start page, whatever its form:
    QString ifStart;        // ... led to the first entry's copy when the page queue has rows
};

// A row for `form` that is waiting or done (not refused by a rule).
bool heldByCrawl(const crawl::CrawlContext &ctx, int channel, const QString &form)
{
    const int row = ctx.queues[channel]->indexOf(form);
    return row >= 0 && ctx.queues[channel]->at(row).state != crawl::state::Excluded;
}

LocalLinkPlan planLocalLink(const crawl::CrawlContext &ctx, const QString &v,
                            const QString &pageFile, const QString &pageUrl)
{
    LocalLinkPlan plan;
    const ResolvedLink r = resolveLinkTarget(ctx, v, pageUrl);
    const QString fragment = r.hasFragment ? QLatin1Char('#') + r.fragment : QString();
    switch (r.kind) {
    case ResolvedLink::SameDocument:
        return plan; // "#part": this page, wherever it is saved
    case ResolvedLink::NotFollowed:
        if (v.startsWith(QLatin1String("//"))) {
            plan.kind = LocalLinkPlan::Fixed;
            plan.fixed = pageScheme(ctx, pageUrl) + v;
        } else if (!hasScheme(v) && !r.absolute.isEmpty()) {
            plan.kind = LocalLinkPlan::Fixed;
            plan.fixed = r.absolute + fragment;
        } // else another site, mailto:, javascript: ... as it was
        return plan;
    case ResolvedLink::Followed:
        break;
    }
    plan.kind = LocalLinkPlan::Downloadable;
    plan.fixed = r.absolute + fragment; // not downloaded: still works online
    const auto localReference = [&](const QString &form) {
        return pages::localReference(pageFile, getLocalPath(ctx, form)) + fragment;
    };
    const LinkKind kind = classifyLink(r.url);
    switch (kind) {
    case KindPage: {
        const QString canon = canonicalPageUrl(ctx, r.url);
        if (canon.isEmpty())
            break;
        plan.channel = crawl::ChannelPages;
        plan.form = canon;
        plan.ifHeld = localReference(canon);
        // Links naming the start page land on the first entry whatever their form.
        const QString start = withoutScheme(ctx.txtUrl);
        if (!start.isEmpty() && getLocalPath(ctx, r.url) == getLocalPath(ctx, start)) {
            plan.startPage = true;
            plan.ifStart = localReference(r.url);
        }
        break;
    }
    case KindImage:
    case KindOther: {
        plan.channel = kind == KindImage ? crawl::ChannelImages : crawl::ChannelOthers;
        plan.form = r.url;
        plan.form.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (plan.form.contains(QLatin1String("//")))
            plan.form.replace(QLatin1String("//"), QLatin1String("/"));
        plan.ifHeld = localReference(plan.form);
        break;
    }
    }
    return plan;
}
} // namespace

QString toLocalLink(const crawl::CrawlContext &ctx, const QString &value,
                    const QString &pageFile, const QString &pageUrl)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return value;
    thread_local LinkMemoBasis basis;
    thread_local RecentMemo<QString, LocalLinkPlan> plans(8192);
    if (basis.follow(ctx))
        plans.clear();
    const QStringView context = linkContext(v, pageUrl);
    const QStringView fileFolder = QStringView(pageFile).left(pageFile.lastIndexOf(QLatin1Char('/')) + 1);
    const QString key = joinedKey({v, context, fileFolder});
    const LocalLinkPlan plan = plans.get(key, [&](const QString &) {
        return planLocalLink(ctx, v, pageFile, pageUrl);
    });
    switch (plan.kind) {
    case LocalLinkPlan::AsIs:
        return value;
    case LocalLinkPlan::Fixed:
        return plan.fixed;
    case LocalLinkPlan::Downloadable:
        break;
    }
    if (plan.channel >= 0 && heldByCrawl(ctx, plan.channel, plan.form))
        return plan.ifHeld;
    if (plan.startPage && ctx.queues[crawl::ChannelPages]->count() > 0)
        return plan.ifStart;
    return plan.fixed;
}

namespace {
// A style text split at its url(...) references: the text before each one, then the
// reference (its quote and its value, entities read). A reference with an empty value
// stays in the text before the next one; the last piece holds only text.
struct CssPiece {
    QString before;
    QString quote;
    QString ref;
};

QList<CssPiece> cssPieces(const QString &css)
{
    QList<CssPiece> pieces;
    CssPiece piece;
    qsizetype last = 0;
    auto it = cssUrlPattern().globalMatch(css);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString ref = decodeEntities(m.captured(2).trimmed());
        piece.before += QStringView(css).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        if (ref.isEmpty()) {
            piece.before += m.captured(0);
            continue;
        }
        piece.quote = m.captured(1);
        piece.ref = ref;
        pieces.append(std::exchange(piece, CssPiece()));
    }
    piece.before += QStringView(css).mid(last);
    pieces.append(piece);
    return pieces;
}
} // namespace

QString rewriteCssUrls(const crawl::CrawlContext &ctx, const QString &css,
                       const QString &cssUrl, const QString &pageFile)
{
    // A site's sheet comes back with every page: it is taken apart once.
    thread_local RecentMemo<QString, QList<CssPiece>> memo(256);
    const QList<CssPiece> pieces = memo.get(css, cssPieces);
    QString out;
    out.reserve(css.size() + css.size() / 4);
    for (const CssPiece &piece : pieces) {
        out += piece.before;
        if (piece.ref.isEmpty())
            continue;
        out += QLatin1String("url(");
        out += piece.quote;
        out += toLocalLink(ctx, piece.ref, pageFile, cssUrl);
        out += piece.quote;
        out += QLatin1Char(')');
    }
    return out;
}

QStringList stylesheetUrls(const crawl::CrawlContext &ctx, const QByteArray &page,
                           const QString &pageUrl)
{
    return stylesheetUrlsInCut(ctx, passCutTags(page), pageUrl);
}

QByteArray cutTagLines(const QByteArray &page)
{
    return passCutTags(page);
}

QStringList stylesheetUrlsInCut(const crawl::CrawlContext &ctx, const QByteArray &cut,
                                const QString &pageUrl)
{
    QStringList urls;
    forEachLine(cut, [&](QByteArrayView line) {
        if (!isStylesheetLine(line))
            return;
        const QString url = stylesheetFetchUrl(ctx, line, pageUrl);
        if (!url.isEmpty() && !urls.contains(url))
            urls.append(url);
    });
    return urls;
}

QByteArray rewritePageText(const crawl::CrawlContext &ctx, const QByteArray &page,
                           const QString &pageFile, const QString &pageUrl,
                           const QHash<QString, QByteArray> &styleTexts)
{
    return rewriteCutPageText(ctx, passCutTags(page), pageFile, pageUrl, styleTexts);
}

QByteArray rewriteCutPageText(const crawl::CrawlContext &ctx, const QByteArray &cut,
                              const QString &pageFile, const QString &pageUrl,
                              const QHash<QString, QByteArray> &styleTexts)
{
    const QByteArray pass2 = passInlineStyles(ctx, cut, pageFile, pageUrl, styleTexts);
    return passReplaceValues(ctx, pass2, pageFile, pageUrl);
}

bool rewritePage(const crawl::CrawlContext &ctx, const QString &pageFile, int channel,
                 const QHash<QString, QByteArray> &styleTexts)
{
    QFile f(pageFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray page = f.readAll();
    f.close();
    const QByteArray out =
        rewritePageText(ctx, page, pageFile, pageUrlOf(ctx, channel), styleTexts);
    return catalogue::writeFileAtomically(pageFile, out);
}

} // namespace pages
