#include "crawl/engine/crawlengine.h"

// Site selection: implementation in progress.
namespace engine {
bool CrawlEngine::selectSite(int row)
{
    Q_UNUSED(row);
    return false;
}
} // namespace engine
