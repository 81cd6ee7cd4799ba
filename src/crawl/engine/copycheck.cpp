#include "crawl/engine/copycheck.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "catalogue/sitesettings.h"
#include "crawl/crawlstate.h"
#include "crawl/engine/pathtable.h"
#include "crawl/pagework/pagework.h"
#include "crawl/resume.h"
#include "http/formatsize.h"
#include "pages/cssscan.h"
#include "pages/extract.h"
#include "pages/htmlscan.h"
#include "pages/localnaming.h"
#include "pages/rewrite.h"
#include "crawl/pagework/admission.h"
#include "pages/urlforms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <dirent.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace engine {

namespace {

// Saved files are read whole; a page larger than this was saved as it came (never rewritten)
// and is not read back either.
constexpr qint64 maxReadBytes = 256LL * 1024 * 1024;

class Checker {
public:
    Checker(crawl::CrawlContext &ctx, CopyReport &report) : m_ctx(ctx), m_report(report)
    {
        m_root = QDir::cleanPath(ctx.txtSaveAs) + QLatin1Char('/');
        // The saved copies of entries that were HTTP errors, by local path.
        for (int channel = 0; channel < crawl::channelCount; ++channel) {
            const crawl::CrawlQueue &q = *ctx.queues[channel];
            for (int row = 0; row < q.count(); ++row) {
                const crawl::QueueEntry &e = q.at(row);
                if (crawl::isErrorSize(e.size))
                    m_errorFiles.insert(relative(QDir::cleanPath(localFileOf(channel, row))), e.size);
            }
        }
    }

    QString localFileOf(int channel, int row) const
    {
        // The first page entry stands for the start page, saved where the start URL maps.
        if (channel == crawl::ChannelPages && row == 0)
            return pages::getLocalPath(m_ctx, m_ctx.txtUrl);
        return pages::getLocalPath(m_ctx, m_ctx.queues[channel]->at(row).url);
    }
    QString pageUrlOf(int channel, int row) const
    {
        if (channel == crawl::ChannelPages && row == 0)
            return pages::withoutScheme(m_ctx.txtUrl);
        return m_ctx.queues[channel]->at(row).url;
    }

    // A page tokenized by the reader.
    void checkPage(const QString &file, pages::HtmlScan html, const QString &pageUrl)
    {
        const pages::PageScan scan = pages::pageReferences(m_ctx, std::move(html), pageUrl);
        for (const pages::HtmlRef &ref : scan.html.refs) {
            if (ref.role == pages::RefRole::Base)
                continue; // the copy empties it
            for (int i = 0; i < ref.urls.size(); ++i)
                checkReference(file, QString::fromLatin1(ref.urlAt(i)), scan.baseUrl,
                               pages::linkUseOf(ref.role));
        }
        // Style blocks and attributes are scanned here, which keeps this thread and the
        // reader's about equally busy.
        for (const pages::HtmlStyle &style : scan.html.styles)
            checkCss(file, pages::scanCss(style.text), scan.baseUrl);
    }

    void checkCss(const QString &file, const QList<pages::CssRef> &refs, const QString &cssUrl)
    {
        for (const pages::CssRef &ref : refs)
            checkReference(file, QString::fromLatin1(ref.url), cssUrl,
                           ref.import ? pages::LinkUse::Resource : pages::LinkUse::StyleUrl);
    }

private:
    void checkReference(const QString &file, const QString &written, const QString &baseUrl,
                        pages::LinkUse use)
    {
        const QString v = written.trimmed();
        if (v.isEmpty() || v.startsWith(QLatin1Char('#')))
            return;
        ++m_report.references;
        if (v.startsWith(QLatin1String("//")) || pages::hasScheme(v)) {
            checkOnline(file, v, baseUrl, use);
            return;
        }
        // A local reference: percent-escaped path from the page's folder, maybe a fragment.
        QString path = v.left(v.indexOf(QLatin1Char('#')));
        path = path.left(path.indexOf(QLatin1Char('?')));
        const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(path.toUtf8()));
        const QString target =
            decoded.startsWith(QLatin1Char('/'))
                ? decoded // from disk a browser reads it from the file system's root
                : QDir::cleanPath(file.left(file.lastIndexOf(QLatin1Char('/')) + 1) + decoded);
        const QString inCopy = relative(target);
        if (!target.startsWith(m_root) || !isFile(target, inCopy)) {
            add(CopyProblem::Missing, file, written, inCopy, inCopy);
            return;
        }
        if (const QString *error = m_errorFiles.find(inCopy))
            add(CopyProblem::ErrorPage, file, written, *error, inCopy);
    }

    // An absolute reference is at fault when the crawl holds (or, by the site's rules,
    // would hold) what it names: the rewriter would have led it to the local copy.
    void checkOnline(const QString &file, const QString &v, const QString &baseUrl,
                     pages::LinkUse use)
    {
        if (!v.startsWith(QLatin1String("//")) && !v.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
            && !v.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
            return; // mailto:, data:, javascript: ...
        const pages::LinkTarget t = pages::downloadTarget(m_ctx, v, baseUrl, use);
        if (t.channel < 0)
            return; // another site
        const QString local = pages::toLocalLink(m_ctx, crawl::QueueHolds(m_ctx), v, file, baseUrl, use);
        const bool wouldBeLocal = local != v && !pages::hasScheme(local) && !local.startsWith(QLatin1String("//"));
        // A URL is one entry across the queues (a page link may name a picture's entry).
        const bool missed = std::none_of(m_ctx.queues.cbegin(), m_ctx.queues.cend(),
                                         [&t](const crawl::CrawlQueue *q) { return q->indexOf(t.form) >= 0; })
            && crawl::isAllowedByRules(m_ctx, t.form, crawl::kindOfChannel(t.channel));
        if (wouldBeLocal || missed)
            add(CopyProblem::Online, file, v, QString(), v);
    }

    // `inCopy` is `path` relative to the site folder: the key, without the folder's name
    // repeated in every entry.
    bool isFile(const QString &path, const QString &inCopy)
    {
        if (const bool *known = m_isFile.find(inCopy))
            return *known;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = path.left(slash);
        auto listed = m_folders.find(folder);
        if (listed == m_folders.end())
            listed = m_folders.insert(folder, listFolder(folder));
        bool exists = false;
        if (!listed->listed) {
            exists = QFileInfo(path).isFile();
        } else {
            const auto entry = listed->entries.constFind(QFile::encodeName(path.mid(slash + 1)));
            exists = entry != listed->entries.cend()
                && (entry.value() == DT_REG
                    || (entry.value() != DT_DIR && QFileInfo(path).isFile())); // a link, or no type given
        }
        m_isFile.insert(inCopy, exists);
        return exists;
    }

    // A folder's names and their types, read once: one listing instead of a look-up per
    // file the pages name.
    struct Folder {
        bool listed = false; // false: looked up file by file (a folder that cannot be listed)
        QHash<QByteArray, unsigned char> entries;
    };
    static Folder listFolder(const QString &folder)
    {
        Folder f;
        DIR *dir = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder).constData());
        if (!dir) {
            f.listed = errno == ENOENT || errno == ENOTDIR; // nothing there: every look-up fails
            return f;
        }
        f.listed = true;
        while (const dirent *e = ::readdir(dir))
            f.entries.insert(QByteArray(e->d_name), e->d_type);
        ::closedir(dir);
        return f;
    }

public:
    // Relative to the site folder; a path outside it is left whole (it starts with "/",
    // which a relative one never does).
    QString relative(const QString &path) const
    {
        return path.startsWith(m_root) ? path.mid(m_root.size()) : path;
    }

private:
    void add(CopyProblem::Kind kind, const QString &file, const QString &reference,
             const QString &detail, const QString &target)
    {
        switch (kind) {
        case CopyProblem::Missing:
            ++m_report.missing;
            break;
        case CopyProblem::Online:
            ++m_report.online;
            break;
        case CopyProblem::ErrorPage:
            ++m_report.errorPages;
            break;
        case CopyProblem::Damaged:
            ++m_report.damaged;
            break;
        }
        m_report.problems.append({kind, relative(file), reference, detail, target});
    }

public:
    // An entry recorded as copied whose saved file is not there, or not as its transfer
    // recorded it: a picture or file is saved as it came, so its size is the transfer's; a
    // page is rewritten, but a page of a few bytes stands for one that never came.
    void checkSaved(int channel, int row, const QString &file, qint64 size)
    {
        const crawl::QueueEntry &e = m_ctx.queues[channel]->at(row);
        const QString url = pageUrlOf(channel, row);
        if (size < 0) {
            add(CopyProblem::Damaged, file, url, QStringLiteral("no file; the entry is recorded as %1").arg(e.size),
                relative(file));
            return;
        }
        const bool page = channel == crawl::ChannelPages;
        const bool damaged = page ? size < 3 && e.size != http::formatSize(0) && e.size != http::formatSize(1)
                                        && e.size != http::formatSize(2)
                                  : http::formatSize(double(size)) != e.size;
        if (damaged)
            add(CopyProblem::Damaged, file, url,
                QStringLiteral("the file has %1, its transfer brought %2").arg(http::formatSize(double(size)), e.size),
                relative(file));
    }

    crawl::CrawlContext &m_ctx;
    CopyReport &m_report;
    QString m_root;
    PathTable<QString> m_errorFiles; // relative path -> the entry's error
    PathTable<bool> m_isFile;        // relative path -> whether the file is there
    QHash<QString, Folder> m_folders; // folder path -> its listing
};

// One saved file as the reader hands it over: read and tokenized, the bytes let go.
struct ReadFile {
    QString file;
    QString url;
    int channel = 0;
    int row = 0;
    qint64 size = -1; // -1: not there
    bool page = false;
    bool read = false; // false: the file is not there (or too large)
    bool html = false; // a page's bytes look like HTML
    pages::HtmlScan scan;
    QList<pages::CssRef> cssRefs;
};

void readAndScan(ReadFile &f)
{
    QByteArray bytes;
    f.read = catalogue::readWholeFile(f.file, bytes, maxReadBytes);
    if (!f.read)
        return;
    f.size = bytes.size();
    if (!f.page) {
        f.cssRefs = pages::scanCss(bytes);
        return;
    }
    // A file behind a page URL that is not HTML was saved as it came.
    f.html = pages::looksLikeHtml(bytes);
    if (!f.html)
        return;
    f.scan = pages::scanHtml(bytes);
}

// Reads and tokenizes saved files on a thread of its own, a few files ahead of the one that
// checks their references: tokenizing needs nothing of the crawl, and the two halves take
// about as long. Files come back in the order they were asked for.
class FileReader {
public:
    FileReader() : m_thread([this] { run(); }) {}
    ~FileReader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Either side wakes the other only when it sleeps: a wake-up per file costs about as
    // much as reading a small page.
    void ask(ReadFile f)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            m_asked.push_back(std::move(f));
            wake = m_readerSleeps;
        }
        if (wake)
            m_wake.notify_one();
    }

    ReadFile next()
    {
        std::unique_lock lock(m_mutex);
        if (m_done.empty()) {
            m_checkerSleeps = true;
            m_ready.wait(lock, [this] { return handOver(); });
            m_checkerSleeps = false;
        }
        ReadFile f = std::move(m_done.front());
        m_done.pop_front();
        return f;
    }

private:
    void run()
    {
        for (;;) {
            ReadFile f;
            {
                std::unique_lock lock(m_mutex);
                if (!m_stop && m_asked.empty()) {
                    m_readerSleeps = true;
                    m_wake.wait(lock, [this] { return m_stop || !m_asked.empty(); });
                    m_readerSleeps = false;
                }
                if (m_stop)
                    return;
                f = std::move(m_asked.front());
                m_asked.pop_front();
            }
            readAndScan(f);
            bool wake = false;
            {
                std::lock_guard lock(m_mutex);
                m_done.push_back(std::move(f));
                wake = m_checkerSleeps && handOver();
            }
            if (wake)
                m_ready.notify_one();
        }
    }

    // The checker, once asleep, is woken for a few files at a time, or for the last ones.
    bool handOver() const { return m_done.size() >= 8 || (!m_done.empty() && m_asked.empty()); }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ready;
    std::deque<ReadFile> m_asked;
    std::deque<ReadFile> m_done;
    bool m_stop = false;
    bool m_readerSleeps = false;
    bool m_checkerSleeps = false;
    std::thread m_thread;
};

} // namespace

QueueRows queueRowsOf(const crawl::Queues &queues)
{
    QueueRows rows;
    for (int channel = 0; channel < crawl::channelCount; ++channel)
        rows[channel] = queues[channel]->entries();
    return rows;
}

QString CopyReport::countsLine() const
{
    using catalogue::counted;
    return QStringLiteral("%1, %2: %3, %4, %5, %6")
        .arg(counted(files, "1 file", "%1 files"), counted(references, "1 reference", "%1 references"),
             counted(missing, "1 leads nowhere", "%1 lead nowhere"),
             counted(online, "1 points online", "%1 point online"),
             counted(errorPages, "1 leads to an error page", "%1 lead to error pages"),
             counted(damaged, "1 damaged file", "%1 damaged files"));
}

namespace {
QString number(qint64 n)
{
    static const QLocale english(QLocale::English);
    return english.toString(n);
}

bool namesPage(const QString &path)
{
    static const QRegularExpression page(QStringLiteral("\\.(html?|xhtml|php|aspx?|jsp)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return page.match(path).hasMatch();
}
} // namespace

QStringList CopyReport::groupedLines() const
{
    struct Target {
        QString name;
        QString detail;    // the first problem's
        QString firstPage; // the first page naming it
        int links = 0;
    };
    QStringList lines;
    for (const CopyProblem::Kind kind : {CopyProblem::Missing, CopyProblem::Online, CopyProblem::Damaged,
                                         CopyProblem::ErrorPage}) {
        QList<Target> targets;
        QHash<QString, qsizetype> index;
        int links = 0;
        for (const CopyProblem &p : problems) {
            if (p.kind != kind)
                continue;
            ++links;
            auto at = index.constFind(p.target);
            if (at == index.cend()) {
                at = index.insert(p.target, targets.size());
                targets.append({p.target, p.detail,
                                p.page == QLatin1String("(start page)") ? QStringLiteral("the start URL") : p.page});
            }
            ++targets[*at].links;
        }
        if (targets.isEmpty())
            continue;
        std::stable_sort(targets.begin(), targets.end(),
                         [](const Target &a, const Target &b) { return a.links > b.links; });
        const bool pages = std::all_of(targets.cbegin(), targets.cend(),
                                       [](const Target &t) { return namesPage(t.name); });
        const qsizetype n = targets.size();
        QString what;
        switch (kind) {
        case CopyProblem::Missing:
            what = pages ? (n == 1 ? QStringLiteral("missing page") : QStringLiteral("missing pages"))
                         : (n == 1 ? QStringLiteral("missing file") : QStringLiteral("missing files"));
            break;
        case CopyProblem::Online:
            what = n == 1 ? QStringLiteral("address left online") : QStringLiteral("addresses left online");
            break;
        case CopyProblem::ErrorPage:
            what = n == 1 ? QStringLiteral("error page") : QStringLiteral("error pages");
            break;
        case CopyProblem::Damaged:
            what = n == 1 ? QStringLiteral("damaged file") : QStringLiteral("damaged files");
            break;
        }
        // Each piece below is one of the program's texts, so the window words the lines in
        // its language.
        const QString head = number(n) + QLatin1Char(' ') + what;
        const QString named = kind == CopyProblem::Damaged
            ? QString()
            : QStringLiteral(", named by %1").arg(links == 1 ? QStringLiteral("1 link")
                                                              : number(links) + QStringLiteral(" links"));
        // What follows a target: its error or fault, and where one link to it is.
        auto about = [kind](const Target &t, bool withLinks) {
            QStringList parts;
            if (kind == CopyProblem::ErrorPage || kind == CopyProblem::Damaged)
                parts << t.detail;
            if (kind == CopyProblem::Damaged)
                return parts.join(QString());
            QString from = QStringLiteral("e.g. from ") + t.firstPage;
            if (withLinks)
                from.prepend((t.links == 1 ? QStringLiteral("1 link") : number(t.links) + QStringLiteral(" links"))
                             + QStringLiteral(", "));
            parts << from;
            return parts.join(QStringLiteral("; "));
        };
        if (n == 1) {
            lines << QStringLiteral("%1%2: %3 (%4)").arg(head, named, targets.first().name, about(targets.first(), false));
            continue;
        }
        // Damaged files are not named by links: their head is the count alone.
        lines << (named.isEmpty() ? head : head + named + QLatin1Char(':'));
        for (const Target &t : std::as_const(targets))
            lines << QStringLiteral("  %1  (%2)").arg(t.name, about(t, true));
    }
    return lines;
}

QString CopyReport::verdictLine() const
{
    if (whole())
        return QStringLiteral("The copy is whole.");
    if (onlySiteErrors())
        return QStringLiteral("The copy is whole but for links to the site's own error pages (pages its server "
                              "answered with an error).");
    return QStringLiteral("The copy is not whole.");
}

QStringList CopyReport::problemLines() const
{
    QStringList lines;
    lines.reserve(problems.size());
    for (const CopyProblem &p : problems) {
        switch (p.kind) {
        case CopyProblem::Missing:
            lines << QStringLiteral("missing     %1  %2  (no file %3)").arg(p.page, p.reference, p.detail);
            break;
        case CopyProblem::Online:
            lines << QStringLiteral("online      %1  %2").arg(p.page, p.reference);
            break;
        case CopyProblem::ErrorPage:
            lines << QStringLiteral("error page  %1  %2  (%3)").arg(p.page, p.reference, p.detail);
            break;
        case CopyProblem::Damaged:
            lines << QStringLiteral("damaged     %1  %2  (%3)").arg(p.page, p.reference, p.detail);
            break;
        }
    }
    return lines;
}

CopyReport checkCopy(const QString &name, const QString &startUrl,
                     const std::function<void(int, int)> &progress, const std::atomic_bool *cancel,
                     const QueueRows *rows)
{
    CopyReport report;
    crawl::CrawlContext ctx;
    ctx.txtUrl = startUrl;
    ctx.txtSaveAs = catalogue::siteFolder(name);
    const QString settingsFile = ctx.txtSaveAs + QStringLiteral("/data.dat");
    const QString queuesFile = ctx.txtSaveAs + QStringLiteral("/data2.dat");
    if (!QFileInfo::exists(queuesFile)) {
        report.error = QStringLiteral("The site \"%1\" has no saved copy to check (no %2).").arg(name, queuesFile);
        return report;
    }
    // Nothing is shown from here (this may run off the window's thread): what cannot be
    // read is the report's error.
    QStringList problems;
    if (!catalogue::loadSiteSettings(settingsFile, ctx.settings, &problems)
        || (!rows && !crawl::loadResumeData(queuesFile, ctx.queues, &problems))) {
        report.error = problems.join(QStringLiteral("\n\n")).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return report;
    }
    if (rows) {
        for (int channel = 0; channel < crawl::channelCount; ++channel)
            ctx.queues[channel]->reset((*rows)[channel]);
    }
    // Rows that could not be understood do not stop the check.
    if (ctx.queues[crawl::ChannelPages]->count() == 0) {
        report.error = QStringLiteral("The site \"%1\" has no saved pages to check (its start page was never copied).").arg(name);
        return report;
    }
    crawl::prepareSiteRoot(ctx);
    report.read = true;

    Checker checker(ctx, report);
    // What the crawl scanned and rewrote: the fetched pages, and the style sheets it saved
    // as files.
    struct Item {
        int channel;
        int row;
        bool page;
    };
    QList<Item> items;
    QList<Item> savedAsCame; // pictures and files: their size is the transfer's
    for (int channel = 0; channel < crawl::channelCount; ++channel) {
        const crawl::CrawlQueue &q = *ctx.queues[channel];
        for (int row = 0; row < q.count(); ++row) {
            if (q.at(row).state != crawl::state::Yes)
                continue;
            if (channel == crawl::ChannelPages)
                items.append({channel, row, true});
            else if (checker.localFileOf(channel, row).endsWith(QLatin1String(".css"), Qt::CaseInsensitive))
                items.append({channel, row, false});
            else if (!crawl::isErrorSize(q.at(row).size))
                savedAsCame.append({channel, row, false});
        }
    }
    // Browse opens the start page: it must be there.
    if (ctx.queues[crawl::ChannelPages]->count() > 0
        && !QFileInfo(checker.localFileOf(crawl::ChannelPages, 0)).isFile()) {
        ++report.missing;
        const QString file = QDir(ctx.txtSaveAs).relativeFilePath(checker.localFileOf(crawl::ChannelPages, 0));
        report.problems.append({CopyProblem::Missing, QStringLiteral("(start page)"), ctx.txtUrl, file, file});
    }
    PathTable<bool> read; // entries that name one file (about, about/) are read once
    FileReader reader;
    // Files are asked for a batch at a time, so the reader wakes once for several.
    constexpr int readAhead = 32;
    int asked = 0;
    int waiting = 0;
    int shown = 0;
    for (;;) {
        const bool refill = waiting <= readAhead / 2;
        while (refill && asked < items.size() && waiting < readAhead) {
            const Item &item = items.at(asked++);
            ReadFile f;
            f.file = QDir::cleanPath(checker.localFileOf(item.channel, item.row));
            const QString inCopy = checker.relative(f.file);
            if (read.contains(inCopy))
                continue;
            read.insert(inCopy, true);
            f.url = checker.pageUrlOf(item.channel, item.row);
            f.channel = item.channel;
            f.row = item.row;
            f.page = item.page;
            reader.ask(std::move(f));
            ++waiting;
        }
        if (waiting == 0)
            break;
        if (cancel && cancel->load()) {
            report.cancelled = true;
            break;
        }
        ReadFile f = reader.next();
        --waiting;
        if (progress && asked - waiting - shown >= 16) {
            shown = asked - waiting;
            progress(shown, int(items.size()));
        }
        // A page recorded as copied must be there, and more than the line break that
        // stands for an empty answer unless its answer was that small (a copy made before
        // failed transfers were kept apart has such pages). The start page's absence is
        // reported above.
        const crawl::QueueEntry &entry = ctx.queues[f.channel]->at(f.row);
        const bool startPage = f.channel == crawl::ChannelPages && f.row == 0;
        if (f.page && !crawl::isErrorSize(entry.size) && !(startPage && !f.read)) {
            qint64 size = f.size;
            if (!f.read) { // not there, or too large to read back
                const QFileInfo info(f.file);
                size = info.isFile() ? info.size() : -1;
            }
            checker.checkSaved(f.channel, f.row, f.file, size);
        }
        if (!f.read)
            continue;
        if (f.page && !f.html)
            continue;
        ++report.files;
        if (f.page)
            checker.checkPage(f.file, std::move(f.scan), f.url);
        else
            checker.checkCss(f.file, f.cssRefs, f.url);
    }
    for (const Item &item : std::as_const(savedAsCame)) {
        if (report.cancelled || (cancel && cancel->load()))
            break;
        const QString file = QDir::cleanPath(checker.localFileOf(item.channel, item.row));
        const QString inCopy = checker.relative(file);
        if (read.contains(inCopy))
            continue;
        read.insert(inCopy, true);
        const QFileInfo info(file);
        checker.checkSaved(item.channel, item.row, file, info.isFile() ? info.size() : -1);
    }
    if (progress)
        progress(int(items.size()), int(items.size()));
    return report;
}

CopyCheckJob::CopyCheckJob(const QString &name, const QString &startUrl, QObject *parent)
    : QObject(parent), m_name(name), m_startUrl(startUrl)
{
    qRegisterMetaType<engine::CopyReport>();
}

CopyCheckJob::~CopyCheckJob()
{
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

void CopyCheckJob::start()
{
    m_thread = QThread::create([this] {
        const CopyReport report = checkCopy(
            m_name, m_startUrl,
            [this](int done, int total) {
                QMetaObject::invokeMethod(this, [this, done, total] { Q_EMIT progress(done, total); },
                                          Qt::QueuedConnection);
            },
            &m_cancel, m_haveRows ? &m_rows : nullptr);
        m_rows = {}; // the crawl's data is no longer held here
        QMetaObject::invokeMethod(this, [this, report] {
            // The thread has returned: its object goes now, not with a deferred delete
            // that a closing program may never process.
            m_thread->wait();
            delete m_thread;
            m_thread = nullptr;
            Q_EMIT finished(report);
            deleteLater();
        }, Qt::QueuedConnection);
    });
    m_thread->start();
}

} // namespace engine
