#include "pages/rewrite.h"

#include "pages/cssscan.h"
#include "pages/extract.h"
#include "pages/htmlscan.h"
#include "pages/localnaming.h"
#include "pages/canonical.h"
#include "pages/recentmemo.h"
#include "pages/urlforms.h"


#include <QCryptographicHash>

#include <array>
#include <optional>

namespace pages {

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
    QString heldFile;     // ... which is this file
    bool startPage = false; // a page link naming the start page, whatever its form:
    QString ifStart;        // ... led to the first entry's copy when the page queue has rows
};

LocalLinkPlan planLocalLink(const SiteBasis &site, const QString &v,
                            const QString &pageFile, const QString &pageUrl, LinkUse use)
{
    LocalLinkPlan plan;
    // What a page loads to be shown is copied from any host; its links stay on the site.
    const ResolvedLink r = resolveLinkTarget(
        site, v, pageUrl, use == LinkUse::ByUrl ? LinkReach::Site : LinkReach::Requisite);
    const QString fragment = r.hasFragment ? QLatin1Char('#') + r.fragment : QString();
    switch (r.kind) {
    case ResolvedLink::SameDocument:
        return plan; // "#part": this page, wherever it is saved
    case ResolvedLink::NotFollowed:
        if (v.startsWith(QLatin1String("//"))) {
            plan.kind = LocalLinkPlan::Fixed;
            plan.fixed = pageScheme(site, pageUrl) + v;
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
        return pages::localReference(pageFile, getLocalPath(site, form)) + fragment;
    };
    LinkKind kind = KindOther;
    switch (use) {
    case LinkUse::ByUrl:
        kind = classifyLink(r.url);
        break;
    case LinkUse::Image:
        kind = KindImage;
        break;
    case LinkUse::Resource:
        break;
    case LinkUse::StyleUrl:
        kind = cssReferenceRole(r.url) == RefRole::Image ? KindImage : KindOther;
        break;
    }
    switch (kind) {
    case KindPage: {
        const QString canon = canonicalPageUrl(site, r.url);
        if (canon.isEmpty())
            break;
        plan.channel = ListPages;
        plan.form = canon;
        plan.ifHeld = localReference(canon);
        plan.heldFile = getLocalPath(site, canon);
        // Links naming the start page land on the first entry whatever their form.
        const QString start = withoutScheme(site.txtUrl);
        if (!start.isEmpty() && getLocalPath(site, r.url) == getLocalPath(site, start)) {
            plan.startPage = true;
            plan.ifStart = localReference(r.url);
        }
        break;
    }
    case KindImage:
    case KindOther: {
        plan.channel = kind == KindImage ? ListImages : ListOthers;
        plan.form = r.url;
        plan.form.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (plan.form.contains(QLatin1String("//")))
            plan.form.replace(QLatin1String("//"), QLatin1String("/"));
        plan.ifHeld = localReference(plan.form);
        plan.heldFile = getLocalPath(site, plan.form);
        break;
    }
    }
    return plan;
}
} // namespace

LinkTarget downloadTarget(const SiteBasis &site, const QString &value,
                          const QString &pageUrl, LinkUse use)
{
    const LocalLinkPlan plan = planLocalLink(site, value.trimmed(), QString(), pageUrl, use);
    if (plan.kind != LocalLinkPlan::Downloadable)
        return {};
    return {plan.channel, plan.form};
}

namespace {
// A reference as the copy writes it, and the local file it leads to (empty when online).
struct LocalLink {
    QString text;
    QString file;
};

LocalLink localLink(const SiteBasis &site, const CopyHolds &holds, const QString &value,
                    const QString &pageFile, const QString &pageUrl, LinkUse use)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return {value, {}};
    thread_local LinkMemoBasis basis;
    thread_local RecentMemo<QString, LocalLinkPlan> plans;
    if (basis.follow(site))
        plans.clear();
    const QStringView context = linkContext(v, pageUrl);
    const QStringView fileFolder = QStringView(pageFile).left(pageFile.lastIndexOf(QLatin1Char('/')) + 1);
    const QChar useMark(u'0' + int(use));
    const QString key = joinedKey({v, context, fileFolder, QStringView(&useMark, 1)});
    const LocalLinkPlan plan = plans.get(key, [&](const QString &) {
        return planLocalLink(site, v, pageFile, pageUrl, use);
    });
    switch (plan.kind) {
    case LocalLinkPlan::AsIs:
        return {value, {}};
    case LocalLinkPlan::Fixed:
        return {plan.fixed, {}};
    case LocalLinkPlan::Downloadable:
        break;
    }
    if (plan.channel >= 0 && holds.holds(plan.channel, plan.form))
        return {plan.ifHeld, plan.heldFile};
    if (plan.startPage && holds.hasStartPage())
        return {plan.ifStart, getLocalPath(site, withoutScheme(site.txtUrl))};
    return {plan.fixed, {}};
}
} // namespace

QString toLocalLink(const SiteBasis &site, const CopyHolds &holds, const QString &value,
                    const QString &pageFile, const QString &pageUrl, LinkUse use)
{
    return localLink(site, holds, value, pageFile, pageUrl, use).text;
}

bool integrityMatches(QByteArrayView integrity, QByteArrayView bytes)
{
    static const struct {
        QByteArrayView prefix;
        QCryptographicHash::Algorithm algorithm;
    } algorithms[] = {{"sha256-", QCryptographicHash::Sha256},
                      {"sha384-", QCryptographicHash::Sha384},
                      {"sha512-", QCryptographicHash::Sha512}};
    // The hashes listed, by algorithm; unknown algorithms are passed over, as browsers do.
    std::array<QList<QByteArray>, std::size(algorithms)> listed;
    for (const QByteArray &token : QByteArray(integrity.toByteArray()).simplified().split(' ')) {
        for (size_t a = 0; a < std::size(algorithms); ++a) {
            if (token.size() <= algorithms[a].prefix.size()
                || !token.startsWith(algorithms[a].prefix))
                continue;
            QByteArray digest = token.mid(algorithms[a].prefix.size());
            digest.truncate(digest.indexOf('?') < 0 ? digest.size() : digest.indexOf('?'));
            const auto decoded = QByteArray::fromBase64Encoding(digest, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                listed[a].append(*decoded);
        }
    }
    for (size_t a = std::size(algorithms); a-- > 0;) {
        if (listed[a].isEmpty())
            continue;
        return listed[a].contains(QCryptographicHash::hash(bytes, algorithms[a].algorithm));
    }
    return false;
}

LinkUse linkUseOf(RefRole role)
{
    switch (role) {
    case RefRole::Page:
        return LinkUse::ByUrl;
    case RefRole::Image:
        return LinkUse::Image;
    default:
        return LinkUse::Resource;
    }
}

namespace {

// The new text of a reference value, or nullopt when it stays as written; `file` is set to
// the local file it leads to.
std::optional<QByteArray> replacementFor(const SiteBasis &site, const CopyHolds &holds, const QByteArray &url,
                                         const QString &pageFile, const QString &baseUrl,
                                         LinkUse use, QString *file = nullptr)
{
    const QString value = QString::fromLatin1(url);
    const LocalLink ref = localLink(site, holds, value, pageFile, baseUrl, use);
    if (file)
        *file = ref.file;
    if (ref.text == value)
        return std::nullopt;
    return ref.text.toLatin1();
}

// The edits that take the crossorigin and integrity attributes out of an element whose file
// is loaded from `file` on disk, when its bytes pass the integrity check (see rewritePageText).
void addLocalLoadEdits(const HtmlRef &ref, const QString &file, const LocalFileBytes &localBytes,
                       QList<ByteEdit> &edits)
{
    if (file.isEmpty() || (ref.integrityAttribute.length == 0 && ref.crossoriginAttribute.length == 0))
        return;
    if (ref.integrityAttribute.length > 0) {
        const std::optional<QByteArray> bytes = localBytes ? localBytes(file) : std::nullopt;
        if (!bytes || !integrityMatches(ref.integrity, *bytes))
            return;
        edits.append({ref.integrityAttribute.start, ref.integrityAttribute.length, {}});
    }
    if (ref.crossoriginAttribute.length > 0)
        edits.append({ref.crossoriginAttribute.start, ref.crossoriginAttribute.length, {}});
}

// The edits that lead the references of a style text (a whole text given from its first
// byte) to their local copies, at `offset` in the text that holds it.
void addCssEdits(const SiteBasis &site, const CopyHolds &holds, QByteArrayView css, qsizetype offset,
                 const QString &cssUrl, const QString &pageFile, QList<ByteEdit> &edits)
{
    for (const CssRef &ref : scanCss(css)) {
        const auto to = replacementFor(site, holds, ref.url, pageFile, cssUrl,
                                       ref.import ? LinkUse::Resource : LinkUse::StyleUrl);
        if (to)
            edits.append({offset + ref.start, ref.length, cssValueText(*to, ref.quote)});
    }
}

// A linked sheet as the page's own style block: its text apart from its references, which
// lead from the page to the same files, and the link's media kept.
QByteArray styleBlock(const SiteBasis &site, const CopyHolds &holds, const QByteArray &sheet,
                      const QString &sheetUrl, const QString &pageFile, const QByteArray &media)
{
    QByteArray text = rewriteCssText(site, holds, sheet, sheetUrl, pageFile);
    // The block ends at the first "</style": a sheet that holds one (in a comment or a
    // string) keeps its meaning with the "/" escaped.
    for (qsizetype at = indexOfAsciiNoCase(text, "</style", 0); at >= 0;
         at = indexOfAsciiNoCase(text, "</style", at + 3))
        text.replace(at + 1, 1, "\\/");
    QByteArray block = "<style";
    if (!media.isEmpty())
        block += " media=\"" + escapeAttributeValue(media, '"', true) + '"';
    block += '>';
    block += text;
    block += "</style>";
    return block;
}

} // namespace

QByteArray rewriteCssText(const SiteBasis &site, const CopyHolds &holds, QByteArrayView css,
                          const QString &cssUrl, const QString &pageFile)
{
    QList<ByteEdit> edits;
    addCssEdits(site, holds, css, 0, cssUrl, pageFile, edits);
    return applyEdits(css, std::move(edits));
}

QByteArray rewritePageText(const SiteBasis &site, const CopyHolds &holds, const QByteArray &page,
                           const PageScan &scan, const QString &pageFile,
                           const QHash<QString, QByteArray> &styleTexts,
                           const LocalFileBytes &localBytes)
{
    QList<ByteEdit> edits;
    bool baseSeen = false;
    qsizetype sheet = 0; // the next style sheet link's place in scan.sheetUrls
    for (const HtmlRef &ref : scan.html.refs) {
        switch (ref.role) {
        case RefRole::Base:
            // The copy's references are relative to the page's own file: the base they were
            // written for would send them back online. The first base is the one browsers
            // use; an empty one means the page itself.
            if (!baseSeen) {
                baseSeen = true;
                if (auto e = attributeEdit(page, ref, {QByteArray("")}))
                    edits.append(*e);
            }
            continue;
        case RefRole::Stylesheet: {
            const QString &fetchUrl = scan.sheetUrls.at(sheet++);
            const QByteArray text = styleTexts.value(fetchUrl);
            if (!fetchUrl.isEmpty() && !text.isEmpty()) {
                edits.append({ref.tagStart, ref.tagEnd - ref.tagStart,
                              styleBlock(site, holds, text, withoutScheme(fetchUrl), pageFile, ref.media)});
                continue;
            }
            break; // not to be had: the link keeps pointing where the sheet is
        }
        default:
            break;
        }
        QList<std::optional<QByteArray>> replacements;
        bool any = false;
        QString file;
        for (int i = 0; i < ref.urls.size(); ++i) {
            replacements.append(replacementFor(site, holds, ref.urlAt(i), pageFile, scan.baseUrl,
                                               linkUseOf(ref.role), &file));
            any = any || replacements.back();
        }
        if (any) {
            if (auto e = attributeEdit(page, ref, replacements))
                edits.append(*e);
        }
        // Led to its local copy, whether or not its text changed ("js/app.js" stays so).
        if (ref.urls.size() == 1)
            addLocalLoadEdits(ref, file, localBytes, edits);
    }
    for (const HtmlStyle &style : scan.html.styles) {
        if (!style.attribute
            || QByteArrayView(page).sliced(style.start, style.length) == style.text) {
            addCssEdits(site, holds, style.text, style.start, scan.baseUrl, pageFile, edits);
            continue;
        }
        const QByteArray text = rewriteCssText(site, holds, style.text, scan.baseUrl, pageFile);
        if (text != style.text)
            edits.append(styleAttributeEdit(page, style, text));
    }
    return applyEdits(page, std::move(edits));
}

QByteArray rewritePageText(const SiteBasis &site, const CopyHolds &holds, const QByteArray &page,
                           const QString &pageFile, const QString &pageUrl,
                           const QHash<QString, QByteArray> &styleTexts,
                           const LocalFileBytes &localBytes)
{
    return rewritePageText(site, holds, page, scanPageReferences(site, page, pageUrl), pageFile,
                           styleTexts, localBytes);
}

} // namespace pages
