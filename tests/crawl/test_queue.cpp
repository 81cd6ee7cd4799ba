#include "crawl/queue.h"
#include "testsupport.h"

using crawl::CrawlQueue;
using crawl::QueueEntry;
namespace st = crawl::state;

class TestQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstMatchAndWaitingCursor()
    {
        CrawlQueue q;
        q.append({"a/", "", st::Yes, 1});
        q.append({"b/", "", st::Skipped, 1});
        q.append({"c/", "", st::Excluded, 1});
        q.append({"d/", "", st::No, 1});
        q.append({"b/", "", st::No, 1}); // duplicate text: look-ups keep the first
        QCOMPARE(q.indexOf("b/"), 1);
        QCOMPARE(q.firstWaiting(), 3);
        q.setState(3, st::Yes);
        QCOMPARE(q.firstWaiting(), 4);
        q.setState(1, st::No); // a row above the cursor becomes waiting again
        QCOMPARE(q.firstWaiting(), 1);
        QCOMPARE(q.doneCount(), 2);
        q.remove(1);
        QCOMPARE(q.indexOf("b/"), 3); // the later duplicate is now the first match
        QCOMPARE(q.firstWaiting(), 3);
        QCOMPARE(q.indexOf("zzz"), -1);
        q.clear();
        QCOMPARE(q.count(), 0);
        QCOMPARE(q.firstWaiting(), -1);
        QCOMPARE(q.doneCount(), 0);
    }
};

TB_TEST_MAIN(QCoreApplication, TestQueue)
#include "test_queue.moc"
