#pragma once
// The resume file data2.dat: the three queues, one line per entry.
#include "catalogue/backgroundwriter.h"
#include "crawl/crawlstate.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>
#include <array>

namespace crawl {

// Per channel, rows an Update asks for again -> the size text of the copy they had. Until
// the row's new answer is in, the file records the copy it still has.
using KeptRows = std::array<QHash<QString, QString>, channelCount>;

// The whole file text for the queues (pages, then images, then other files).
// Pages named in `unwritten` are written as waiting ("No"): their copy is not on disk yet.
// A row waiting (or unwritten) that `kept` names is written as done with its kept size.
QByteArray resumeDataText(const Queues &queues, const QSet<QString> &unwritten = {},
                          const KeptRows *kept = nullptr);
// Writes siteFolder/data2.dat through a temporary file; false on failure (old file kept).
// With `later` the text is handed to that writer instead and true is returned.
bool saveResumeData(const QString &siteFolder, const Queues &queues,
                    const QSet<QString> &unwritten = {}, const KeptRows *kept = nullptr,
                    catalogue::BackgroundWriter *later = nullptr);
// Replaces the queues with the file's valid rows; shows the missing-file message, and one
// naming the lines that could not be understood (left out) or had a damaged state (waiting).
// Returns false when the file was missing. With `problems` the texts are put there instead
// of shown (work off the window's thread).
bool loadResumeData(const QString &path, const Queues &queues, QStringList *problems = nullptr);

} // namespace crawl
