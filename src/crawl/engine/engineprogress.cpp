// The engine's progress and persistence: the counts the window and the command line
// show, and the resume file saved as the crawl goes.
#include "crawl/engine/crawlengine.h"

#include "catalogue/files.h"
#include "http/channeltransfers.h"
#include "http/downloadcontrol.h"

namespace engine {

std::array<ChannelTally, crawl::channelCount> CrawlEngine::tallies() const
{
    std::array<ChannelTally, crawl::channelCount> t{};
    for (int c = 0; c < crawl::channelCount; ++c) {
        const crawl::CrawlQueue &q = *m_ctx.queues[c];
        t[c].done = q.doneCount();
        t[c].known = q.count() - q.leftOutCount();
        t[c].failed = q.failedCount();
    }
    t[crawl::ChannelImages].counted = m_ctx.downloadImages;
    t[crawl::ChannelOthers].counted = m_ctx.downloadOthers;
    return t;
}

qint64 CrawlEngine::bytesSoFar() const
{
    qint64 bytes = m_runBytes;
    for (auto *t : m_controls)
        for (auto *dl : t->controls())
            if (dl->State() != 0)
                bytes += dl->downloadedBytes();
    return bytes;
}

ChannelCounts CrawlEngine::counts(int channel) const
{
    ChannelCounts c = m_counts[channel];
    if (channel == crawl::ChannelOthers)
        c.failed += m_ctx.state.sheetsFailed;
    return c;
}

void CrawlEngine::publishStats(bool finished)
{
    const qint64 now = m_runClock.isValid() ? m_runClock.elapsed() : 0;
    if (finished)
        m_tracker.finish(tallies(), bytesSoFar(), now);
    else
        m_tracker.update(tallies(), bytesSoFar(), now);
    Q_EMIT statsChanged(m_tracker.stats());
}

void CrawlEngine::setProgress(float value, const QString &text)
{
    if (value == m_progress && text == m_progressText)
        return;
    m_progress = value;
    m_progressText = text;
    Q_EMIT progressChanged(value, text);
}

// The queues go to the resume file; the working file catches up with the last page. Pages
// taken in but not yet written (being scanned, or waiting to be rewritten) are saved as
// waiting: a process killed now must not leave them recorded as done.
void CrawlEngine::saveProgress(bool inBackground)
{
    if (!inBackground)
        m_saveWriter.flush();
    if (const auto *row = m_catalogue->selected()) {
        QSet<QString> unwritten;
        const crawl::CrawlQueue &pagesQueue = m_ctx.queue(crawl::ChannelPages);
        auto note = [&](const QString &url) {
            const int r = rowOf(crawl::ChannelPages, url);
            if (r >= 0)
                unwritten.insert(pagesQueue.at(r).url);
        };
        for (const PageWrite &w : std::as_const(m_pageWrites))
            note(w.url);
        for (const QString &url : std::as_const(m_pagesWriting))
            note(url);
        const auto &pageTransfers = m_controls[crawl::ChannelPages]->controls();
        for (size_t slot = 0; slot < pageTransfers.size(); ++slot) {
            if (pageTransfers[slot]->State() != 0)
                note(m_slots[crawl::ChannelPages][slot].st.channelUrl);
        }
        const QString folder = catalogue::siteFolder(row->name);
        catalogue::BackgroundWriter *later = inBackground ? &m_saveWriter : nullptr;
        crawl::saveResumeData(folder, m_ctx.queues, unwritten,
                              m_update.active ? &m_update.kept : nullptr, later);
        // The validators only spare an Update some transfers, and their text is the larger:
        // a periodic save writes them every half minute, every other save always.
        if (!inBackground || !m_validatorsSaved.isValid() || m_validatorsSaved.hasExpired(30000)) {
            m_validators.save(folder, later);
            m_validatorsSaved.start();
        }
    }
    crawl::flushWorkFile(m_ctx);
}

} // namespace engine
