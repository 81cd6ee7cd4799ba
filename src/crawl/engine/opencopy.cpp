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

void CrawlEngine::view(int channel)
{
    const crawl::CrawlQueue &q = m_ctx.queue(channel);
    const int row = q.selectedRow();
    if (row < 0 || row >= q.count())
        return;
    const QString path = pages::getLocalPath(m_ctx, q.at(row).url);
    desktop::shellOpen(quoted(path), QStringLiteral("open"));
}

} // namespace engine
