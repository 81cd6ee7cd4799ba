#include "crawl/engine/crawlengine.h"

#include "catalogue/files.h"
#include "http/downloadcontrol.h"

namespace engine {

CrawlEngine::CrawlEngine(catalogue::SiteCatalogue *catalogue, QObject *parent)
    : QObject(parent), m_catalogue(catalogue)
{
    for (int i = 0; i < crawl::channelCount; ++i) {
        m_controls[i] = new http::DownloadControl(this);
    }
    m_timDownloads.setInterval(250);
    m_ctx.txtSaveAs = catalogue::appDataFolder() + QStringLiteral("/unnamed");
}

CrawlEngine::~CrawlEngine() = default;

void CrawlEngine::start() {}
void CrawlEngine::stop() {}
void CrawlEngine::resume() {}
void CrawlEngine::skipOrRestore(int channel)
{
    Q_UNUSED(channel);
}

} // namespace engine
