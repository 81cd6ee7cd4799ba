#pragma once
#include <QStringList>

// `tollbrook crawl NAME`, `tollbrook resume NAME` and `tollbrook update NAME`: the crawl of a
// catalogue site without a window. Returns the process exit status.
enum class CrawlVerb { Crawl, Resume, Update };
int runCrawlCommand(const QStringList &args, CrawlVerb verbKind);
