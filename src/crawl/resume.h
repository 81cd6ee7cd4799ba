#pragma once
// The resume file data2.dat: the three queues, one line per entry.
#include "crawl/crawlstate.h"

#include <QSet>
#include <QStringList>
#include <QString>
#include <array>

namespace crawl {



// The whole file text for the queues (pages, then images, then other files).
// Pages named in `unwritten` are written as waiting ("No"): their copy is not on disk yet.
QByteArray resumeDataText(const Queues &queues, const QSet<QString> &unwritten = {});
// Writes siteFolder/data2.dat through a temporary file; false on failure (old file kept).
bool saveResumeData(const QString &siteFolder, const Queues &queues,
                    const QSet<QString> &unwritten = {});
// Replaces the queues with the file's valid rows; shows the missing-file message, and one
// naming the lines that could not be understood (left out) or had a damaged state (waiting).
// Returns false when the file was missing. With `problems` the texts are put there instead
// of shown (work off the window's thread).
bool loadResumeData(const QString &path, const Queues &queues, QStringList *problems = nullptr);

} // namespace crawl
