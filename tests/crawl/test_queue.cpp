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

    void takenRowsAreSkippedInListOrder()
    {
        // Several transfers per channel: each takes the first waiting row no other has; a
        // taken row keeps its state until its transfer ends, and waits again when released.
        CrawlQueue q;
        for (const char *u : {"a", "b", "c", "d"})
            q.append({u, "", st::No, 1});
        q.setState(1, st::Yes);
        QCOMPARE(q.firstFree(), 0);
        q.setTaken(0, true);
        QCOMPARE(q.firstFree(), 2);
        q.setTaken(2, true);
        QCOMPARE(q.firstFree(), 3);
        q.setTaken(3, true);
        QCOMPARE(q.firstFree(), -1);
        QCOMPARE(q.firstWaiting(), 0); // still "No": only a transfer's end changes it
        q.setState(1, st::No);          // restored above the taken rows
        QCOMPARE(q.firstFree(), 1);
        q.setTaken(1, true);
        q.remove(0);                    // a failed transfer's row leaves; the rest move up
        QCOMPARE(q.firstFree(), -1);
        q.setTaken(1, false);           // "c" waits again (Stop)
        QCOMPARE(q.at(1).url, QStringLiteral("c"));
        QCOMPARE(q.firstFree(), 1);
        q.releaseTaken();
        QCOMPARE(q.firstFree(), 0);
        q.setTaken(0, true);
        q.reset(q.entries()); // a reloaded queue has nothing in flight
        QCOMPARE(q.firstFree(), 0);
    }
};

TB_TEST_MAIN(QCoreApplication, TestQueue)
#include "test_queue.moc"
