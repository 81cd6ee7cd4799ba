#pragma once
// Where a URL is saved under the site folder (ctx.txtSaveAs). One mapping serves both the
// transfer start and every reader of local paths (View, Browse, link rewriting), so a
// rewritten link always points where the file is saved.
//
// No URL maps outside the site folder: "." and ".." path segments (also written "%2e")
// are resolved first and can never climb above the subdomain folder; names the file system
// refuses are made safe the same way every time: NUL and "\" become "_", a name longer
// than 255 bytes is shortened and given a stable hash. Files and folders can never take
// each other's place: every saved file name holds a ".", and a folder name never does
// (a "." in a folder name becomes "_", so /v1.2/a.htm is saved as v1_2/a.htm).
#include "crawl/crawlstate.h"

#include <QString>
#include <QStringList>

namespace pages {

// Endings that make a local file name get ".htm" appended (tested case-sensitively).
const QStringList &dynamicExtensions();

// Everything the transfer start needs for one URL. Paths use "/".
struct LocalTarget {
    QString folder;        // the file's folder, ending with "/" (channelFolder)
    QString fileName;      // the URL's file name (getFileNameFromUrl, channelFileName)
    QString path;          // full local path the transfer writes to
    QString normalisedUrl; // the URL as handed to the download control (no scheme)
    QString dirToCreate;   // the folder to create before the transfer (holds `path`)
};

// Pure: touches no file. Empty fields for an empty URL or when no site is selected
// (empty ctx.txtSaveAs).
LocalTarget localTargetFor(const crawl::CrawlContext &ctx, const QString &url);

// The local path a transfer of `url` is saved to (localTargetFor(ctx, url).path).
QString getLocalPath(const crawl::CrawlContext &ctx, const QString &url);
// The URL's file name; `url` is normalised in place (query without "/" and "\", every
// "http://" and "https://" removed).
QString getFileNameFromUrl(QString &url);
// The local file name for a URL file name (dynamic pages get ".htm", queries are folded
// into the name).
QString getLocalFileName(const QString &name);
// Extension of the URL's last segment without the dot, in the URL's case, or "".
QString getFileType(const QString &url);
// Small-icon index 1..12 of a queue entry.
int getIconIndex(const QString &url);

} // namespace pages
