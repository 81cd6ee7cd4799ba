// The resume file loader (data2.dat): any text loads without crashing, and every row it
// keeps has a URL and one of the states the crawl knows.
#include "fuzzcheck.h"
#include "catalogue/messages.h"
#include "crawl/crawlstate.h"
#include "crawl/resume.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = fuzzsupport::scratchFolder() + QStringLiteral("/data2.dat");
    static const bool quiet = [] {
        catalogue::setMessageHandler([](const QString &) {});
        return true;
    }();
    (void)quiet;
    fuzzsupport::writeFile(path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    crawl::CrawlContext ctx;
    FUZZ_CHECK(crawl::loadResumeData(path, ctx.queues));
    for (crawl::CrawlQueue *q : ctx.queues) {
        for (const crawl::QueueEntry &e : q->entries()) {
            FUZZ_CHECK(!e.url.isEmpty());
            FUZZ_CHECK(e.state == crawl::state::No || e.state == crawl::state::Yes
                       || e.state == crawl::state::Skipped || e.state == crawl::state::Excluded);
            FUZZ_CHECK(q->indexOf(e.url) >= 0);
        }
    }
    // What was loaded is written back as the program would save it, and reads back the same.
    const QByteArray text = crawl::resumeDataText(ctx.queues);
    fuzzsupport::writeFile(path, text);
    crawl::CrawlContext again;
    FUZZ_CHECK(crawl::loadResumeData(path, again.queues));
    for (int c = 0; c < crawl::channelCount; ++c) {
        const auto &a = ctx.queues[c]->entries();
        const auto &b = again.queues[c]->entries();
        FUZZ_CHECK(a.size() == b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            FUZZ_CHECK(a[i].url == b[i].url && a[i].state == b[i].state);
    }
    return 0;
}
