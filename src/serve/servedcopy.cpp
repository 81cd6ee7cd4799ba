#include "serve/servedcopy.h"

#include "crawl/resume.h"
#include "crawl/validators.h"
#include "pages/localnaming.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace serve {

namespace {

// A path segment as a browser sends it: everything but the unreserved characters and the
// few a path segment may hold as they are, percent-encoded ("?" and "%" above all).
QByteArray encodedSegment(const QString &segment)
{
    return QUrl::toPercentEncoding(segment, "!$&'()*+,;=:@");
}

Answer redirectTo(const QByteArray &location)
{
    Answer a;
    a.kind = Answer::Redirect;
    a.location = location;
    return a;
}

} // namespace

struct ServedCopy::Lookup {
    QString hostFolder;   // the host folder the path is looked up in
    QString host;         // the host as URL texts carry it; empty when it has none
    QByteArray prefix;    // what the path starts with before the host's own path ("/HOST")
    QByteArray rawPath;   // the host's own path as sent ("/a/b%20c"), or "" for "/HOST"
    QByteArray query;
    bool hasQuery = false;
    QStringList segments; // the path's segments after the prefix, decoded
    bool plain = true;    // no segment is empty, ".", ".." or holds "/" or NUL once decoded
    bool folderForm = false; // the path ends with "/"
};

ServedCopy::ServedCopy(const QString &siteFolder, const QString &startUrl)
{
    m_site = siteFolder;
    while (m_site.endsWith(QLatin1Char('/')))
        m_site.chop(1);
    m_ctx.txtSaveAs = m_site;
    m_ctx.txtUrl = startUrl;
    const pages::LocalTarget start = pages::localTargetFor(m_ctx, startUrl);
    m_startFile = start.path;
    m_mainHostFolder = start.folder.mid(m_site.size() + 1).section(QLatin1Char('/'), 0, 0);
    const qsizetype slash = start.normalisedUrl.indexOf(QLatin1Char('/'));
    m_mainHost = start.normalisedUrl.left(slash);
    // The start page's path and query as a browser sends them.
    const QUrl startPath(QStringLiteral("http://127.0.0.1") + start.normalisedUrl.mid(slash),
                         QUrl::TolerantMode);
    m_startPath = startPath.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (m_startPath.isEmpty())
        m_startPath = "/";
    m_realSite = QFileInfo(m_site).canonicalFilePath(); // empty until the copy has a folder
}

bool ServedCopy::hasStartPage() const
{
    return !m_startFile.isEmpty() && !realFileInside(m_startFile).isEmpty();
}

Answer ServedCopy::answer(const QByteArray &path, const QByteArray &query, bool hasQuery)
{
    if (!path.startsWith('/') || m_mainHostFolder.isEmpty())
        return {};
    Lookup l;
    l.hostFolder = m_mainHostFolder;
    l.host = m_mainHost;
    l.rawPath = path;
    l.query = query;
    l.hasQuery = hasQuery;
    l.folderForm = path.endsWith('/');
    QList<QByteArray> raw = path.mid(1).split('/');
    if (l.folderForm)
        raw.removeLast();
    for (const QByteArray &segment : raw) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(segment);
        if (decoded.isEmpty() || decoded == "." || decoded == ".." || decoded.contains('/')
            || decoded.contains('\0'))
            l.plain = false;
        l.segments << QString::fromUtf8(decoded);
    }
    Answer a = lookUp(l);
    if (a.kind != Answer::NotFound)
        return a;

    // Another host of the copy, by its folder's name.
    const QString folder = l.segments.value(0);
    const bool firstPlain = !raw.isEmpty() && l.segments.size() == raw.size()
        && !folder.isEmpty() && folder != QLatin1String(".") && folder != QLatin1String("..")
        && !folder.contains(QLatin1Char('/')) && !folder.contains(QChar());
    if (firstPlain && QFileInfo(m_site + QLatin1Char('/') + folder).isDir()) {
        Lookup other = l;
        other.hostFolder = folder;
        // URLs reach it only when its name is the folder its host is saved in.
        const pages::LocalTarget root = pages::localTargetFor(m_ctx, folder + QLatin1Char('/'));
        other.host = root.folder == m_site + QLatin1Char('/') + folder + QLatin1Char('/') ? folder : QString();
        other.prefix = '/' + raw.first();
        other.rawPath = path.mid(other.prefix.size());
        other.segments.removeFirst();
        a = lookUp(other);
        if (a.kind != Answer::NotFound)
            return a;
    }
    // The bare address leads to the start page when the site's root was not copied.
    if (path == "/" && !hasQuery && m_startPath != "/")
        return redirectTo(m_startPath);
    // A query the copy holds no file for is ignored, as a static site's server ignores it:
    // a page whose script reads its address's query (a search page's "?q=") is the file
    // its path names.
    if (hasQuery)
        return answer(path, QByteArray(), false);
    return {};
}

Answer ServedCopy::lookUp(const Lookup &l)
{
    const QString hostDir = m_site + QLatin1Char('/') + l.hostFolder;
    // The folder a browser takes the request's path for: where a page's references lead from.
    QStringList browserFolders = l.segments;
    if (!l.folderForm && !browserFolders.isEmpty())
        browserFolders.removeLast();
    QString browserDir = hostDir + QLatin1Char('/');
    for (const QString &f : std::as_const(browserFolders))
        browserDir += f + QLatin1Char('/');
    if (l.rawPath.isEmpty()) // "/HOST": the browser is still at the root
        browserDir = m_site + QLatin1Char('/');

    // 1. The file the path names, as the copy's own references name it.
    if (l.plain && !l.hasQuery) {
        const QString named = hostDir
            + (l.segments.isEmpty() ? QString() : QLatin1Char('/') + l.segments.join(QLatin1Char('/')));
        const QString candidate = l.folderForm ? named + QStringLiteral("/index.htm") : named;
        const QString real = realFileInside(candidate);
        if (!real.isEmpty())
            return fileAnswer(real, candidate);
        // A folder asked for without its "/": its references lead from inside it.
        if (!l.folderForm && QFileInfo(named).isDir()
            && !realFileInside(named + QStringLiteral("/index.htm")).isEmpty())
            return redirectTo(l.prefix + l.rawPath + '/');
    }

    // 2. The file the crawl saved the request's URL to.
    if (l.host.isEmpty())
        return {};
    QString url = l.host + QString::fromUtf8(l.rawPath);
    if (l.hasQuery)
        url += QLatin1Char('?') + QString::fromUtf8(l.query);
    const pages::LocalTarget target = pages::localTargetFor(m_ctx, url);
    if (target.path.isEmpty())
        return {};
    const QString real = realFileInside(target.path);
    if (real.isEmpty())
        return {};
    if (l.plain && target.folder == browserDir)
        return fileAnswer(real, target.path);
    return redirectTo(servedPathOf(target.path));
}

Answer ServedCopy::fileAnswer(const QString &real, const QString &localPath)
{
    Answer a;
    a.kind = Answer::File;
    a.file = real;
    a.status = statusOf(localPath);
    a.contentType = contentTypeOf(localPath);
    return a;
}

// The real path of the regular file at `path` when it lies in a host folder of the site
// folder (symbolic links followed); empty otherwise.
QString ServedCopy::realFileInside(const QString &path) const
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (real.isEmpty())
        return {};
    const QFileInfo realInfo(real);
    if (!realInfo.isFile() || !realInfo.isReadable())
        return {};
    const QString realSite = m_realSite.isEmpty() ? QFileInfo(m_site).canonicalFilePath() : m_realSite;
    if (realSite.isEmpty() || !real.startsWith(realSite + QLatin1Char('/')))
        return {};
    // The site folder's own files (the catalogue's settings, the queues) are no part of the copy.
    if (!QStringView(real).mid(realSite.size() + 1).contains(QLatin1Char('/')))
        return {};
    return real;
}

// The path a saved file is served at by rule 1: "/a/b.htm" on the start host,
// "/HOST/a/b.htm" on another; a folder's index.htm as the folder ("/a/").
QByteArray ServedCopy::servedPathOf(const QString &localPath) const
{
    QStringList segments = localPath.mid(m_site.size() + 1).split(QLatin1Char('/'));
    if (segments.first() == m_mainHostFolder)
        segments.removeFirst();
    if (!segments.isEmpty() && segments.last() == QLatin1String("index.htm"))
        segments.last().clear();
    QByteArray out;
    for (const QString &s : std::as_const(segments))
        out += '/' + encodedSegment(s);
    return out.isEmpty() ? QByteArray("/") : out;
}

QByteArray ServedCopy::contentTypeOf(const QString &localPath)
{
    refreshTypes();
    const QByteArray recorded = m_types.value(localPath);
    if (!recorded.isEmpty())
        return recorded;
    static const QMimeDatabase db;
    return db.mimeTypeForFile(localPath, QMimeDatabase::MatchExtension).name().toLatin1();
}

bool ServedCopy::Watched::changed(const QString &path)
{
    if (readCostMs > 10 && sinceRead.isValid() && sinceRead.elapsed() < 20 * readCostMs)
        return false;
    const QFileInfo file(path);
    const QDateTime nowStamp = file.exists() ? file.lastModified() : QDateTime();
    const qint64 nowSize = file.exists() ? file.size() : -1;
    if (nowStamp == stamp && nowSize == size)
        return false;
    stamp = nowStamp;
    size = nowSize;
    return true;
}

void ServedCopy::Watched::read(const std::function<void()> &reader)
{
    QElapsedTimer cost;
    cost.start();
    reader();
    readCostMs = cost.elapsed();
    sinceRead.start();
}

int ServedCopy::statusOf(const QString &localPath)
{
    refreshErrors();
    return m_errors.value(localPath, 200);
}

// The entries that failed with an HTTP error and left the site's error page in the copy, by
// local path; read again whenever data2.dat changed.
void ServedCopy::refreshErrors()
{
    if (!m_errorsFile.changed(m_site + QStringLiteral("/data2.dat")))
        return;
    m_errorsFile.read([this] {
        m_errors.clear();
        QStringList problems; // a damaged file serves what it can; nothing to tell here
        crawl::loadResumeData(m_site + QStringLiteral("/data2.dat"), m_ctx.queues, &problems);
        const crawl::CrawlLists &lists = m_ctx.lists();
        const frontier::Frontier &records = lists.records();
        lists.forEachRecord([&](frontier::Id id) {
            // The site's status; an error without one (no answer) left no page.
            const int status = records.errorCode(id);
            if (records.state(id) == frontier::State::Failed && status >= 400 && status <= 599)
                m_errors.insert(pages::localTargetFor(m_ctx, lists.textOf(id)).path, status);
        });
        m_ctx.lists().load(QByteArrayView()); // only the errors are kept
    });
}

// The types the crawl recorded, by the local path each URL is saved at; read again whenever
// validators.dat changed (a crawl or an Update of the copy while it is served).
void ServedCopy::refreshTypes()
{
    if (!m_typesFile.changed(crawl::ValidatorStore::filePath(m_site)))
        return;
    m_typesFile.read([this] {
        m_types.clear();
        crawl::ValidatorStore store;
        store.load(m_site);
        store.forEach([this](int, const QString &url, const crawl::Validators &v) {
            if (!v.contentType.isEmpty())
                m_types.insert(pages::localTargetFor(m_ctx, url).path, v.contentType);
        });
    });
}

} // namespace serve
