#include "crawl/engine/crawlprogress.h"

#include "catalogue/messages.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// The rate looks back this far: long enough to smooth one large file, short enough to
// follow a server that slows down.
constexpr qint64 rateWindowMs = 10000;
// Below this, a rate or a time left would be a guess.
constexpr qint64 settleMs = 2000;

const char *const channelWords[3] = {"Pages", "Images", "Files"};
} // namespace

int CrawlStats::done() const
{
    int n = 0;
    for (const auto &c : channels)
        n += c.counted ? c.done : 0;
    return n;
}

int CrawlStats::known() const
{
    int n = 0;
    for (const auto &c : channels)
        n += c.counted ? c.known : 0;
    return n;
}

int CrawlStats::failed() const
{
    int n = 0;
    for (const auto &c : channels)
        n += c.failed;
    return n;
}

void ProgressTracker::begin(qint64 nowMs)
{
    m_stats = CrawlStats();
    m_startMs = nowMs;
    m_doneAtStart = -1;
    m_samples.clear();
    m_samples.emplace_back(nowMs, 0);
}

const CrawlStats &ProgressTracker::update(const std::array<ChannelTally, 3> &tallies, qint64 bytes, qint64 nowMs)
{
    CrawlStats &s = m_stats;
    s.channels = tallies;
    s.bytes = std::max(s.bytes, bytes);
    s.elapsedMs = std::max<qint64>(0, nowMs - m_startMs);
    const int done = s.done();
    const int known = s.known();
    if (m_doneAtStart < 0)
        m_doneAtStart = done; // a resumed run starts with what earlier runs did
    // Links found later make the known count grow: the figure then waits for the done
    // count to catch up instead of moving back.
    if (known > 0)
        s.percent = std::max(s.percent, std::min(100.0, 100.0 * done / known));

    m_samples.emplace_back(nowMs, s.bytes);
    while (m_samples.size() > 2 && nowMs - m_samples[1].first >= rateWindowMs)
        m_samples.pop_front();
    const qint64 spanMs = nowMs - m_samples.front().first;
    s.bytesPerSecond = s.elapsedMs >= settleMs && spanMs > 0
        ? double(s.bytes - m_samples.front().second) * 1000.0 / double(spanMs)
        : 0.0;

    // Time left from the entries finished in this run: sizes of the entries still waiting
    // are unknown, their number is not.
    const int doneThisRun = done - m_doneAtStart;
    const int left = std::max(0, known - done);
    if (left == 0)
        s.remainingMs = 0;
    else if (s.elapsedMs < settleMs || doneThisRun <= 0)
        s.remainingMs = -1;
    else
        s.remainingMs = qint64(std::llround(double(left) * double(s.elapsedMs) / double(doneThisRun)));
    return s;
}

const CrawlStats &ProgressTracker::finish(const std::array<ChannelTally, 3> &tallies, qint64 bytes, qint64 nowMs)
{
    update(tallies, bytes, nowMs);
    m_stats.percent = 100.0;
    m_stats.remainingMs = 0;
    m_stats.finished = true;
    // The whole run's average: the last seconds alone say little about a crawl that ended.
    m_stats.bytesPerSecond =
        m_stats.elapsedMs > 0 ? double(m_stats.bytes) * 1000.0 / double(m_stats.elapsedMs) : 0.0;
    return m_stats;
}

QString formatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    const char *units[] = {"KB", "MB", "GB", "TB"};
    double v = double(bytes);
    int u = -1;
    while (v >= 1024.0 && u < 3) {
        v /= 1024.0;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(QString::number(v, 'f', 1), QLatin1String(units[u]));
}

QString formatDuration(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, (ms + 500) / 1000);
    const qint64 h = total / 3600, m = (total / 60) % 60, sec = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QLatin1Char('0'));
}

QString progressLine(const CrawlStats &s, const QString &separator)
{
    QStringList parts;
    for (int c = 0; c < 3; ++c) {
        const ChannelTally &t = s.channels[c];
        if (!t.counted)
            continue;
        parts << QStringLiteral("%1 %2/%3").arg(QLatin1String(channelWords[c])).arg(t.done).arg(t.known);
    }
    if (const int failed = s.failed())
        parts << QStringLiteral("%1 failed").arg(failed);
    parts << formatBytes(s.bytes);
    if (s.bytesPerSecond > 0)
        parts << formatBytes(qint64(s.bytesPerSecond)) + QStringLiteral("/s");
    if (s.remainingMs > 0 && !s.finished)
        parts << QStringLiteral("%1 left").arg(formatDuration(s.remainingMs));
    return parts.join(separator);
}

QStringList summaryLines(const CrawlStats &s, const QString &folder, bool update)
{
    const auto &p = s.channels[0], &i = s.channels[1], &o = s.channels[2];
    QStringList lines;
    // The counts are the whole copy's (a resumed crawl's too), the bytes and the time this
    // run's; an Update's counts are its own (unchanged, updated ...), told apart.
    if (!update)
        lines << QStringLiteral("Copied %1, %2 and %3 in all; %4 failed.")
                     .arg(catalogue::counted(p.done - p.failed, "1 page", "%1 pages"),
                          catalogue::counted(i.done - i.failed, "1 image", "%1 images"),
                          catalogue::counted(o.done - o.failed, "1 other file", "%1 other files"))
                     .arg(s.failed());
    lines << QStringLiteral("This run: %1 in %2.").arg(formatBytes(s.bytes), formatDuration(s.elapsedMs));
    if (!folder.isEmpty())
        lines << QStringLiteral("The copy is in %1").arg(folder);
    return lines;
}

} // namespace engine

namespace engine {
QString terminalLine(const CrawlStats &s, int width)
{
    constexpr int barCells = 20;
    const int filled = std::clamp(int(s.percent * barCells / 100.0), 0, barCells);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(barCells - filled, QLatin1Char('-'))
                   + QStringLiteral("] ") + QString::number(s.percent, 'f', 1).rightJustified(5) + QStringLiteral("% ")
                   + progressLine(s, QStringLiteral(", "));
    if (width > 1 && line.size() >= width)
        line = line.left(width - 2) + QLatin1Char('~'); // never wrap: \r only returns to the line's start
    return line;
}
} // namespace engine
