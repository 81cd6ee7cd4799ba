// Appends 100,000 distinct page URLs through the queue updates, updates each once, and
// saves and loads a resume file of that size, printing the time per operation for every
// batch of 10,000 so that any growth with the queue's length shows.
#include "crawl/resume.h"
#include "crawl/pagework/pagework.h"
#include "crawl/pagework/admission.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Must be a whole multiple of batch: runBatches runs full batches only, so a total of 105000 would
// call op up to index 109999 and the count check in main would fail.
constexpr int total = 100000;
constexpr int batch = 10000;

// The same i gives the same text on each call, which lets the second pass hit the entries of the
// first. The page number keeps URLs distinct: 0 and 97 share section0 but end in Page0 and Page97.
QString pageUrl(int i)
{
    return QStringLiteral("www.example.com/section%1/Page%2.htm").arg(i % 97).arg(i);
}

// Calls op once for each index from 0 up, in ascending order, with a fresh timer per batch.
void runBatches(const char *what, const std::function<void(int)> &op)
{
    std::printf("%s\n", what);
    QElapsedTimer all;
    all.start();
    for (int from = 0; from < total; from += batch) {
        QElapsedTimer t;
        t.start();
        for (int i = from; i < from + batch; ++i)
            op(i);
        // Nanoseconds to microseconds, then per call: a batch of 25 ms is 25,000 us, or 2.50
        // us/op.
        const double us = double(t.nsecsElapsed()) / 1000.0 / batch;
        std::printf("  rows %6d-%6d: %7.2f us/op\n", from, from + batch - 1, us);
    }
    std::printf("  total %.1f ms\n", double(all.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    crawl::CrawlContext ctx;
    ctx.txtUrl = QStringLiteral("http://www.example.com/");
    ctx.txtSaveAs = QStringLiteral("/tmp/site");
    ctx.siteRoot = QStringLiteral("example.com/");
    ctx.state.startDepth = 1;
    ctx.state.maxDepth = 100;

    runBatches("append (addOrUpdatePage, new URL)", [&](int i) {
        crawl::addOrUpdatePage(ctx, pageUrl(i), 0, false, QString());
    });
    // Needs the append pass first. The check below expects the row count unchanged and each row
    // done.
    runBatches("update (addOrUpdatePage, completion of an existing entry)", [&](int i) {
        crawl::addOrUpdatePage(ctx, pageUrl(i), 4096, true, QString());
    });
    // A reference, so the count read after the load is that of the loaded queue.
    const auto &pagesQueue = ctx.queue(crawl::ChannelPages);
    if (pagesQueue.count() != total || pagesQueue.doneCount() != total) {
        std::printf("unexpected queue: %d rows, %d done\n", int(pagesQueue.count()),
                    pagesQueue.doneCount());
        return 1;
    }

    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    if (!crawl::saveResumeData(dir.path(), ctx.queues)) {
        std::printf("save failed\n");
        return 1;
    }
    std::printf("save resume file, %d rows: %.1f ms\n", total, double(t.nsecsElapsed()) / 1e6);
    t.restart();
    crawl::loadResumeData(dir.path() + QStringLiteral("/data2.dat"), ctx.queues);
    std::printf("load resume file, %d rows: %.1f ms\n", int(pagesQueue.count()),
                double(t.nsecsElapsed()) / 1e6);
    return pagesQueue.count() == total ? 0 : 1;
}
