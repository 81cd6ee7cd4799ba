#include "crawl/engine/crawlengine.h"

#include "desktop/shellopen.h"
#include "pages/localnaming.h"
#include "serve/copyserver.h"

namespace engine {

namespace {
QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The server of the copy in `folder`, started by the first Browse of it and kept while the
// engine (and so the window) lives, so that pages opened from it go on working; one per copy,
// each on a port of its own. Null when it cannot listen.
serve::CopyServer *copyServer(QObject *owner, const QString &folder, const QString &startUrl)
{
    const auto servers = owner->findChildren<serve::CopyServer *>(QString(), Qt::FindDirectChildrenOnly);
    for (serve::CopyServer *s : servers) {
        if (s->copy().siteFolder() == folder && s->copy().startUrl() == startUrl)
            return s;
    }
    auto *server = new serve::CopyServer(folder, startUrl, owner);
    if (!server->listenOnLoopback(0)) {
        delete server;
        return nullptr;
    }
    return server;
}
} // namespace

void CrawlEngine::browse()
{
    crawl::CrawlQueue &pagesQueue = m_ctx.queue(crawl::ChannelPages);
    if (pagesQueue.count() == 0)
        return;
    pagesQueue.setSelectedRow(0);
    Q_EMIT queueRowSelected(crawl::ChannelPages, 0);
    // Served from loopback, the copy's scripts run as they do online (workers and fetch()
    // are refused on pages read from disk). A copy without its start page is opened from
    // disk as before, which names the missing file.
    serve::CopyServer *server = copyServer(this, m_ctx.txtSaveAs, m_ctx.txtUrl);
    if (!server || !server->copy().hasStartPage()) {
        view(crawl::ChannelPages);
        return;
    }
    // When no browser opens it, the message names the address to open by hand.
    desktop::shellOpen(server->startPageUrl(), QStringLiteral("open"));
}

void CrawlEngine::explore()
{
    desktop::shellOpen(quoted(m_ctx.txtSaveAs), QStringLiteral("explore"));
}

QString CrawlEngine::viewedFile(int channel) const
{
    const crawl::CrawlQueue &q = *m_ctx.queues[channel];
    const int row = q.selectedRow();
    if (row < 0 || row >= q.count())
        return QString();
    // The first page entry stands for the start page under whatever text it was queued
    // (resume files of older copies hold "start.htm/" forms); the start page was saved
    // where its start URL maps.
    if (channel == crawl::ChannelPages && row == 0 && !m_ctx.txtUrl.isEmpty())
        return pages::getLocalPath(m_ctx, m_ctx.txtUrl);
    return pages::getLocalPath(m_ctx, q.at(row).url);
}

void CrawlEngine::view(int channel)
{
    const QString path = viewedFile(channel);
    if (path.isEmpty())
        return;
    desktop::shellOpen(quoted(path), QStringLiteral("open"));
}

} // namespace engine
