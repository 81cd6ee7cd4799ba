#include "crawl/queue.h"
#include "testsupport.h"

using crawl::CrawlQueue;
using crawl::QueueEntry;
namespace st = crawl::state;

class TestQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneRowPerUrlAndWaitingCursor()
    {
        CrawlQueue q;
        q.append({"a/", "", st::Yes, 1});
        q.append({"b/", "", st::Skipped, 1});
        q.append({"c/", "", st::Excluded, 1});
        q.append({"d/", "", st::No, 1});
        QCOMPARE(q.append({"b/", "", st::No, 1}), -1); // named again: still one row
        QCOMPARE(q.count(), 4);
        QCOMPARE(q.indexOf("b/"), 1);
        QCOMPARE(q.firstWaiting(), 3);
        q.setState(3, st::Yes);
        QCOMPARE(q.firstWaiting(), -1);
        q.setState(1, st::No); // a row above the cursor becomes waiting again
        QCOMPARE(q.firstWaiting(), 1);
        QCOMPARE(q.doneCount(), 2);
        QCOMPARE(q.leftOutCount(), 1);
        q.remove(1);
        QCOMPARE(q.indexOf("b/"), -1);
        QCOMPARE(q.indexOf("d/"), 2);
        QCOMPARE(q.firstWaiting(), -1);
        QCOMPARE(q.append({"b/", "", st::No, 1}), 3); // a removed URL may come again, last
        QCOMPARE(q.firstWaiting(), 3);
        QCOMPARE(q.indexOf("zzz"), -1);
        q.clear();
        QCOMPARE(q.count(), 0);
        QCOMPARE(q.firstWaiting(), -1);
        QCOMPARE(q.doneCount(), 0);
    }

    void threeListsAreViewsOfOneFrontier()
    {
        crawl::CrawlLists lists;
        CrawlQueue &pages = lists.list(crawl::ChannelPages), &pictures = lists.list(crawl::ChannelImages);
        QCOMPARE(pages.append({"h/x.png", "", st::No, 1}), 0);
        // The same URL in another role is the record the pages list holds.
        QCOMPARE(pictures.append({"h/x.png", "", st::No, 5}), -1);
        QCOMPARE(pictures.indexOf("h/x.png"), -1);
        QCOMPARE(lists.records().recordCount(), 1);
        // Texts the URL type writes otherwise are found as they were written, and name the
        // record of their URL.
        QCOMPARE(pictures.append({"h/\u00e4 b.png", "", st::No, 5}), 0);
        QCOMPARE(pictures.indexOf("h/\u00e4 b.png"), 0);
        QCOMPARE(pictures.urlAt(0), QStringLiteral("h/\u00e4 b.png"));
        QCOMPARE(pages.append({"h:80/x.png", "", st::No, 1}), -1);
        QCOMPARE(pages.indexOf("h:80/x.png"), 0);
        QCOMPARE(pages.lockedStateOf("h/x.png"), st::No);
        QVERIFY(pictures.lockedStateOf("h/x.png").isNull());

        // Captions are made from the outcome: bytes, an error, no answer.
        pages.append({"h/a.htm", "", st::No, 1});
        pages.append({"h/b.htm", "", st::No, 1});
        pages.finish(0, 2048);
        pages.fail(1, "404 Not Found");
        pages.fail(2, "Timeout");
        QCOMPARE(pages.at(0).size, QStringLiteral("2 KB"));
        QCOMPARE(pages.at(0).state, st::Yes);
        QCOMPARE(pages.at(1).size, QStringLiteral("Error 404 Not Found"));
        QCOMPARE(lists.records().errorCode(pages.idAt(1)), 404);
        QCOMPARE(pages.failedCount(), 2);
        QCOMPARE(pages.doneCount(), 3);
        QCOMPARE(pages.retryUncopiedRows(), 1); // the time-out only
        QCOMPARE(pages.at(2).state, st::No);
        QCOMPARE(pages.at(2).size, QStringLiteral("0 Bytes"));
        QCOMPARE(pages.failedCount(), 1);
        QCOMPARE(pages.firstFree(), 2);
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
