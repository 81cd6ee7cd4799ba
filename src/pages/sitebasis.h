#pragma once
// What reading a page depends on besides its bytes and its URL: where the site starts,
// where its copy is saved and which hosts answer over TLS; and, for the rewrite, which
// URLs the copy holds. Plain values: page reading touches no file, list or network.
#include <QHash>
#include <QString>
#include <QStringList>

namespace pages {

// The kinds of what a page names, in the order of the crawl's three lists.
enum TargetList { ListPages = 0, ListImages = 1, ListOthers = 2 };
constexpr int targetListCount = 3;

struct SiteBasis {
    QString txtUrl;    // the start URL
    QString txtSaveAs; // the site's folder, under which the copy is saved
    // The start URL without its scheme and "www.": a reference containing it is on the site.
    QString siteRoot;
    // Scheme per host ("host[:port]" in lower case -> "https") for this crawl: the start
    // URL's host, and hosts a followed redirect moved onto https. Absent means "http".
    QHash<QString, QString> hostScheme;
    // Whether what a page loads to be shown (pictures, style sheets, scripts, fonts, media)
    // is copied from any host; page links still lead only to the site.
    bool offsiteRequisites = true;
    // Further hosts whose pages belong to the site, in lower case: "docs.example.org", or
    // "*.example.org" for example.org and its subdomains. Any path on them is on the site.
    QStringList alsoHosts;

    friend bool operator==(const SiteBasis &, const SiteBasis &) = default;
};

// Which URLs the copy has (or will have) a file for: the rewrite leads a link to its local
// copy only then, and leaves it pointing online otherwise.
class CopyHolds {
public:
    virtual ~CopyHolds() = default;
    // Whether the entry `form` (its list text) is to be fetched or fetched, not refused by a
    // rule; looked for in `list` first, as a URL has one entry across the lists.
    virtual bool holds(int list, const QString &form) const = 0;
    // Whether the page list has its first entry, the start page.
    virtual bool hasStartPage() const = 0;
};

} // namespace pages
