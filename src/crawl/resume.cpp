#include "crawl/resume.h"

#include "catalogue/files.h"
#include "catalogue/messages.h"
#include "frontier/resumecodec.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace crawl {

QByteArray resumeDataText(const Queues &queues, const QSet<QString> &unwritten,
                          const KeptRows *kept)
{
    QByteArray text;
    qsizetype total = 2;
    for (const CrawlQueue *q : queues) {
        for (const QueueEntry &e : q->entries())
            total += e.url.size() + e.size.size() + e.state.size() + 16;
    }
    text.reserve(total);
    for (int channel = 0; channel < channelCount; ++channel) {
        for (const QueueEntry &e : queues[channel]->entries()) {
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

bool saveResumeData(const QString &siteFolder, const Queues &queues,
                    const QSet<QString> &unwritten, const KeptRows *kept,
                    catalogue::BackgroundWriter *later)
{
    if (siteFolder.isEmpty())
        return false;
    catalogue::makeDirs(siteFolder);
    const QString path = siteFolder + QStringLiteral("/data2.dat");
    QByteArray text = resumeDataText(queues, unwritten, kept);
    if (later) {
        later->write(path, std::move(text));
        return true;
    }
    return catalogue::writeFileAtomically(path, text);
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
