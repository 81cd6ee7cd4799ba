#include "crawl/resume.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "frontier/resumecodec.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <utility>

namespace crawl {

namespace {

using QueueRows = std::array<QVector<QueueEntry>, channelCount>;

QueueRows rowsOf(const Queues &queues)
{
    QueueRows rows;
    for (int channel = 0; channel < channelCount; ++channel)
        rows[channel] = queues[channel]->entries(); // shared until the crawl changes them
    return rows;
}

QByteArray resumeDataText(const QueueRows &rows, const QSet<QString> &unwritten,
                          const KeptRows *kept)
{
    QByteArray text;
    qsizetype total = 2;
    for (const QVector<QueueEntry> &list : rows) {
        for (const QueueEntry &e : list)
            total += e.url.size() + e.size.size() + e.state.size() + 16;
    }
    text.reserve(total);
    for (int channel = 0; channel < channelCount; ++channel) {
        for (const QueueEntry &e : rows[channel]) {
            const bool pending = channel == ChannelPages && !unwritten.isEmpty()
                && e.state == state::Yes && unwritten.contains(e.url);
            const QString *keptSize = nullptr;
            if (kept && (e.state == state::No || pending)) {
                const auto it = (*kept)[channel].constFind(e.url);
                if (it != (*kept)[channel].cend())
                    keptSize = &it.value();
            }
            frontier::appendResumeRow(text, kindOfChannel(channel), e.url, keptSize ? *keptSize : e.size,
                                      keptSize ? state::Yes : pending ? state::No : e.state, e.icon);
        }
    }
    // The text is written as one line, so the file ends with one empty line.
    text += "\r\n";
    return text;
}

} // namespace

QByteArray resumeDataText(const Queues &queues, const QSet<QString> &unwritten,
                          const KeptRows *kept)
{
    return resumeDataText(rowsOf(queues), unwritten, kept);
}

bool saveResumeData(const QString &siteFolder, const Queues &queues,
                    const QSet<QString> &unwritten, const KeptRows *kept,
                    catalogue::BackgroundWriter *later)
{
    if (siteFolder.isEmpty())
        return false;
    catalogue::makeDirs(siteFolder);
    const QString path = siteFolder + QStringLiteral("/data2.dat");
    if (later) {
        // The text of a large crawl takes long to make: the writer makes it from copies of
        // the rows (shared, so taking them costs nothing) while the crawl goes on.
        std::optional<KeptRows> keptCopy;
        if (kept)
            keptCopy = *kept;
        later->write(path, [rows = rowsOf(queues), unwritten, keptCopy] {
            return resumeDataText(rows, unwritten, keptCopy ? &*keptCopy : nullptr);
        });
        return true;
    }
    return catalogue::writeFileAtomically(path, resumeDataText(queues, unwritten, kept));
}

bool loadResumeData(const QString &path, const Queues &queues, QStringList *problems)
{
    const auto report = [problems](const QString &text) {
        if (problems)
            *problems << text;
        else
            catalogue::showMessage(text);
    };
    std::array<QVector<QueueEntry>, channelCount> rows;
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        for (CrawlQueue *q : queues)
            q->clear();
        report(QStringLiteral("Error: Could not load resume data.  Looking for file: \r\n\r\n") + path);
        return false;
    }
    // Rows that cannot be understood are reported rather than silently dropped; a row whose
    // state is damaged is fetched again, since nothing says its file is whole.
    QList<int> unreadable, refetched;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray all = file.readAll();
        frontier::readResumeRows(
            all,
            [&](int lineNumber, frontier::ResumeRow &row) {
                if (!frontier::isResumeState(row.state)) {
                    refetched << lineNumber;
                    row.state = state::No;
                }
                rows[channelOfKind(row.kind)].append(
                    QueueEntry{std::move(row.url), std::move(row.size), std::move(row.state), row.icon});
            },
            &unreadable);
    }
    if (const QString text = frontier::resumeProblemText(path, unreadable, refetched); !text.isEmpty())
        report(text);
    for (int channel = 0; channel < channelCount; ++channel)
        queues[channel]->reset(std::move(rows[channel]));
    return true;
}

} // namespace crawl
