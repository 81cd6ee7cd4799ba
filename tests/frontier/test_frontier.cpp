/*
 * Checks the frontier, the crawl's in-memory list of URLs, through its public calls alone, without
 * network or disk. A URL goes in through add, which hands back an id, and that id is then used to
 * move the record between states and to read its fields. Rows and the next waiting record are
 * counted per kind, so the tests compare ids with positions in each kind's own list. Each test
 * builds its own Frontier, and ids are expected to start at 0 and rise by one with each new
 * record, which several tests rely on when they use plain numbers as ids.
 */
#include "frontier/frontier.h"
#include "testsupport.h"

using frontier::Frontier;
using frontier::Id;
using frontier::Kind;
using frontier::noId;
using frontier::Reason;
using frontier::State;
using url::Url;

namespace {
Url u(const char *text)
{
    return Url::parse(QString::fromLatin1(text));
}

// Records its calls, as a list model would follow them.
struct Recorder : Frontier::Observer {
    // One text per notification, in the order they arrive, so a single list comparison checks
    // content, order and the absence of extra calls.
    QStringList calls;
    void recordAdded(Id id) override { calls << QStringLiteral("added %1").arg(id); }
    void recordChanged(Id id) override { calls << QStringLiteral("changed %1").arg(id); }
    void recordRemoved(Id id, Kind k, int row) override
    {
        calls << QStringLiteral("removed %1 kind %2 row %3").arg(id).arg(int(k)).arg(row);
    }
    void frontierReset() override { calls << QStringLiteral("reset"); }
};
} // namespace

// Qt Test runs the private slots as test cases and feeds a slot from the one of the same name
// ending in _data. The class is defined in a .cpp file, so the .moc include at the end has to
// stay.
class TestFrontier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneRecordPerUrl_data()
    {
        QTest::addColumn<QString>("again");
        // The numbers are cast to Kind: 0 is Page, 1 is Picture, 2 is Other.
        QTest::addColumn<int>("kind");
        QTest::newRow("same text, same kind") << "http://h/a.htm" << 0;
        QTest::newRow("as a picture") << "http://h/a.htm" << 1;
        QTest::newRow("as an other file") << "http://h/a.htm" << 2;
        QTest::newRow("with a fragment") << "http://h/a.htm#part" << 0;
        QTest::newRow("host in capitals") << "http://H/a.htm" << 1;
        // 80 is the default port of http, so naming it gives the same URL as leaving it out.
        QTest::newRow("its own port") << "http://h:80/a.htm" << 2;
        QTest::newRow("dot segments") << "http://h/x/../a.htm" << 0;
    }
    void oneRecordPerUrl()
    {
        QFETCH(QString, again);
        QFETCH(int, kind);
        Frontier f;
        const auto first = f.add(u("http://h/a.htm"), Kind::Page, 1);
        QVERIFY(first.added);
        // The repeat comes with another depth, and in some rows another kind. The first add wins:
        // the record stays a Page at depth 1, not 5, and no second list gains an entry.
        const auto second = f.add(Url::parse(again), Kind(kind), 5);
        QVERIFY(!second.added);
        QCOMPARE(second.id, first.id);
        QCOMPARE(f.recordCount(), 1);
        QCOMPARE(f.kind(first.id), Kind::Page);
        QCOMPARE(f.depth(first.id), 1);
        QCOMPARE(f.count(Kind::Page), 1);
        QCOMPARE(f.count(Kind(1)) + f.count(Kind(2)), 0);
        QCOMPARE(f.find(Url::parse(again)), first.id);
    }

    void recordFields()
    {
        Frontier f;
        const Id page = f.add(u("https://h/p.htm"), Kind::Page).id;
        const Id pic = f.add(u("https://h/i.png"), Kind::Picture, 2, page).id;
        QCOMPARE(f.url(pic).toString(), QStringLiteral("https://h/i.png"));
        QCOMPARE(f.queueText(pic), QStringLiteral("h/i.png"));
        QCOMPARE(f.referrer(pic), page);
        QCOMPARE(f.referrer(page), noId);
        QCOMPARE(f.state(pic), State::Waiting);
        // -1 means that no size is known yet, which keeps it apart from a finished file of 0
        // bytes.
        QCOMPARE(f.bytes(pic), -1);
        f.finish(pic, 1234);
        f.setContentType(pic, QStringLiteral("image/png"));
        f.setValidators(pic, {"\"e1\"", "Tue, 15 Nov 1994 12:45:26 GMT"});
        QCOMPARE(f.state(pic), State::Done);
        QCOMPARE(f.bytes(pic), 1234);
        QCOMPARE(f.contentType(pic), QStringLiteral("image/png"));
        QCOMPARE(f.validators(pic).etag, QByteArray("\"e1\""));
        QVERIFY(f.validators(page).isEmpty());
        QCOMPARE(f.validators(pic).lastModified, QByteArray("Tue, 15 Nov 1994 12:45:26 GMT"));
        const frontier::Store before = f.snapshot();
        f.setValidators(pic, {"\"e2\"", ""});
        QCOMPARE(f.validators(pic), (frontier::Validators{"\"e2\"", ""}));
        QCOMPARE(before.validators(pic).etag, QByteArray("\"e1\"")); // the save's copy keeps its own
        // The pair is dropped as a whole: the line break in the first value also discards the
        // second, and the earlier "e2" does not survive either.
        f.setValidators(pic, {"a\nb", "x"}); // not a header value: not kept
        QVERIFY(f.validators(pic).isEmpty());
        f.setValidators(pic, {"", "Wed, 16 Nov 1994 12:45:26 GMT"});
        QCOMPARE(f.validators(pic).lastModified, QByteArray("Wed, 16 Nov 1994 12:45:26 GMT"));
        f.setValidators(pic, {});
        QVERIFY(f.validators(pic).isEmpty());
        f.fail(page, 404, QStringLiteral("404 Not Found"));
        QCOMPARE(f.state(page), State::Failed);
        QCOMPARE(f.errorCode(page), 404);
        QCOMPARE(f.errorText(page), QStringLiteral("404 Not Found"));
        f.setState(page, State::Excluded, Reason::Robots);
        QCOMPARE(f.reason(page), Reason::Robots);
        f.setState(page, State::Skipped, Reason::Robots); // a reason belongs to an exclusion only
        QCOMPARE(f.reason(page), Reason::None);
        // A small number, one too large for a byte and a negative one must all come back
        // unchanged.
        f.setIcon(pic, 6);
        QCOMPARE(f.icon(pic), 6);
        f.setIcon(pic, 1000);
        QCOMPARE(f.icon(pic), 1000);
        f.setIcon(pic, -3);
        QCOMPARE(f.icon(pic), -3);
    }

    void onlyWebUrls()
    {
        Frontier f;
        // A mailto address and an empty Url both give noId and leave no record behind, so callers
        // have to check the id before using it.
        QCOMPARE(f.add(u("mailto:a@b"), Kind::Other).id, noId);
        QCOMPARE(f.add(Url(), Kind::Other).id, noId);
        QCOMPARE(f.recordCount(), 0);
        QCOMPARE(f.find(Url()), noId);
    }

    void viewsInInsertionOrder()
    {
        Frontier f;
        QList<Id> pages, pictures;
        // Kinds alternate, so ids and rows differ: the picture added at i = 5 is row 2 of the
        // pictures, after those of i = 1 and i = 3.
        for (int i = 0; i < 10; ++i) {
            const Id id = f.add(Url::parse(QStringLiteral("http://h/%1").arg(i)), Kind(i % 2)).id;
            (i % 2 ? pictures : pages) << id;
        }
        QCOMPARE(f.count(Kind::Page), 5);
        QCOMPARE(f.count(Kind::Picture), 5);
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(f.at(Kind::Page, row), pages[row]);
            QCOMPARE(f.at(Kind::Picture, row), pictures[row]);
            QCOMPARE(f.rowOf(pictures[row]), row);
        }
    }

    void nextWaitingInListOrder()
    {
        Frontier f;
        QList<Id> ids;
        for (int i = 0; i < 6; ++i)
            ids << f.add(Url::parse(QStringLiteral("http://h/p%1.htm").arg(i)), Kind::Page).id;
        const Id picture = f.add(u("http://h/x.png"), Kind::Picture).id;
        QCOMPARE(f.nextWaiting(Kind::Page), ids[0]);
        QCOMPARE(f.nextWaiting(Kind::Picture), picture);
        QCOMPARE(f.nextWaiting(Kind::Other), noId);
        f.take(ids[0]);
        f.take(ids[1]);
        QCOMPARE(f.nextWaiting(Kind::Page), ids[2]);
        f.finish(ids[2], 10);
        f.setState(ids[3], State::Skipped);
        // 0 and 1 are in flight, 2 is done and 3 is skipped, which leaves 4 as the first one
        // waiting.
        QCOMPARE(f.nextWaiting(Kind::Page), ids[4]);
        // A transfer given back puts its record before the others again.
        f.release(ids[1]);
        QCOMPARE(f.nextWaiting(Kind::Page), ids[1]);
        f.take(ids[1]);
        f.release(ids[2]); // done: not in flight, stays done
        QCOMPARE(f.state(ids[2]), State::Done);
        QCOMPARE(f.nextWaiting(Kind::Page), ids[4]);
        f.take(ids[4]);
        f.take(ids[5]);
        QCOMPARE(f.nextWaiting(Kind::Page), noId);
        f.setState(ids[3], State::Waiting); // restored by the user
        QCOMPARE(f.nextWaiting(Kind::Page), ids[3]);
        // Added later: after the others.
        f.take(ids[3]);
        const Id late = f.add(u("http://h/late.htm"), Kind::Page).id;
        QCOMPARE(f.nextWaiting(Kind::Page), late);

        // In flight are 0, 1, 3, 4 and 5; 2 is done and the late page waits. Taking pages has not
        // touched the picture's count.
        QCOMPARE(f.countOf(Kind::Page, State::InFlight), 5);
        QCOMPARE(f.countOf(Kind::Page, State::Done), 1);
        QCOMPARE(f.countOf(Kind::Page, State::Waiting), 1);
        QCOMPARE(f.countOf(Kind::Picture, State::Waiting), 1);
    }

    void removal()
    {
        Frontier f;
        Recorder rec;
        f.addObserver(&rec);
        const Id a = f.add(u("http://h/a"), Kind::Other).id;
        const Id b = f.add(u("http://h/b"), Kind::Other).id;
        const Id c = f.add(u("http://h/c"), Kind::Other).id;
        f.take(a);
        f.remove(b);
        QCOMPARE(f.find(u("http://h/b")), noId);
        QCOMPARE(f.find(u("http://h/c")), c);
        QCOMPARE(f.count(Kind::Other), 2);
        // Rows close up after a removal: c moves from row 2 to row 1, while its id stays the same.
        QCOMPARE(f.at(Kind::Other, 1), c);
        QCOMPARE(f.rowOf(b), -1);
        // a comes first in the list but is in flight, so c is next.
        QCOMPARE(f.nextWaiting(Kind::Other), c);
        QCOMPARE(f.countOf(Kind::Other, State::Waiting), 1);
        QCOMPARE(f.recordCount(), 2);
        // Named again later, it is a new record at the end.
        const auto again = f.add(u("http://h/b"), Kind::Other);
        QVERIFY(again.added);
        QVERIFY(again.id != b);
        QCOMPARE(f.rowOf(again.id), 2);
        f.clear();
        QCOMPARE(f.recordCount(), 0);
        QCOMPARE(f.find(u("http://h/a")), noId);
        // The removal reports row 1, the place b had before it went. Clearing gives one reset
        // instead of a removal per record, and the refused look-ups add nothing.
        QCOMPARE(rec.calls,
                 QStringList({"added 0", "added 1", "added 2", "changed 0", "removed 1 kind 2 row 1",
                              "added 3", "reset"}));
        // rec is declared after f and so is destroyed first; f must not be left with a pointer to
        // it.
        f.removeObserver(&rec);
    }

    // Many URLs, many removals: every look-up still finds what is there and nothing else.
    void indexAtScale()
    {
        Frontier f;
        constexpr int n = 50000;
        // Hosts repeat every 7 and folders every 101 numbers, so many URLs share long beginnings;
        // the number in the file name makes each one unique.
        const auto urlOf = [](int i) {
            return Url::parse(QStringLiteral("http://h%1.example/dir%2/p%3.htm").arg(i % 7).arg(i % 101).arg(i));
        };
        for (int i = 0; i < n; ++i)
            QCOMPARE(f.add(urlOf(i), Kind(i % 3)).id, Id(i));
        // Every third record goes, starting at 0. Ids of the others do not shift, so the loop
        // below can still expect Id(i).
        for (int i = 0; i < n; i += 3)
            f.remove(Id(i));
        for (int i = 0; i < n; ++i)
            QCOMPARE(f.find(urlOf(i)), i % 3 == 0 ? noId : Id(i));
        // (n + 2) / 3 rounds up: 0, 3, ... 49998 are 16667 removals, leaving 33333 records.
        QCOMPARE(f.recordCount(), n - (n + 2) / 3);
        // The removed ones were all pages: the page list is empty, the others whole.
        QCOMPARE(f.count(Kind::Page), 0);
        QCOMPARE(f.nextWaiting(Kind::Page), noId);
        QCOMPARE(f.count(Kind::Picture), (n + 1) / 3);
        QCOMPARE(f.nextWaiting(Kind::Picture), Id(1));
    }

    // A snapshot keeps the content of its moment while the frontier goes on, and the other
    // way round; URL texts added later do not disturb it.
    void snapshotIsolation()
    {
        Frontier f;
        for (int i = 0; i < 10000; ++i)
            f.add(Url::parse(QStringLiteral("http://h/%1.htm").arg(i)), Kind::Page);
        // Taken before any change below; ids 5, 7 and 9999 are then altered in the frontier only.
        const frontier::Store before = f.snapshot();
        f.finish(5, 99);
        f.setContentType(5, QStringLiteral("text/html"));
        f.fail(9999, 500, QStringLiteral("500 Internal Server Error"));
        // Doubling the number of URLs makes the text storage grow while the snapshot still reads
        // from its own state, which the url(9999) check below confirms.
        for (int i = 10000; i < 20000; ++i)
            f.add(Url::parse(QStringLiteral("http://h/%1.htm").arg(i)), Kind::Picture);
        f.remove(7);
        QCOMPARE(before.size(), 10000);
        QCOMPARE(before.state(5), State::Waiting);
        QCOMPARE(before.bytes(5), -1);
        QCOMPARE(before.contentType(5), QString());
        QCOMPARE(before.state(9999), State::Waiting);
        // Still 10000 pages and no pictures: the lists of the snapshot are as separate as its
        // records, despite the removal of 7 and the pictures added since.
        QCOMPARE(before.order(Kind::Page).size(), 10000);
        QCOMPARE(before.order(Kind::Picture).size(), 0);
        QVERIFY(!before.isRemoved(7));
        QCOMPARE(before.url(9999).toString(), QStringLiteral("http://h/9999.htm"));
        QCOMPARE(f.state(5), State::Done);
        QCOMPARE(f.url(19999).toString(), QStringLiteral("http://h/19999.htm"));
        QCOMPARE(f.errorText(9999), QStringLiteral("500 Internal Server Error"));
    }
};

TB_TEST_MAIN(QCoreApplication, TestFrontier)
#include "test_frontier.moc"
