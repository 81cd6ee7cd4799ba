// The frontier at a million URLs: insert, look-up, next waiting, a full save and a load of
// the resume file, the memory each URL takes, and how long a save holds the caller's thread
// (the snapshot, and the blocks the caller copies while the save is still writing).
//
//     frontier_bench [URLS]      (default 1,000,000)
#include "frontier/resumecodec.h"
#include "frontier/resumesaver.h"
#include "http/formatsize.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <vector>

using frontier::Frontier;
using frontier::Id;
using frontier::Kind;

namespace {

// Bytes the process has taken from the allocator.
qint64 heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

// URLs shaped like a documentation site's: pages in sections, their pictures and files.
QString urlText(int i)
{
    switch (i % 10) {
    case 0: case 1: case 2:
        return QStringLiteral("www.example.com/img/section%1/figure%2.png").arg(i % 211).arg(i);
    case 3:
        return QStringLiteral("www.example.com/download/section%1/archive-%2.tar.gz").arg(i % 211).arg(i);
    default:
        return QStringLiteral("www.example.com/docs/section%1/chapter%2/page%3.html").arg(i % 211).arg(i % 17).arg(i);
    }
}

Kind kindOf(int i)
{
    const int r = i % 10;
    return r < 3 ? Kind::Picture : r == 3 ? Kind::Other : Kind::Page;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

// Processor time of this thread: on a machine busy with other work the wall clock also
// counts the time the thread waited for a processor.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Times a piece of work both ways.
struct Timer {
    QElapsedTimer wall;
    qint64 cpuStart = 0;
    Timer()
    {
        wall.start();
        cpuStart = threadCpuNs();
    }
    void restart()
    {
        wall.restart();
        cpuStart = threadCpuNs();
    }
    qint64 nsecsElapsed() const { return threadCpuNs() - cpuStart; } // processor time
    qint64 wallNs() const { return wall.nsecsElapsed(); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    Timer t;

    std::vector<url::Url> urls;
    urls.reserve(size_t(total));
    for (int i = 0; i < total; ++i)
        urls.push_back(url::Url::fromQueueText(urlText(i)));
    std::printf("generate %d URLs (parse included): %.0f ms\n", total, ms(t.nsecsElapsed()));

    const qint64 heapBefore = heapInUse();
    Frontier f;
    t.restart();
    for (int i = 0; i < total; ++i)
        f.add(urls[size_t(i)], kindOf(i), 2, i > 0 ? Id(i / 2) : frontier::noId);
    const qint64 insertNs = t.nsecsElapsed();
    const qint64 heapAfter = heapInUse();
    std::printf("insert: %.0f ms, %.0f ns per URL (wall %.0f ms)\n", ms(insertNs), double(insertNs) / total,
                ms(t.wallNs()));

    t.restart();
    qint64 found = 0;
    for (int i = 0; i < total; ++i)
        found += f.find(urls[size_t(i)]) == Id(i);
    const qint64 findNs = t.nsecsElapsed();
    std::printf("look-up (all found: %s): %.0f ms, %.0f ns per URL (wall %.0f ms)\n",
                found == total ? "yes" : "NO", ms(findNs), double(findNs) / total, ms(t.wallNs()));

    // Every record taken in list order and half of them finished, the rest failed: the
    // walk a crawl makes.
    t.restart();
    qint64 walked = 0;
    for (int k = 0; k < frontier::kindCount; ++k) {
        for (Id id = f.nextWaiting(Kind(k)); id != frontier::noId; id = f.nextWaiting(Kind(k))) {
            f.take(id);
            if (id % 2)
                f.finish(id, 1000 + id % 50000);
            else if (id % 10 == 4)
                f.fail(id, 404, QStringLiteral("404 Not Found"));
            else
                f.finish(id, 2048);
            ++walked;
        }
    }
    const qint64 walkNs = t.nsecsElapsed();
    std::printf("next waiting + take + finish (%lld records): %.0f ms, %.0f ns per record\n",
                static_cast<long long>(walked), ms(walkNs), double(walkNs) / double(walked));

    const qint64 heapBytes = heapAfter - heapBefore;
    std::printf("memory: %.1f MB by the allocator (%.0f bytes per URL), %.1f MB by the frontier's "
                "own count (%.0f bytes per URL)\n",
                double(heapBytes) / 1e6, double(heapBytes) / total, double(f.memoryUse()) / 1e6,
                double(f.memoryUse()) / total);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data2.dat"));

    // A full save as one piece of work (what the saver's thread does).
    t.restart();
    const QByteArray text = frontier::resumeFileText(f, http::formatSize);
    const qint64 textNs = t.nsecsElapsed();
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(text);
    }
    const qint64 saveNs = t.nsecsElapsed();
    std::printf("full save: %.0f ms, wall %.0f ms (text %.0f ms, %.1f MB)\n", ms(saveNs), ms(t.wallNs()),
                ms(textNs), double(text.size()) / 1e6);

    // A save in the background while the caller goes on changing records, as the crawl's
    // event loop does: the longest single call is what the event loop can be held.
    frontier::ResumeSaver saver(http::formatSize);
    qint64 longestSave = 0, longestChange = 0, longestSaveWall = 0, longestChangeWall = 0, changes = 0;
    QElapsedTimer whole;
    whole.start();
    for (int round = 0; round < 5; ++round) {
        t.restart();
        saver.save(path, f);
        longestSave = std::max(longestSave, t.nsecsElapsed());
        longestSaveWall = std::max(longestSaveWall, t.wallNs());
        // Changes spread over the whole table, so most blocks are copied once.
        for (int i = 0; i < 20000; ++i) {
            const Id id = Id((qint64(i) * 7919 * 1024 + round) % total);
            t.restart();
            f.setState(id, frontier::State::Waiting);
            f.take(id);
            f.finish(id, 4096);
            longestChange = std::max(longestChange, t.nsecsElapsed());
            longestChangeWall = std::max(longestChangeWall, t.wallNs());
            ++changes;
        }
        if (!saver.flush()) {
            std::printf("save failed\n");
            return 1;
        }
    }
    std::printf("background saves: 5 in %.0f ms wall; longest save() call %.3f ms (wall %.3f ms); "
                "longest change during a save %.3f ms (wall %.3f ms, of %lld)\n",
                ms(whole.nsecsElapsed()), ms(longestSave), ms(longestSaveWall), ms(longestChange),
                ms(longestChangeWall), static_cast<long long>(changes));

    // A load: the file read and its rows turned into records.
    Frontier loaded;
    t.restart();
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    const frontier::ResumeReport report = frontier::readResumeFile(bytes, loaded);
    const qint64 loadNs = t.nsecsElapsed();
    const qint64 loadWallNs = t.wallNs();
    const bool same = frontier::resumeFileText(loaded, http::formatSize) == bytes;
    std::printf("load: %.0f ms, wall %.0f ms (%lld records, %lld rows left out, written back the same: %s)\n", ms(loadNs),
                ms(loadWallNs), static_cast<long long>(loaded.recordCount()), static_cast<long long>(report.unreadable.size()),
                same ? "yes" : "NO");
    return found == total && same ? 0 : 1;
}
