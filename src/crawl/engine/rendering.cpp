// The crawl's side of running pages in the browser engine: the worker is given the site's
// hosts and rules, every page fetched is offered to it, and what the pages' scripts asked
// for or linked goes through the same admission as a page's own references.
#include "crawl/engine/crawlengine.h"
#include "crawl/engine/renderfeed.h"

#include "catalogue/messages.h"
#include "pages/extract.h"
#include "pages/urlforms.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

namespace engine {

namespace {

// The role a request of the worker's `type` has among a page's references: documents and
// data that may be a document (HTML fetched by a script is a page) are followed as links,
// pictures as pictures, the rest as files the page loads. Reports and sockets are not
// copied, nor the icon a browser asks every server for by itself (a page's own icon link
// is read from its text).
std::optional<pages::RefRole> roleOfRequest(const QString &type, const QString &url)
{
    using pages::RefRole;
    if (type == QLatin1String("page") || type == QLatin1String("frame"))
        return RefRole::Page;
    if (type == QLatin1String("image"))
        return RefRole::Image;
    if (type == QLatin1String("xhr"))
        return pages::classifyLink(QUrl(url).path()) == pages::KindPage ? RefRole::Page : RefRole::Resource;
    if (type == QLatin1String("ping") || type == QLatin1String("csp-report")
        || type == QLatin1String("websocket") || type == QLatin1String("preload")
        || type == QLatin1String("favicon"))
        return std::nullopt;
    return RefRole::Resource;
}

constexpr qint64 maxRenderers = 8;
// Below this the engine's own processes do not fit beside one page.
constexpr qint64 minRenderMemoryMB = 256;
constexpr qint64 maxRenderMemoryMB = 1024 * 1024;

// The pages a stopped crawl had still to run in the browser engine, one absolute URL a line.
QString unrenderedFile(const crawl::CrawlContext &ctx)
{
    return ctx.txtSaveAs + QStringLiteral("/render.dat");
}

// The worker's program: beside the crawl's own, unless TB_RENDER_WORKER names another.
QString workerProgram()
{
    const QString set = qEnvironmentVariable("TB_RENDER_WORKER");
    if (!set.isEmpty())
        return set;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tollbrook-render-probe");
}

} // namespace

QStringList renderWorkerArguments(const crawl::CrawlContext &ctx)
{
    QStringList args;
    // The site's host as the crawl's on-site rule reads it: the start host and port, and
    // the subdomains of its domain (the host without "www.").
    const QString root = ctx.siteRoot;
    const QString authority = root.left(root.indexOf(QLatin1Char('/')) < 0 ? root.size() : root.indexOf(QLatin1Char('/')));
    args << QStringLiteral("--host") << authority.toLower();
    QString domain = QUrl(QStringLiteral("http://") + authority).host().toLower();
    if (domain.startsWith(QLatin1String("www.")))
        domain.remove(0, 4);
    bool isAddress = false;
    domain.split(QLatin1Char('.')).last().toInt(&isAddress);
    if (!domain.isEmpty() && !isAddress && !domain.contains(QLatin1Char(':')))
        args << QStringLiteral("--host") << QLatin1Char('.') + domain;
    for (const QString &h : ctx.alsoHosts)
        args << QStringLiteral("--host") << h;
    if (ctx.offsiteRequisites)
        args << QStringLiteral("--files-from-any-host");
    const catalogue::SiteSettings &s = ctx.settings;
    if (s.skipDynamicPages)
        args << QStringLiteral("--skip-dynamic");
    if (s.ignoreUrls)
        for (const QString &w : s.ignoreUrlList)
            if (!w.isEmpty())
                args << QStringLiteral("--ignore") << w;
    if (s.ignoreFileTypes)
        for (const QString &t : s.ignoreTypeList)
            if (!t.isEmpty())
                args << QStringLiteral("--ignore-type") << t;
    return args;
}

QByteArray renderWorkerRobotsLine(const QString &host, const QString &productToken, const QByteArray &text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("robots"), host},
                                     {QStringLiteral("token"), productToken},
                                     {QStringLiteral("text"), QString::fromLatin1(text.toBase64())}})
        .toJson(QJsonDocument::Compact);
}

void CrawlEngine::startRendering()
{
    m_render.reset();
    m_unrendered.clear();
    m_shownAddresses.clear();
    if (!m_ctx.settings.renderPages)
        return;
    RenderConfig config;
    config.program = workerProgram();
    config.arguments = renderWorkerArguments(m_ctx);
    config.everyPage = m_ctx.settings.renderAllPages;
    // Each renderer takes a few hundred MB: the setting Renderers, 2 when unset.
    config.renderers = int(std::clamp<qint64>(limitSetting("Renderers", 2), 1, maxRenderers));
    // The worker and the engine's processes together: RenderMemoryMB, 1.5 GB when unset
    // (beside a browser on a 4 GB machine); the page that goes past it fails alone.
    config.memoryMB = int(std::clamp<qint64>(limitSetting("RenderMemoryMB", 1536), minRenderMemoryMB, maxRenderMemoryMB));
    // The robots.txt of the hosts read so far (the site's is read before its first page):
    // the worker refuses what they refuse, as the crawl does.
    config.preamble = [this] {
        QList<QByteArray> lines;
        const QHash<QString, QByteArray> texts = m_gate.knownRobotsTexts();
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            lines << renderWorkerRobotsLine(it.key(), m_gate.productToken(), it.value());
        return lines;
    };
    m_render = std::make_unique<RenderFeed>(config, [this](const RenderReport &r) { return admitRendered(r); });
}

void CrawlEngine::renderFetchedPage(const QString &pageUrl)
{
    if (m_render && m_ctx.state.isDownloading)
        m_render->offer(pages::schemePrefixFor(m_ctx, pageUrl) + pageUrl);
}

bool CrawlEngine::renderingBusy() const
{
    return m_render && (m_render->busy() || !m_unrendered.isEmpty());
}

// A crawl that stops with pages still to run keeps them for Resume; one that ends has none.
// An Update leaves the list of the crawl it updates alone.
void CrawlEngine::endRendering()
{
    if (!m_render)
        return;
    if (!m_update.active) {
        const QStringList left = m_render->unfinished() + m_unrendered;
        if (left.isEmpty()) {
            QFile::remove(unrenderedFile(m_ctx));
        } else {
            QSaveFile f(unrenderedFile(m_ctx));
            if (f.open(QIODevice::WriteOnly)) {
                f.write(left.join(QLatin1Char('\n')).toUtf8() + '\n');
                f.commit();
            }
        }
    }
    m_unrendered.clear();
    m_render->end();
}

void CrawlEngine::loadUnrendered()
{
    if (!m_render)
        return;
    QFile f(unrenderedFile(m_ctx));
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            m_unrendered << QString::fromUtf8(line.trimmed());
}

// Called by every scheduling pass while such pages wait: once the robots.txt of each of
// their hosts is read (the gate reads it before it lets a request go), they go to the worker.
void CrawlEngine::offerUnrendered()
{
    if (m_unrendered.isEmpty() || !m_render || !m_ctx.state.isDownloading)
        return;
    QSet<QString> asked;
    bool waiting = false;
    for (const QString &page : std::as_const(m_unrendered)) {
        const QUrl url(page);
        const QString host = url.authority().toLower();
        if (asked.contains(host))
            continue;
        asked.insert(host);
        QString reason;
        const QString scheme = url.scheme() + QStringLiteral("://");
        if (m_gate.admit(scheme, pages::withoutScheme(page), &reason) == HostGate::Wait)
            waiting = true;
    }
    if (waiting)
        return; // the gate's ready() brings the next pass
    for (const QString &page : std::exchange(m_unrendered, {}))
        m_render->offer(page);
}

int CrawlEngine::admitRendered(const RenderReport &r)
{
    if (!m_ctx.state.isDownloading)
        return 0;
    auto entries = [this] {
        int n = 0;
        for (const crawl::CrawlQueue *q : m_ctx.queues)
            n += q->count();
        return n;
    };
    const int before = entries();
    const QString from = pages::withoutScheme(r.page);
    const QUrl page(r.page);
    auto admit = [&](const QString &text, pages::RefRole role) {
        QUrl url(text);
        url.setFragment(QString());
        // A URL of the page's own server is given as the page would name it, from its
        // host's root: the crawl judges it as it judges the page's own links.
        const bool sameServer = url.scheme() == page.scheme() && url.authority() == page.authority();
        const QString link = sameServer ? url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded)
                                        : url.toString(QUrl::FullyEncoded);
        crawl::admitFoundReference(m_ctx, link, from, role, from);
    };
    // The style sheets the crawl fetched for its pages are written into them, not copied as
    // files: the page's own sheets are passed over, a sheet a script added is copied.
    auto writtenIntoPages = [this](const QString &url) {
        const QString plain = QUrl(url).toString(QUrl::RemoveFragment);
        for (const crawl::StyleSlot &slot : m_ctx.state.styleCache)
            if (!slot.url.isEmpty() && (slot.url == url || slot.url == plain))
                return true;
        return false;
    };
    for (const auto &[type, url] : r.requests) {
        if (type == QLatin1String("stylesheet") && writtenIntoPages(url))
            continue;
        if (const auto role = roleOfRequest(type, url))
            admit(url, *role);
    }
    for (const QString &url : r.links)
        admit(url, pages::RefRole::Page);
    // The entries a shown address adds are noted (see m_shownAddresses).
    for (const QString &url : r.addresses) {
        QList<int> counts;
        for (const crawl::CrawlQueue *q : m_ctx.queues)
            counts << q->count();
        admit(url, pages::RefRole::Page);
        for (int i = 0; i < crawl::channelCount; ++i)
            for (int row = counts[i]; row < m_ctx.queues[i]->count(); ++row)
                m_shownAddresses.insert(m_ctx.queues[i]->at(row).url);
    }
    const int gained = entries() - before;
    if (gained > 0)
        gateReady(); // the free channels take them at once
    return gained;
}

QStringList renderSummaryLines(const CrawlEngine &engine)
{
    const RenderFeed *feed = engine.renderFeed();
    if (!feed)
        return {};
    QStringList lines;
    lines << QStringLiteral("Rendered %1; their scripts loaded %2.")
                 .arg(catalogue::counted(feed->pagesRendered(), "1 page", "%1 pages"),
                      catalogue::counted(feed->entriesFound(), "1 more file", "%1 more files"));
    if (feed->pagesFailed() > 0)
        lines << QStringLiteral("Rendering failed on %1.")
                     .arg(catalogue::counted(feed->pagesFailed(), "1 page", "%1 pages"));
    if (feed->pagesOverMemory() > 0)
        lines << QStringLiteral("%1: they used more memory than allowed (RenderMemoryMB, %2 MB).")
                     .arg(catalogue::counted(feed->pagesOverMemory(), "1 page stopped", "%1 pages stopped"))
                     .arg(feed->memoryMB());
    if (!feed->problem().isEmpty())
        lines << feed->problem() + QStringLiteral(" The copy is not complete.");
    return lines;
}

} // namespace engine
