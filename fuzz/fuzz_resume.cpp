// The resume file loader (data2.dat): any text loads without crashing, and every row it
// keeps has a URL and one of the states the crawl knows.
#include "fuzzcheck.h"
#include "catalogue/messages.h"
#include "crawl/crawlstate.h"
#include "crawl/resume.h"
#include "frontier/resumecodec.h"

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
                       || crawl::state::isLeftOut(e.state));
            FUZZ_CHECK(q->indexOf(e.url) >= 0);
        }
    }
    // What was loaded is written back as the program saves it (line breaks in a field become
    // blanks, a "|" in a URL "%7C"); that text reads back to rows that save the same again.
    const QByteArray text = crawl::resumeDataText(ctx.queues);
    fuzzsupport::writeFile(path, text);
    crawl::CrawlContext again;
    FUZZ_CHECK(crawl::loadResumeData(path, again.queues));
    FUZZ_CHECK(crawl::resumeDataText(again.queues) == text);

    // The frontier reads the same file to the same rows: written back, it is what the
    // queues write, row for row and in the same places.
    frontier::Frontier f;
    frontier::readResumeFile(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), f);
    FUZZ_CHECK(frontier::resumeFileText(f, [](double) { return QStringLiteral("<no kept size>"); }) == text);
    for (frontier::Id id = 0; id < frontier::Id(f.size()); ++id)
        FUZZ_CHECK(f.find(f.url(id)) == id);
    return 0;
}
