#pragma once
// The list form of a page's URL: one text for every way a page link may write the same page,
// so a page is one entry however it is linked.
#include "pages/sitebasis.h"

#include <QString>

namespace pages {

// The canonical web-page form of `url`: quotes removed, local renames undone, scheme and
// "//" removed, host in lower case (the path keeps its case), "/" after a folder name; the
// start page ("/") as the start URL names it. Empty when no page entry may take it (texts
// holding "https:" after their leading scheme, an empty text).
QString canonicalPageUrl(const SiteBasis &site, QString url);

// The start page as the start-page rule compares it: no "www.", no scheme, no trailing "/",
// host in lower case.
QString startPageKey(QString url);

// Host names are case-insensitive; paths are not, so only the host is lower-cased.
QString withLowerHost(const QString &url);

} // namespace pages
