#include "crawl/engine/crawlengine.h"

#include "desktop/shellopen.h"
#include "pages/localnaming.h"

namespace engine {

namespace {
QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}
} // namespace

void CrawlEngine::browse()
{
    crawl::CrawlQueue &pagesQueue = m_ctx.queue(crawl::ChannelPages);
    if (pagesQueue.count() == 0)
        return;
    pagesQueue.setSelectedRow(0);
    Q_EMIT queueRowSelected(crawl::ChannelPages, 0);
    view(crawl::ChannelPages);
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
