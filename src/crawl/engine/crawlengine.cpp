#include "crawl/engine/crawlengine.h"

#include "catalogue/files.h"
#include "http/downloadcontrol.h"

// The crawl's commands: the full implementation lands with the page functions.
namespace engine {

CrawlEngine::CrawlEngine(catalogue::SiteCatalogue *catalogue, QObject *parent)
    : QObject(parent), m_catalogue(catalogue)
{
    for (int i = 0; i < crawl::channelCount; ++i)
        m_controls[i] = new http::DownloadControl(this);
    m_timDownloads.setInterval(250);
    m_ctx.txtSaveAs = catalogue::appDataFolder() + QStringLiteral("/unnamed");
}
CrawlEngine::~CrawlEngine() = default;
void CrawlEngine::start() {}
void CrawlEngine::stop() {}
void CrawlEngine::resume() {}
void CrawlEngine::skipOrRestore(int) {}
void CrawlEngine::downloadTick() {}
void CrawlEngine::startDownload(const QString &, int) {}
void CrawlEngine::handleCompletion(int, const QByteArray &) {}
void CrawlEngine::browse() {}
void CrawlEngine::explore() {}
void CrawlEngine::view(int) {}
void CrawlEngine::onTimer() {}
void CrawlEngine::setProgress(float, const QString &) {}
bool CrawlEngine::startNext(int) { return false; }
void CrawlEngine::finishCompletion(int, quint64, const QString &, bool) {}
void CrawlEngine::recordOutcome(int, bool) {}
void CrawlEngine::prepareCrawl() {}
} // namespace engine
