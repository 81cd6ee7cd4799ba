#pragma once
// Which saved file of a site's copy answers a request to the built-in server, and with which
// content type. Touches no socket, so every rule can be tried on its own.
//
// The server's root is the start URL's host: "/docs/?p=2" is the site's own "/docs/?p=2".
// Another host of the copy is reached through its folder's name: "/127.0.0.2:8080/img/a.png"
// (a path the start host's files do not answer). A request is answered by
//   1. the saved file the path names, as a browser reading the copy from disk names it (the
//      rewritten references of the saved pages are such paths: "p.php%3Fid=2.htm");
//      a folder path ("/docs/") by its index.htm. Not for a request with a query.
//   2. otherwise the file the crawl saved the request's URL to (pages::localTargetFor, the
//      mapping every saved file was named by): "/p.php?id=2" is "p.php?id=2.htm".
// A page's rewritten references lead from its own folder, so a file found by (2) whose
// folder is not the one the request's path names ("/about" saved as about/index.htm) is
// answered with a redirect to its path by (1) ("/about/").
//
// Nothing outside the site's host folders is ever answered: a path by (1) may hold no "."
// or ".." segment nor an encoded "/" or NUL, the mapping by (2) never leaves its host
// folder, and the real path of every file (symbolic links followed) must lie in a host
// folder of the site folder.
#include "crawl/crawlstate.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <functional>

namespace serve {

struct Answer {
    enum Kind { NotFound, File, Redirect };
    Kind kind = NotFound;
    QString file;            // File: the real path of the file to send
    // File: 200, or the error the site answered when the crawl saved its error page there
    // ("Error 404"), so the copy lacks what the site lacked.
    int status = 200;
    QByteArray contentType;  // File: recorded at crawl time, or guessed from the file's name
    QByteArray location;     // Redirect: the path (percent-encoded) to ask for instead
};

class ServedCopy {
public:
    // `siteFolder`: the copy ("Downloaded Sites/NAME"); `startUrl`: the site's start URL,
    // whose host the server's root stands for.
    ServedCopy(const QString &siteFolder, const QString &startUrl);
    ServedCopy(const ServedCopy &) = delete;
    ServedCopy &operator=(const ServedCopy &) = delete;

    QString siteFolder() const { return m_site; }
    QString startUrl() const { return m_ctx.txtUrl; }
    // The path and query the start page is asked for at ("/docs/", "/index.php?p=1").
    QByteArray startPath() const { return m_startPath; }
    // Whether the start page was saved: without it there is no copy to serve.
    bool hasStartPage() const;

    // The answer to a GET of `path` (as sent, percent-encoded, starting with "/") with
    // `query` (as sent, without "?"; `hasQuery` tells "p.php?" from "p.php").
    Answer answer(const QByteArray &path, const QByteArray &query, bool hasQuery);

    // The content type a file of the copy is served with: the one its server sent when the
    // crawl kept it, else one guessed from its name.
    QByteArray contentTypeOf(const QString &localPath);
    // 200, or the status of the error page saved at `localPath`.
    int statusOf(const QString &localPath);

private:
    // A file of the site folder read again only when its time or size changed. A crawl
    // running meanwhile rewrites it often: one that took long to read is read again only
    // after twenty times that long, so the window's server stays a small part of its loop.
    struct Watched {
        QDateTime stamp;
        qint64 size = -2;
        QElapsedTimer sinceRead;
        qint64 readCostMs = 0;
        bool changed(const QString &path);
        void read(const std::function<void()> &reader);
    };
    struct Lookup;
    Answer lookUp(const Lookup &l);
    QString realFileInside(const QString &path) const;
    QByteArray servedPathOf(const QString &localPath) const;
    void refreshTypes();
    void refreshErrors();
    Answer fileAnswer(const QString &real, const QString &localPath);

    crawl::CrawlContext m_ctx; // the mapping's context: the site folder alone
    QString m_site;            // the site folder, no "/" at the end
    QString m_realSite;        // its real path (symbolic links followed)
    QString m_mainHostFolder;  // the start host's folder name
    QString m_mainHost;        // the start host as URL texts carry it ("127.0.0.1:8080")
    QByteArray m_startPath;
    QString m_startFile;
    // Local path -> content type, from validators.dat, made again when that file changes.
    QHash<QString, QByteArray> m_types;
    Watched m_typesFile;
    // Local path -> status of the entries that failed with an HTTP error, from data2.dat.
    QHash<QString, int> m_errors;
    Watched m_errorsFile;
};

} // namespace serve
