#include "crawl/resume.h"

// Resume file: implementation in progress.
namespace crawl {
QByteArray resumeDataText(const Queues &) { return {}; }
bool saveResumeData(const QString &, const Queues &) { return false; }
bool loadResumeData(const QString &, const Queues &) { return false; }
} // namespace crawl
