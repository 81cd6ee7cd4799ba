#pragma once
// Rewriting a saved page for offline browsing: the page keeps its bytes, and only the values
// of its references change, each to the path, relative to the page's folder, of the local
// copy of what it names. Linked style sheets are written into the page as style blocks.
// References the copy does not hold (CopyHolds) keep pointing where they pointed (made
// absolute when they were relative). Pure: the bytes in, the rewritten bytes out.
#include "pages/extract.h"
#include "pages/sitebasis.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace pages {

// The bytes of a file of the copy (its absolute path), or nullopt when it is not there:
// what an integrity hash is checked against before a page loads the file from disk.
using LocalFileBytes = std::function<std::optional<QByteArray>(const QString &file)>;

// Whether `bytes` pass the integrity check `integrity` (an integrity attribute's value:
// "sha384-BASE64 ..."), as a browser runs it: of the hashes of the strongest algorithm
// listed (sha256, sha384, sha512), one matches. False when no hash can be read.
bool integrityMatches(QByteArrayView integrity, QByteArrayView bytes);

// Which queue a reference's target is looked for in: a link by its URL (pages, pictures or
// other files), a picture, another file the page loads, or a url(...) of a style text (a
// picture by its URL, else another file).
enum class LinkUse { ByUrl, Image, Resource, StyleUrl };
// How the copy looks up what a page reference of `role` leads to.
LinkUse linkUseOf(RefRole role);

// The reference to write in place of `value`, found in the page saved at `pageFile` and
// resolved against `pageUrl` (scheme-less). A downloaded target gives the relative path from
// the page's folder to its local file ("/" separators, percent-escaped, "#fragment" kept);
// anything else the value as written, or its absolute form when it was relative.
QString toLocalLink(const SiteBasis &site, const CopyHolds &holds, const QString &value,
                    const QString &pageFile, const QString &pageUrl,
                    LinkUse use = LinkUse::ByUrl);

// Where the crawl keeps the target of a reference it downloads: the list (TargetList) and the
// entry text it is held under, as toLocalLink looks it up. Channel -1 for a reference the
// crawl does not download (off-site, another scheme, a fragment of the page itself).
struct LinkTarget {
    int channel = -1;
    QString form;
};
LinkTarget downloadTarget(const SiteBasis &site, const QString &value,
                          const QString &pageUrl, LinkUse use);

// `css`, whose references are relative to `cssUrl` (scheme-less), with every url(...) and
// @import value rewritten for a file saved at `pageFile`; every other byte kept.
QByteArray rewriteCssText(const SiteBasis &site, const CopyHolds &holds, QByteArrayView css,
                          const QString &cssUrl, const QString &pageFile);

// The scanned page with its references rewritten and each style sheet link replaced by a
// style block holding the sheet from `styleTexts` (by fetch URL; a sheet not to be had
// leaves its link, pointing where the sheet is). The base is made harmless.
// A <script> or <link> led to a local file loses its crossorigin attribute, and its
// integrity attribute with it when the file (read through `localBytes`) passes the check:
// from disk a browser refuses a cross-origin load, and cannot check a hash without one.
// A file that does not pass (or cannot be read) keeps both.
QByteArray rewritePageText(const SiteBasis &site, const CopyHolds &holds, const QByteArray &page,
                           const PageScan &scan, const QString &pageFile,
                           const QHash<QString, QByteArray> &styleTexts,
                           const LocalFileBytes &localBytes = {});
// The same for a page not scanned yet, fetched from `pageUrl`.
QByteArray rewritePageText(const SiteBasis &site, const CopyHolds &holds, const QByteArray &page,
                           const QString &pageFile, const QString &pageUrl,
                           const QHash<QString, QByteArray> &styleTexts,
                           const LocalFileBytes &localBytes = {});

} // namespace pages
