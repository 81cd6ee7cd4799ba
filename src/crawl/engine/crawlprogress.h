#pragma once
// The overall progress of one crawl run: entries done of known per channel, bytes, rate and
// time left, and the texts the window and the command line show for them. The arithmetic
// takes the time as an argument, so it is checked exactly without waiting.
#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <utility>

namespace engine {

struct ChannelTally {
    int done = 0;    // fetched, failures included
    int known = 0;   // rows the crawl fetches or will fetch (skipped and excluded ones left out)
    int failed = 0;  // rows that ended with an error
    bool counted = true; // the channel's box is ticked (pages always are)
};

struct CrawlStats {
    std::array<ChannelTally, 3> channels{};
    qint64 bytes = 0;         // received during this run
    qint64 elapsedMs = 0;     // since Start or Resume
    double bytesPerSecond = 0;
    qint64 remainingMs = -1;  // -1 while there is too little to go by
    double percent = 0;       // never smaller than an earlier figure of the same run
    bool finished = false;

    int done() const;
    int known() const;
    int failed() const; // over all channels, also unticked ones
};

class ProgressTracker {
public:
    // A new run begins (Start or Resume) at `nowMs`.
    void begin(qint64 nowMs);
    // The latest counts; the figure of a run only grows.
    const CrawlStats &update(const std::array<ChannelTally, 3> &tallies, qint64 bytes, qint64 nowMs);
    // The run ended with nothing left to fetch: 100 %.
    const CrawlStats &finish(const std::array<ChannelTally, 3> &tallies, qint64 bytes, qint64 nowMs);
    const CrawlStats &stats() const { return m_stats; }

private:
    CrawlStats m_stats;
    qint64 m_startMs = 0;
    int m_doneAtStart = -1;
    // (time, bytes) of the last seconds, for a rate that follows the current speed.
    std::deque<std::pair<qint64, qint64>> m_samples;
};

// "512 B", "1.4 KB", "3.2 MB" (1024-based, one decimal).
QString formatBytes(qint64 bytes);
// "0:07", "12:34", "1:02:03".
QString formatDuration(qint64 ms);
// One line while a crawl runs: "Pages 12/40 · Images 3/10 · Files 0/2 · 1 failed · 1.2 MB ·
// 340 KB/s · 0:42 left" (unticked channels left out; unknown rate or time left out).
QString progressLine(const CrawlStats &s, const QString &separator = QStringLiteral(" · "));
// The end of a run: the copy's counts per channel and failures, this run's bytes and time;
// `folder` (when given) says where the copy is. An Update (`update`) has counts of its own
// and gets only this run's figures.
QStringList summaryLines(const CrawlStats &s, const QString &folder, bool update = false);

} // namespace engine

namespace engine {
// The line a terminal shows in place while a crawl runs: a bar, the percentage and
// progressLine, cut to `width` columns.
QString terminalLine(const CrawlStats &s, int width);
} // namespace engine
