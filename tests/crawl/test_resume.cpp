/*
 * Checks that the three crawl queues survive being written to data2.dat and read back, and what
 * happens when that file is damaged, cut short, missing or cannot be written. Most tests fill the
 * queues or write raw bytes, call the save or load function, then look at the queues, the file and
 * the messages. The queues and the message list are shared by all tests and emptied before each
 * one. A damaged row costs at most that row: the load still succeeds and reports it by line
 * number.
 */
#include "catalogue/messages.h"
#include "crawl/resume.h"
#include "testsupport.h"

#include <QFile>
#include <csignal>
#include <sys/resource.h>

using crawl::CrawlQueue;
using crawl::QueueEntry;
namespace st = crawl::state;

class TestResume : public QObject {
    Q_OBJECT

    crawl::CrawlLists m_lists;
    // Holds pointers into m_lists, so m_lists must stay declared above it: members are initialised
    // in order of declaration.
    crawl::Queues m_queues{&m_lists.list(0), &m_lists.list(1), &m_lists.list(2)};
    crawl::Queues &m_store = m_queues;
    QStringList m_messages;
    // The handler that was active before this class installed its own. It is put back at the end
    // because the lambda captures this object.
    catalogue::MessageHandler m_previous;

    // A file that cannot be opened gives "<missing>", which keeps it apart from a file that exists
    // but is empty.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Returns void because QVERIFY leaves the function with a plain return. A failure here marks
    // the test as failed, but the calling test carries on.
    static void writeAll(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Copies the rows of all queues, so the result stays valid as a snapshot when the queues are
    // cleared or reloaded afterwards.
    QList<QVector<QueueEntry>> rows() const
    {
        QList<QVector<QueueEntry>> out;
        for (const CrawlQueue *q : m_queues)
            out << q->entries();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_previous = catalogue::setMessageHandler([this](const QString &t) { m_messages << t; });
    }
    void cleanupTestCase() { catalogue::setMessageHandler(m_previous); }
    // Also runs before each data row, so no row sees the queues or messages of the one before.
    void init()
    {
        for (CrawlQueue *q : m_queues)
            q->clear();
        m_messages.clear();
    }

    void fileBytes()
    {
        m_store[0]->append({"www.example.com", "12 KB", st::Yes, 1});
        m_store[0]->append({"www.example.com/a.htm", "", st::No, 1});
        m_store[1]->append({"www.example.com/Logo.GIF", "Error 404 Not Found", st::Yes, 5});
        // One row is kind, URL, size text, state and icon. The kind is the queue's index plus one,
        // so m_store[1] writes 2. Rows go out queue by queue, an empty size leaves two bars
        // together, and an empty line closes the file.
        QCOMPARE(crawl::resumeDataText(m_queues),
                 QByteArray("1|www.example.com|12 KB|Yes|1\r\n"
                            "1|www.example.com/a.htm||No|1\r\n"
                            "2|www.example.com/Logo.GIF|Error 404 Not Found|Yes|5\r\n"
                            "\r\n"));
        for (CrawlQueue *q : m_queues)
            q->clear();
        QCOMPARE(crawl::resumeDataText(m_queues), QByteArray("\r\n"));
    }

    void roundTrip()
    {
        QTemporaryDir dir;
        const QString site = dir.path() + QStringLiteral("/Downloaded Sites/My Site");
        m_store[0]->append({"www.example.com", "3 KB", st::Yes, 1});
        m_store[0]->append({"www.example.com/News.php", "Error Timeout", st::Yes, 2});
        m_store[0]->append({"www.example.com/b/", "", st::Skipped, 12});
        m_store[1]->append({"img.example.com/\u00e4.gif", "", st::Excluded, 5});
        m_store[2]->append({"www.example.com/f.zip", "Error Timeout\r\nError", st::No, 12});
        m_store[2]->append({"www.example.com/g.zip", "", st::No, 12});
        // Taken before saving, while the queues still hold the original rows to compare against.
        auto before = rows();
        QVERIFY(crawl::saveResumeData(site, m_queues)); // creates the site folder
        // A line break inside a field would split its row: it is kept as a blank.
        before[2][0].size = QStringLiteral("Error Timeout Error");
        const QString path = site + QStringLiteral("/data2.dat");
        // The first line end closes the last row, the second is the empty line that ends the file.
        QVERIFY(readAll(path).endsWith("\r\n\r\n"));

        // Loading replaces whatever the queues held, also another site's rows.
        for (CrawlQueue *q : m_queues)
            q->append({"www.other.example/x.htm", "", st::No, 1});
        QVERIFY(crawl::loadResumeData(path, m_queues));
        QVERIFY(m_messages.isEmpty());
        const auto after = rows();
        QCOMPARE(after.size(), before.size());
        for (int c = 0; c < crawl::channelCount; ++c) {
            QCOMPARE(after[c].size(), before[c].size());
            for (int i = 0; i < before[c].size(); ++i) {
                QCOMPARE(after[c][i].url, before[c][i].url);
                QCOMPARE(after[c][i].size, before[c][i].size);
                QCOMPARE(after[c][i].state, before[c][i].state);
                QCOMPARE(after[c][i].icon, before[c][i].icon);
            }
        }
        // The index and counters follow the loaded rows.
        QCOMPARE(m_store[0]->indexOf("www.example.com/b/"), 2);
        // Done follows the state and not the outcome: News.php carries an error text but counts,
        // being Yes, while the skipped row does not.
        QCOMPARE(m_store[0]->doneCount(), 2);
        QCOMPARE(m_store[2]->firstWaiting(), 0);

        // Empty queues: a file holding one empty line, loading it gives empty queues.
        for (CrawlQueue *q : m_queues)
            q->clear();
        QVERIFY(crawl::saveResumeData(site, m_queues));
        QCOMPARE(readAll(path), QByteArray("\r\n"));
        // Gives the load something to remove, so the total of 0 below proves that the queue was
        // emptied and not merely left empty.
        m_store[0]->append({"x", "", st::No, 1});
        QVERIFY(crawl::loadResumeData(path, m_queues));
        QCOMPARE(m_store[0]->count() + m_store[1]->count() + m_store[2]->count(), 0);
        QVERIFY(m_messages.isEmpty());
    }

    // Each line is placed between two good rows. Valid kinds are 1 to 3, and a row needs five
    // fields with a number in the last.
    void malformedLinesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("kind 4") << QByteArray("4|www.example.com/x|Size|No|1");
        QTest::newRow("kind 0") << QByteArray("0|www.example.com/x||No|1");
        QTest::newRow("kind not a number") << QByteArray("a|www.example.com/x||No|1");
        QTest::newRow("kind empty") << QByteArray("|www.example.com/x||No|1");
        QTest::newRow("no bar") << QByteArray("just some text");
        QTest::newRow("four fields") << QByteArray("1|www.example.com/x||No");
        QTest::newRow("icon not a number") << QByteArray("1|www.example.com/x||No|one");
        QTest::newRow("icon empty") << QByteArray("2|www.example.com/x||No|");
        // Splits into six parts, so "No" lands in the fifth place, where the icon number belongs.
        QTest::newRow("bar in the URL shifts the fields") << QByteArray("1|www.example.com/a|b||No|1");
        // The length is given because QByteArray would otherwise stop at the first NUL and keep
        // only "1|www".
        QTest::newRow("NUL bytes") << QByteArray("1|www\0x|\0|No|\0", 14);
        // The literal has eight bytes; a length of 9 takes in its closing NUL as well.
        QTest::newRow("binary garbage") << QByteArray("\xff\xfe|\x01\x02|\x80|", 9);
    }
    void malformedLinesAreSkipped()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/data2.dat");
        writeAll(path, "1|www.example.com|1 KB|Yes|1\r\n" + line
                           + "\r\n3|www.example.com/f.zip||No|12\r\n\r\n");
        // The load returns true although a row is dropped; the message is the only sign of the
        // loss.
        QVERIFY(crawl::loadResumeData(path, m_queues));
        QCOMPARE(m_store[0]->count(), 1);
        QCOMPARE(m_store[0]->at(0).url, QStringLiteral("www.example.com"));
        QCOMPARE(m_store[1]->count(), 0);
        QCOMPARE(m_store[2]->count(), 1);
        QCOMPARE(m_store[2]->at(0).icon, 12);
        // The row left out is reported with its line.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains(path) && m_messages[0].contains("1 row was left out (line 2)"),
                 qPrintable(m_messages[0]));
    }

    // The state must match exactly, capitals included. Unlike a bad kind or icon, a bad state does
    // not drop the row, because its URL can still be fetched.
    void damagedStateIsFetchedAgainAndReported_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("cut short") << QByteArray("Ye");
        QTest::newRow("garbage") << QByteArray("\x01zz");
        QTest::newRow("wrong case") << QByteArray("yes");
    }
    void damagedStateIsFetchedAgainAndReported()
    {
        QFETCH(QByteArray, state);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/data2.dat");
        writeAll(path, "1|www.example.com|1 KB|Yes|1\r\n2|www.example.com/a.png|2 KB|" + state
                           + "|3\r\n2|www.example.com/b.png||Skipped|3\r\n\r\n");
        QVERIFY(crawl::loadResumeData(path, m_queues));
        QCOMPARE(m_store[1]->count(), 2);
        QCOMPARE(m_store[1]->at(0).state, st::No); // waiting: nothing says its file is whole
        QCOMPARE(m_store[1]->firstWaiting(), 0);
        QCOMPARE(m_store[1]->at(1).state, st::Skipped);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains("1 row had no valid state and will be fetched again (line 2)"),
                 qPrintable(m_messages[0]));
    }

    void unwrittenPagesAreSavedAsWaiting()
    {
        // A page taken in but not yet on disk must not be recorded as done.
        m_store[0]->append({"www.example.com", "1 KB", st::Yes, 1});
        m_store[0]->append({"www.example.com/a.htm", "2 KB", st::Yes, 1});
        m_store[0]->append({"www.example.com/b.htm", "", st::No, 1});
        // The second argument names the URLs whose pages are not on disk yet. Their Yes is written
        // as No, so a resumed crawl fetches them again; the size text "2 KB" stays.
        const QByteArray text = crawl::resumeDataText(m_queues, {QStringLiteral("www.example.com/a.htm")});
        QVERIFY2(text.contains("1|www.example.com|1 KB|Yes|1\r\n1|www.example.com/a.htm|2 KB|No|1\r\n"),
                 text.constData());
        QCOMPARE(m_store[0]->at(1).state, st::Yes); // the queue itself is unchanged
    }

    void truncatedFileLoadsItsWholeLines()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/data2.dat");
        const QByteArray whole = "1|a.example.com/||Yes|1\r\n1|a.example.com/b.htm||No|1\r\n"
                                 "2|a.example.com/c.gif||No|5\r\n";
        // Cut anywhere: every complete row loads, the cut row loads only when whole.
        for (int cut = 0; cut <= whole.size(); ++cut) {
            writeAll(path, whole.left(cut));
            QVERIFY(crawl::loadResumeData(path, m_queues));
            const QByteArray part = whole.left(cut);
            // With no line end found, lastIndexOf gives -1 and the tail is the whole text.
            // Otherwise the tail keeps a leading line feed, which does no harm as only its end is
            // examined.
            QByteArray tail = part.mid(part.lastIndexOf("\r\n") + 1);
            if (tail.endsWith('\r'))
                tail.chop(1);
            // Icons here have one digit, so a tail ending in "|1" or "|5" is a whole row without
            // its line end. Cut right after the first row's icon, this gives 0 + 1; once its line
            // end is included, 1 + 0.
            const int expected = part.count("\r\n") + (tail.endsWith("|1") || tail.endsWith("|5"));
            QCOMPARE(m_store[0]->count() + m_store[1]->count(), expected);
        }
        // Bare line feeds are line ends too.
        writeAll(path, "1|a/||No|1\n2|b.gif||No|5\n");
        // This file also lacks the closing empty line, so the end of the file is enough to end the
        // rows.
        QVERIFY(crawl::loadResumeData(path, m_queues));
        QCOMPARE(m_store[0]->at(0).url, QStringLiteral("a/"));
        QCOMPARE(m_store[1]->at(0).url, QStringLiteral("b.gif"));
    }

    void separatorsInsideFieldsKeepTheRow()
    {
        QTemporaryDir dir;
        // Written unchanged, the two bars would give seven fields and the line break would split
        // the row. In the URL a bar becomes %7C, which keeps it a usable address; in the size text
        // it becomes a blank, as does the line break.
        m_store[0]->append({"www.example.com/a.php?x=a|b", "Error 500\r\nInternal|Error", st::Yes, 2});
        m_store[0]->append({"www.example.com/next.htm", "", st::No, 1});
        QVERIFY(crawl::saveResumeData(dir.path(), m_queues));
        QVERIFY(crawl::loadResumeData(dir.path() + QStringLiteral("/data2.dat"), m_queues));
        QCOMPARE(m_store[0]->count(), 2);
        QCOMPARE(m_store[0]->at(0).url, QStringLiteral("www.example.com/a.php?x=a%7Cb"));
        QCOMPARE(m_store[0]->at(0).size, QStringLiteral("Error 500 Internal Error"));
        QCOMPARE(m_store[0]->at(0).icon, 2);
        QCOMPARE(m_store[0]->at(1).url, QStringLiteral("www.example.com/next.htm"));
    }

    void missingFile()
    {
        m_store[0]->append({"www.example.com", "", st::Yes, 1});
        const QString path = QStringLiteral("/nonexistent-folder/data2.dat");
        QVERIFY(!crawl::loadResumeData(path, m_queues));
        QCOMPARE(m_messages,
                 QStringList{"Error: Could not load resume data.  Looking for file: \r\n\r\n" + path});
        // The queues are emptied even when the file cannot be opened, so rows from before the call
        // are gone after a failed load.
        QCOMPARE(m_store[0]->count(), 0);
    }

    void noSiteNoFile()
    {
        QVERIFY(!crawl::saveResumeData(QString(), m_queues));
    }

    // A write that fails part-way (here: the file size limit) leaves the last good file.
    void failedWriteKeepsThePreviousFile()
    {
        QTemporaryDir dir;
        const QString site = dir.path();
        m_store[0]->append({"www.example.com", "1 KB", st::Yes, 1});
        QVERIFY(crawl::saveResumeData(site, m_queues));
        const QByteArray good = readAll(site + QStringLiteral("/data2.dat"));

        // Each row takes at least 35 bytes, so 2000 of them need about 70,000, far over the 4096
        // allowed below.
        for (int i = 0; i < 2000; ++i)
            m_store[1]->append({QStringLiteral("www.example.com/img/%1.gif").arg(i), "", st::No, 5});
        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        // By default SIGXFSZ ends the process. When it is ignored, the write beyond the limit
        // returns an error that the save can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, which is what allows an ordinary
        // process to raise it again.
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const bool saved = crawl::saveResumeData(site, m_queues);
        // Limit and signal handler are restored before the result is checked, because a failing
        // QVERIFY returns at once and would leave the later tests under the small limit.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!saved);
        QCOMPARE(readAll(site + QStringLiteral("/data2.dat")), good);
    }
};

TB_TEST_MAIN(QCoreApplication, TestResume)
#include "test_resume.moc"
