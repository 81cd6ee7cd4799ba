#pragma once
#include <QStringList>

// `tollbrook crawl NAME` and `tollbrook resume NAME`: the crawl of a catalogue site without a
// window. Returns the process exit status.
int runCrawlCommand(const QStringList &args, bool resume);
