#pragma once
// Where a URL is saved under the site folder (site.txtSaveAs). One mapping serves the
// transfer start and every reader of local paths (View, Browse, link rewriting), so a
// rewritten link always points where the file is saved.
//
// The tree mirrors the URL: SITE/HOST/FOLDERS.../NAME.
//   HOST     the host in lower case with ":port" when the port is not 80 or 443 (queue
//            texts carry no scheme, so both count as default): "127.0.0.1:8080".
//   FOLDERS  the path's folders as written: case, dots and percent-escapes kept ("v1.2",
//            "Mixed%20Case"). "\" counts as "/", empty segments are dropped, "." and ".."
//            (also written "%2e") are resolved and never climb above the host.
//   NAME     from the last segment L and the query Q, as written (never decoded):
//     folder URL, no query        index.htm                 dir/            -> dir/index.htm
//     folder URL with a query     ?Q.htm                    dir/?p=2        -> dir/?p=2.htm
//     L without a ".", no query   L/index.htm               about           -> about/index.htm
//     L an index name, no query   index.htm  (exactly index.php, index.asp, default.htm,
//                                 default.asp or default.php, letter case ignored)
//     L with a static type        L                         theme.css       -> theme.css
//       and a query               L?Q.EXT                   theme.css?2022.1
//                                                                      -> theme.css?2022.1.css
//     anything else (dynamic      L.htm                     news.php        -> news.php.htm
//       pages, unknown types)     L?Q.htm                   p.php?x=1       -> p.php?x=1.htm
//                                                           view?id=3       -> view?id=3.htm
//   A static type is one a browser opening the file from disk understands (htm, html, css,
//   js, png, pdf, zip ..., letter case ignored), so every saved file name ends with one.
//
// Distinct URLs never share a file. The equivalences above (dir/, dir/index.htm, dir/index.php
// and dir without a "." all name dir/index.htm) are the only merges. Where the plain rule
// would merge or the file system would refuse, a name is "marked": "~" and 12 hex digits of a
// SHA-1 of the segment as written go before its type (files) or at its end (folders):
//   - a "/" in the query becomes "%2F", a NUL "%00" and a lone UTF-16 surrogate
//     "%EF%BF%BD" (a URL may hold those escapes literally, the mark keeps them apart):
//     p.php?u=/a -> p.php?u=%2Fa~1f…9c.htm;
//   - a name over 240 bytes is cut to fit before its mark (the file system takes 255; the
//     rest is room for the temporary name a page rewrite writes beside its file);
//   - a file name that a plain rule also produces from another URL: L = X.htm where X has a
//     type that gets ".htm" appended (news.php.htm and v1.2.htm, beside news.php, v1.2);
//   - a folder or host name ending in a static type (x.htm/y.htm: folder "x.htm~…"), so a
//     saved file and a folder never want the same name — every file name ends in a static
//     type, no unmarked folder name does (nor can a host take the site's data.dat);
//   - "", "." or ".." (only reachable through hostile texts), and any name that already
//     looks marked, so a marked name can never equal an unmarked one.
// When the whole path would pass 4000 bytes, the folders that do not fit are replaced by
// one marked folder "~HASH" of all of them.
// No path leaves the site folder: no "..", no absolute path, no NUL, no name over 240 bytes.
#include "pages/sitebasis.h"

#include <QString>
#include <QStringList>

namespace pages {

// Everything the transfer start needs for one URL. Paths use "/".
struct LocalTarget {
    QString folder;        // the saved file's folder, ending with "/" (channelFolder)
    QString fileName;      // the URL's file name (getFileNameFromUrl, channelFileName)
    QString path;          // full local path the transfer writes to
    // The URL as handed to the download control: no scheme or fragment, the path resolved
    // as above, the query as written.
    QString normalisedUrl;
    QString dirToCreate;   // the folder to create before the transfer (`folder` without "/")
};

// Pure: touches no file. Empty fields for an empty URL or when no site is selected
// (empty site.txtSaveAs).
LocalTarget localTargetFor(const SiteBasis &site, const QString &url);

// The local path a transfer of `url` is saved to (localTargetFor(site, url).path).
QString getLocalPath(const SiteBasis &site, const QString &url);
// The URL's file name: its last path segment with the query, as written ("p.php?x=/a"), or
// "index.htm" when the path ends with "/". `url` loses its leading scheme and fragment.
QString getFileNameFromUrl(QString &url);
// The local file name for a URL file name (last segment and query, see above), marks
// included. A name without a "." and without a query gives "index.htm", the file inside
// the folder that name becomes.
QString getLocalFileName(const QString &name);
// The reference a page saved at `fromPageFile` writes to reach `targetFile`: the path
// relative to the page's folder, "/"-separated, with "%", "?", "#", blanks, quotes, ":" and
// anything beyond ASCII percent-escaped (UTF-8), so a browser reading the page from disk
// opens exactly that file.
QString localReference(const QString &fromPageFile, const QString &targetFile);
// Extension of the URL's last segment without the dot, in the URL's case, or "".
QString getFileType(const QString &url);
// Small-icon index 1..12 of a queue entry.
int getIconIndex(const QString &url);

} // namespace pages
