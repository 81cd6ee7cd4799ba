#pragma once
// The resume file data2.dat: the three queues, one line per entry.
#include "crawl/crawlstate.h"

#include <QString>
#include <array>

namespace crawl {



// The whole file text for the queues (pages, then images, then other files).
QByteArray resumeDataText(const Queues &queues);
// Writes siteFolder/data2.dat through a temporary file; false on failure (old file kept).
bool saveResumeData(const QString &siteFolder, const Queues &queues);
// Replaces the queues with the file's valid rows; shows the missing-file message.
// Returns false when the file was missing.
bool loadResumeData(const QString &path, const Queues &queues);

} // namespace crawl
