#include "catalogue/files.h"
#include "catalogue/sitesettings.h"
#include "crawl/engine/crawlengine.h"
#include "crawl/resume.h"
#include "pages/urlforms.h"

namespace engine {

bool CrawlEngine::selectSite(int row)
{
    if (!m_catalogue || row < 0 || row >= m_catalogue->count())
        return false;
    writePendingPages(); // rewritten against the site they came from
    m_catalogue->setSelectedRow(row);
    const catalogue::SiteRow site = m_catalogue->row(row);

    m_ctx.txtUrl = site.url;
    m_ctx.txtSaveAs = catalogue::siteFolder(site.name);
    // An unreadable settings file is reported there; the selection goes on.
    m_settingsReadable =
        catalogue::loadSiteSettings(m_ctx.txtSaveAs + QStringLiteral("/data.dat"), m_ctx.settings);
    // A site that was crawled before brings its queues back; a pending one has none, and
    // the lists must not go on showing the site selected before it.
    if (site.status == QLatin1String("Error") || site.status == QLatin1String("Complete")
        || site.status == QLatin1String("Partial"))
        crawl::loadResumeData(m_ctx.txtSaveAs + QStringLiteral("/data2.dat"), m_ctx.queues);
    else
        for (auto *q : m_ctx.queues)
            q->clear();
    const QString host = pages::getSiteHost(site.url);
    for (auto &ch : m_ctx.channels)
        ch.channelHost = host;
    return true;
}

bool CrawlEngine::resumable(const QString &status) const
{
    return status == QLatin1String("Partial")
        || (status == QLatin1String("Complete") && m_ctx.lists().noAnswerCount() > 0);
}

} // namespace engine
