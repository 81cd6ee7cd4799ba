/*
 * Checks that resume text survives a trip through the frontier. Most tests build the text, read it
 * into a Frontier with readResumeFile, and compare what written() gives back with the text or with
 * a version edited by hand. One test also puts the same bytes through crawl::loadResumeData and
 * compares the problems found, and another checks what ResumeSaver leaves on disk. A row is five
 * fields with bars between them (kind, URL, size, state, icon) and ends in "\r\n"; an empty line
 * ends the text.
 */
#include "crawl/resume.h"
#include "frontier/resumecodec.h"
#include "frontier/resumesaver.h"
#include "http/formatsize.h"
#include "testsupport.h"

#include <QFile>

using crawl::CrawlQueue;
using frontier::Frontier;
using frontier::Id;
using frontier::Kind;
using frontier::noId;
using frontier::Reason;
using frontier::State;
namespace st = crawl::state;

class TestResumeCodec : public QObject {
    Q_OBJECT

    crawl::CrawlLists m_lists;
    // Points into m_lists, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    crawl::Queues m_queues{&m_lists.list(0), &m_lists.list(1), &m_lists.list(2)};
    crawl::Queues &m_store = m_queues;

    // A file that cannot be opened gives a marker, not an empty array, so it cannot pass for an
    // empty file.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QByteArray written(const frontier::Store &s) { return frontier::resumeFileText(s, http::formatSize); }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, all on one object, so rows
    // that damagedLines loads into the queues do not reach the next run.
    void init()
    {
        for (CrawlQueue *q : m_queues)
            q->clear();
    }

    // What the crawl writes today reads into the frontier and is written back as it was,
    // rows the frontier holds no record for included.
    void todaysFileReadsBackByteForByte()
    {
        // The rows as lists that held one URL more than once wrote them.
        struct Row {
            int kind;
            const char *url, *size;
            QString state;
            int icon;
        };
        const Row rows[] = {
            {1, "www.example.com", "12 KB", st::Yes, 1}, // no "/" after the host
            {1, "www.example.com/a.htm", "0 Bytes", st::No, 1},
            {1, "www.example.com/b/", "", st::Skipped, 12},
            {1, "www.example.com/News.php?id=3&x=a%7Cb", "Error 404 Not Found", st::Yes, 2},
            {1, "www.example.com/gone.htm", "Error Timeout", st::No, 1},
            {1, "www.example.com/private/", "0 Bytes", st::ExcludedRobots, 12},
            {1, "127.0.0.1:8080/port.htm", "1,5 KB", st::Yes, 1},
            {1, "www.example.com/a.htm", "0 Bytes", st::No, 1}, // the same URL again
            {2, "www.example.com/Logo.GIF", "Error 403 Forbidden", st::Yes, 5},
            {2, "WWW.Example.com/upper.png", "3 KB", st::Yes, 6}, // as written
            {2, "img.example.com/\u00e4 b.gif", "", st::Excluded, 5}, // raw text
            {2, "www.example.com/a.htm", "0 Bytes", st::No, 1}, // named as a page too
            {3, "www.example.com/f.zip", "Error Timeout Error", st::No, 12},
            {3, "www.example.com/dir/../g.zip", "1 MB", st::Yes, 123},
            {3, "www.example.com/h.zip", "18 KB", st::Yes, -1},
            {3, "www.example.com/moved.zip", "0 Bytes", st::ExcludedRedirect, 12},
        };
        QByteArray today;
        for (const Row &r : rows)
            frontier::appendResumeRow(today, r.kind, QString::fromUtf8(r.url), QString::fromUtf8(r.size), r.state, r.icon);
        // The empty line that ends the text; the byte comparison below covers it as well.
        today += "\r\n";

        Frontier f;
        const frontier::ResumeReport report = frontier::readResumeFile(today, f);
        QVERIFY(report.unreadable.isEmpty() && report.refetched.isEmpty());
        QCOMPARE(written(f), today);
        QCOMPARE(written(f.snapshot()), today);

        // One record per URL: the second page row and the picture row naming the page are not.
        QCOMPARE(f.recordCount(), 14);
        // Eight page rows less the repeated a.htm make 7, four picture rows less the one naming
        // a.htm make 3, and 4 others bring the total to 14.
        QCOMPARE(f.count(Kind::Page), 7);
        QCOMPARE(f.count(Kind::Picture), 3);
        QCOMPARE(f.count(Kind::Other), 4);
        // The two rows without a record are kept here; 14 + 2 accounts for the 16 rows written
        // back.
        QCOMPARE(f.extras().size(), 2);
        // The rows as typed records.
        const auto rec = [&](const char *text) {
            // Looks up by parsed URL, not by the row's spelling, so a row may be found under a
            // different text than it was written with.
            return f.find(url::Url::fromQueueText(QString::fromUtf8(text)));
        };
        // The row has no "/" after the host, yet it is found under the URL that has one.
        QCOMPARE(f.state(rec("www.example.com/")), State::Done);
        QCOMPARE(f.state(rec("www.example.com/a.htm")), State::Waiting);
        QCOMPARE(f.state(rec("www.example.com/b/")), State::Skipped);
        const Id news = rec("www.example.com/News.php?id=3&x=a%7Cb");
        // The state field is Yes for a failed row too; the size text sets it apart. "Error 404 Not
        // Found" gives Failed, code 404 and the text after "Error ".
        QCOMPARE(f.state(news), State::Failed);
        QCOMPARE(f.errorCode(news), 404);
        QCOMPARE(f.errorText(news), QStringLiteral("404 Not Found"));
        // The size field holds "Error Timeout", but the state is No, so the URL still waits to be
        // fetched.
        QCOMPARE(f.state(rec("www.example.com/gone.htm")), State::Waiting);
        QCOMPARE(f.state(rec("www.example.com/private/")), State::Excluded);
        QCOMPARE(f.reason(rec("www.example.com/private/")), Reason::Robots);
        QCOMPARE(f.reason(rec("img.example.com/\u00e4 b.gif")), Reason::Rule);
        QCOMPARE(f.state(rec("www.example.com/moved.zip")), State::Excluded);
        QCOMPARE(f.reason(rec("www.example.com/moved.zip")), Reason::Redirect);
        QCOMPARE(f.url(rec("127.0.0.1:8080/port.htm")).port(), 8080);
        QCOMPARE(f.state(rec("www.example.com/Logo.GIF")), State::Failed);
        QCOMPARE(f.errorCode(rec("www.example.com/Logo.GIF")), 403);
        QCOMPARE(f.kind(rec("www.example.com/upper.png")), Kind::Picture);
        // Found by its lower-case host, while the queue text keeps the capitals of the row.
        QCOMPARE(f.queueText(rec("www.example.com/upper.png")), QStringLiteral("WWW.Example.com/upper.png"));
        // Written as dir/../g.zip; the lookup shows that the path was resolved.
        QCOMPARE(f.state(rec("www.example.com/g.zip")), State::Done);
        QCOMPARE(f.icon(rec("www.example.com/g.zip")), 123);
        QCOMPARE(f.icon(rec("www.example.com/h.zip")), -1);
        // gone.htm waits as well, but a.htm stands earlier among the pages.
        QCOMPARE(f.nextWaiting(Kind::Page), rec("www.example.com/a.htm"));
        QCOMPARE(f.nextWaiting(Kind::Other), rec("www.example.com/f.zip"));

        // A record that changes is written from its fields; the rest stay as they were.
        f.finish(rec("www.example.com/a.htm"), 2048);
        // Only the state changes: the row's empty size and its icon 12 must come out as they were
        // read.
        f.setState(rec("www.example.com/b/"), State::Waiting);
        QByteArray expected = today;
        // The pattern spans two rows because replace() changes every match. The second a.htm row
        // is followed by a picture row, so it does not match and keeps "0 Bytes" and No, as an
        // extra row should.
        expected.replace("1|www.example.com/a.htm|0 Bytes|No|1\r\n1|www.example.com/b/||Skipped|12",
                         "1|www.example.com/a.htm|2 KB|Yes|1\r\n1|www.example.com/b/||No|12");
        // A pattern that matched nothing would leave the text as it was and make the next
        // comparison expect no change.
        QVERIFY(expected != today);
        QCOMPARE(written(f), expected);
    }

    void hostsOverTls()
    {
        const QByteArray text = "1|secure.example/|1 KB|Yes|1\r\n1|plain.example/x.htm||No|1\r\n"
                                "1|secure.example:8443/y.htm||No|1\r\n\r\n";
        Frontier f;
        // Rows carry no scheme, so the list passed here decides which hosts become https; a host
        // on another port is listed with that port.
        frontier::readResumeFile(text, f, {QStringLiteral("secure.example"), QStringLiteral("secure.example:8443")});
        // Ids count from 0 in the order of the rows here, so they can be used directly.
        QCOMPARE(f.url(0).toString(), QStringLiteral("https://secure.example/"));
        QCOMPARE(f.url(1).toString(), QStringLiteral("http://plain.example/x.htm"));
        QCOMPARE(f.url(2).toString(), QStringLiteral("https://secure.example:8443/y.htm"));
        // The scheme is not written, so the text comes back unchanged.
        QCOMPARE(written(f), text);
    }

    void newRecordsAreWrittenFromTheirFields_data()
    {
        QTest::addColumn<int>("change"); // 0 none, 1 finish, 2 fail, 3 exclude by rule, 4 skip
        QTest::addColumn<QByteArray>("row");
        QTest::newRow("waiting") << 0 << QByteArray("2|h/i.png|0 Bytes|No|0");
        QTest::newRow("done") << 1 << QByteArray("2|h/i.png|2 KB|Yes|0");
        QTest::newRow("failed") << 2 << QByteArray("2|h/i.png|Error 404 Not Found|Yes|0");
        QTest::newRow("excluded") << 3 << QByteArray("2|h/i.png|0 Bytes|Excluded by rule|0");
        QTest::newRow("skipped") << 4 << QByteArray("2|h/i.png|0 Bytes|Skipped|0");
    }
    void newRecordsAreWrittenFromTheirFields()
    {
        QFETCH(int, change);
        Frontier f;
        // Added directly, not read from a file, so there is no earlier row text to fall back on
        // and each field must be formed from the record.
        const Id id = f.add(url::Url::parse(QStringLiteral("http://h/i.png")), Kind::Picture).id;
        switch (change) {
        case 1: f.finish(id, 2048); break;
        case 2: f.fail(id, 404, QStringLiteral("404 Not Found")); break;
        case 3: f.setState(id, State::Excluded, Reason::Rule); break;
        case 4: f.setState(id, State::Skipped); break;
        default: break;
        }
        QFETCH(QByteArray, row);
        QCOMPARE(written(f), row + "\r\n\r\n");
    }

    // The lines the crawl's loader leaves out or fetches again are the codec's too.
    void damagedLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("kind 4") << QByteArray("4|h/x|Size|No|1") << true;
        QTest::newRow("kind not a number") << QByteArray("a|h/x||No|1") << true;
        QTest::newRow("four fields") << QByteArray("1|h/x||No") << true;
        QTest::newRow("icon empty") << QByteArray("2|h/x||No|") << true;
        QTest::newRow("empty URL") << QByteArray("2|||No|1") << true;
        // The extra bar makes six fields, so the line cannot be split with certainty.
        QTest::newRow("bar in the URL") << QByteArray("1|h/a|b||No|1") << true;
        // All five fields are there and only the state is unknown, so the URL is kept and fetched
        // again.
        QTest::newRow("state cut short") << QByteArray("2|h/x.png||Ye|1") << false;
        QTest::newRow("state in lower case") << QByteArray("2|h/x.png||yes|1") << false;
    }
    void damagedLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, unreadable);
        const QByteArray text = "1|h/|1 KB|Yes|1\r\n" + line + "\r\n3|h/f.zip||No|12\r\n\r\n";
        Frontier f;
        const frontier::ResumeReport report = frontier::readResumeFile(text, f);
        QCOMPARE(report.unreadable, unreadable ? QList<int>{2} : QList<int>{});
        QCOMPARE(report.refetched, unreadable ? QList<int>{} : QList<int>{2});
        QCOMPARE(f.recordCount(), unreadable ? 2 : 3);
        if (!unreadable)
            QCOMPARE(f.state(f.at(Kind::Picture, 0)), State::Waiting);
        // The same lines the crawl's own loader reports.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data2.dat"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing writes out what QFile still buffers, before the loader opens the file by its
        // path.
        file.close();
        QStringList problems;
        // Damaged lines do not make the load fail; they show up in problems alone.
        QVERIFY(crawl::loadResumeData(path, m_queues, &problems));
        QCOMPARE(problems, QStringList{frontier::resumeProblemText(path, report.unreadable, report.refetched)});
    }

    // A URL the crawl cannot fetch is no record, and stays in its place in the file.
    void unusableUrlsStayInPlace()
    {
        // The space in the host makes the middle row unusable, though its five fields are well
        // formed.
        const QByteArray text = "1|h/|1 KB|Yes|1\r\n1|exa mple.com/|0 Bytes|No|1\r\n1|h/b.htm||No|1\r\n\r\n";
        Frontier f;
        frontier::readResumeFile(text, f);
        QCOMPARE(f.recordCount(), 2);
        QCOMPARE(written(f), text);
        // Its neighbour gone, the row stays where it was.
        f.remove(f.at(Kind::Page, 0));
        QCOMPARE(written(f), QByteArray("1|exa mple.com/|0 Bytes|No|1\r\n1|h/b.htm||No|1\r\n\r\n"));
    }

    void saverWritesTheContentOfItsMoment()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data2.dat"));
        Frontier f;
        for (int i = 0; i < 20000; ++i)
            f.add(url::Url::parse(QStringLiteral("http://h/p%1.htm").arg(i)), Kind::Page);
        // Taken before save() as the reference, since f is changed before the file is read.
        const QByteArray atSave = written(f);
        frontier::ResumeSaver saver(http::formatSize);
        saver.save(path, f);
        // Finishes every second record after save() but before flush(). None of this, nor the late
        // record, may show in the file.
        for (int i = 0; i < 20000; i += 2)
            f.finish(Id(i), i);
        f.add(url::Url::parse(QStringLiteral("http://h/late.htm")), Kind::Other);
        QVERIFY(saver.flush());
        QCOMPARE(readAll(path), atSave);
        // The same saver and path again: the new content must replace the old.
        saver.save(path, f);
        QVERIFY(saver.flush());
        QCOMPARE(readAll(path), written(f));
        // A folder that does not exist: the failure is reported, nothing else is touched.
        saver.save(dir.filePath(QStringLiteral("missing/data2.dat")), f);
        QVERIFY(!saver.flush());
        // The failure is reported by one flush() only; the next has nothing to report and
        // succeeds.
        QVERIFY(saver.flush());
    }
};

TB_TEST_MAIN(QCoreApplication, TestResumeCodec)
#include "test_resumecodec.moc"
