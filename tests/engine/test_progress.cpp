// The overall progress of a crawl run: the figure never moves back while links keep adding
// entries, the rate and the time left follow the clock given, and the texts the window and
// the command line show.
#include "crawl/engine/crawlprogress.h"
#include "crawl/queue.h"
#include "testsupport.h"

using engine::ChannelTally;
using Tallies = std::array<ChannelTally, 3>;
// QFETCH and addColumn carry values through QVariant, so the type must be known to the meta-type
// system. The alias is needed too: the comma in std::array<ChannelTally, 3> would split the
// macro's argument.
Q_DECLARE_METATYPE(Tallies)

namespace {
// One update's worth of running totals. Failures go to the pages only, and the third channel keeps
// its defaults, so a test that needs it fills it in afterwards.
Tallies tallies(int pagesDone, int pagesKnown, int imagesDone = 0, int imagesKnown = 0, int failed = 0)
{
    Tallies t{};
    t[0] = {pagesDone, pagesKnown, failed, true};
    t[1] = {imagesDone, imagesKnown, 0, true};
    return t;
}
} // namespace

// The tests pass the clock in as milliseconds, so nothing waits for real time and the expected
// figures are exact.
class TestProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is a run of updates, one a second; the figures the run must show.
    void percentNeverMovesBack_data()
    {
        QTest::addColumn<QList<Tallies>>("steps");
        QTest::addColumn<QList<double>>("percents");
        // 1 of 2 gives 50. Then 2 of 10 would be 20 and 5 of 12 about 42, so both are held at 50
        // until 12 of 12 gives 100.
        QTest::newRow("links found faster than pages are done")
            << QList<Tallies>{tallies(1, 2), tallies(2, 10), tallies(5, 12), tallies(12, 12)}
            << QList<double>{50.0, 50.0, 50.0, 100.0};
        QTest::newRow("steady growth")
            << QList<Tallies>{tallies(1, 4), tallies(2, 4), tallies(3, 4)} << QList<double>{25.0, 50.0, 75.0};
        // The channels are summed before dividing: 1 of 1 page and 0 of 3 images make 1 of 4, or
        // 25.
        QTest::newRow("images count beside pages")
            << QList<Tallies>{tallies(1, 1, 0, 3), tallies(1, 1, 3, 3)} << QList<double>{25.0, 100.0};
        QTest::newRow("nothing known yet keeps zero") << QList<Tallies>{tallies(0, 0), tallies(0, 1)}
                                                      << QList<double>{0.0, 0.0};
    }
    void percentNeverMovesBack()
    {
        QFETCH(QList<Tallies>, steps);
        QFETCH(QList<double>, percents);
        engine::ProgressTracker t;
        t.begin(0);
        double last = 0;
        for (int i = 0; i < steps.size(); ++i) {
            // Both the tallies and the clock are totals since begin, not steps since the last
            // update.
            const engine::CrawlStats &s = t.update(steps[i], 0, (i + 1) * 1000);
            QCOMPARE(s.percent, percents[i]);
            QVERIFY(s.percent >= last);
            last = s.percent;
        }
    }

    void uncheckedChannelsAreNotWaitedFor()
    {
        engine::ProgressTracker t;
        t.begin(0);
        Tallies x = tallies(1, 2, 0, 8);
        // The 8 images drop out of the total: 1 of 2 is 50, where 1 of 10 would be 10.
        x[1].counted = false; // "Download Images" cleared
        const engine::CrawlStats &s = t.update(x, 0, 1000);
        QCOMPARE(s.percent, 50.0);
        QCOMPARE(s.known(), 2);
    }

    void rateAndTimeLeft_data()
    {
        QTest::addColumn<qint64>("atMs");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("done");
        QTest::addColumn<double>("rate");
        // Here -1 means that no estimate can be given, while 0 means that nothing is left.
        QTest::addColumn<qint64>("left");
        // 20 known, 10 of them already done when the run (a resume) began.
        QTest::newRow("too early to tell") << qint64(1000) << qint64(5000) << 12 << 0.0 << qint64(-1);
        QTest::newRow("nothing done in this run") << qint64(4000) << qint64(0) << 10 << 0.0 << qint64(-1);
        // 40000 bytes in 4 s is 10000 a second. The 2 entries took 2 s each, so 8 more need 16000
        // ms; counting the 10 from before the run would make it far too short.
        QTest::newRow("2 done in 4 s, 8 left") << qint64(4000) << qint64(40000) << 12 << 10000.0 << qint64(16000);
        QTest::newRow("all done") << qint64(5000) << qint64(50000) << 20 << 10000.0 << qint64(0);
    }
    void rateAndTimeLeft()
    {
        QFETCH(qint64, atMs);
        QFETCH(qint64, bytes);
        QFETCH(int, done);
        QFETCH(double, rate);
        QFETCH(qint64, left);
        engine::ProgressTracker t;
        t.begin(0);
        // This update at time 0 gives the tracker its starting point of 10 entries done, against
        // which the next one is measured.
        t.update(tallies(10, 20), 0, 0);
        const engine::CrawlStats &s = t.update(tallies(done, 20), bytes, atMs);
        QCOMPARE(s.bytesPerSecond, rate);
        QCOMPARE(s.remainingMs, left);
    }

    void rateFollowsTheLastSeconds()
    {
        engine::ProgressTracker t;
        t.begin(0);
        // 1 MB/s for 20 s, then nothing for 12 s: the rate falls to 0, the average would not.
        for (int sec = 1; sec <= 20; ++sec)
            t.update(tallies(1, 2), qint64(sec) * 1000000, sec * 1000);
        QCOMPARE(t.stats().bytesPerSecond, 1000000.0);
        // The byte total stands still from here on, so after 12 s no byte may be left in the span
        // the rate looks at.
        for (int sec = 21; sec <= 32; ++sec)
            t.update(tallies(1, 2), 20000000, sec * 1000);
        QCOMPARE(t.stats().bytesPerSecond, 0.0);
        // The summary gives the whole run's average.
        QCOMPARE(t.finish(tallies(2, 2), 20000000, 32000).bytesPerSecond, 20000000.0 * 1000 / 32000);
        QCOMPARE(t.stats().percent, 100.0);
        QVERIFY(t.stats().finished);
    }

    void bytesNeverMoveBack()
    {
        engine::ProgressTracker t;
        t.begin(0);
        t.update(tallies(0, 1), 5000, 1000);
        // A total lower than the one before is held at the earlier figure, as the percentage is.
        QCOMPARE(t.update(tallies(0, 1), 4000, 2000).bytes, qint64(5000));
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("bytesText");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("durationText");
        QTest::newRow("small") << qint64(512) << "512 B" << qint64(7000) << "0:07";
        QTest::newRow("kilobytes") << qint64(1536) << "1.5 KB" << qint64(754000) << "12:34";
        // 200 KB is about 0.2 MB, hence 3.2. 3723 s is one hour, two minutes and three seconds.
        QTest::newRow("megabytes") << qint64(3 * 1024 * 1024 + 200 * 1024) << "3.2 MB" << qint64(3723000) << "1:02:03";
        QTest::newRow("rounding") << qint64(1023) << "1023 B" << qint64(499) << "0:00";
    }
    void texts()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, ms);
        QTEST(engine::formatBytes(bytes), "bytesText");
        QTEST(engine::formatDuration(ms), "durationText");
    }

    void progressLineAndSummary()
    {
        engine::ProgressTracker t;
        t.begin(0);
        t.update(tallies(0, 40), 0, 0);
        Tallies x = tallies(12, 40, 3, 10, 1);
        // An unchecked channel with 2 known entries: it must show neither in the line nor in the
        // 50 that the time left is worked out from.
        x[2] = {0, 2, 0, false};
        // 15 of 50 done in 4 s: 35 left take 9.3 s more.
        const engine::CrawlStats &s = t.update(x, 3 * 1024 * 1024, 4000);
        QCOMPARE(engine::progressLine(s), QStringLiteral("Pages 12/40 · Images 3/10 · 1 failed · 3.0 MB · "
                                                         "768.0 KB/s · 0:09 left"));
        // A terminal line never wraps, whatever the width.
        for (int width : {20, 60, 200}) {
            const QString line = engine::terminalLine(s, width);
            // Strictly less than the width, so the last column stays free.
            QVERIFY2(line.size() < width, qPrintable(line));
            QVERIFY(line.startsWith(QStringLiteral("[####")));
        }
        QVERIFY(engine::terminalLine(s, 200).contains(QStringLiteral("Pages 12/40, Images 3/10")));

        // Failed pages count as done in the tally, so the summary takes them off: 12 less 1 is 11.
        const QStringList summary = engine::summaryLines(t.finish(x, 3 * 1024 * 1024, 65000), "/copies/Docs");
        QCOMPARE(summary, QStringList({"Copied 11 pages, 3 images and 0 other files in all; 1 failed.",
                                       "This run: 3.0 MB in 1:05.", "The copy is in /copies/Docs"}));
        // An Update counts what it found on its own; its summary gives only the run's figures.
        QCOMPARE(engine::summaryLines(t.stats(), QString(), true), QStringList({"This run: 3.0 MB in 1:05."}));
    }

    // The queue keeps the counts the tallies are made of as rows change.
    void queueCounts()
    {
        crawl::CrawlQueue q;
        q.append({"a", "", crawl::state::No, 1});
        q.append({"b", "", crawl::state::No, 1});
        q.append({"c", "", crawl::state::Excluded, 1});
        QCOMPARE(q.leftOutCount(), 1);
        // Skipped and Excluded rows both count as left out.
        q.setState(0, crawl::state::Skipped);
        QCOMPARE(q.leftOutCount(), 2);
        q.setState(0, crawl::state::No); // restored
        QCOMPARE(q.leftOutCount(), 1);
        // The error is kept in the size text, and the row still becomes Yes, so it counts as
        // failed and as done.
        q.setSize(1, "Error 404");
        q.setState(1, crawl::state::Yes);
        QCOMPARE(q.failedCount(), 1);
        QCOMPARE(q.doneCount(), 1);
        q.setSize(1, "2 KB"); // fetched again
        QCOMPARE(q.failedCount(), 0);
        // The counts are taken afresh from the new rows; nothing carries over from the old ones.
        q.reset({{"x", "Error TLS", crawl::state::Yes, 1}, {"y", "", crawl::state::Skipped, 1}});
        QCOMPARE(q.failedCount(), 1);
        QCOMPARE(q.leftOutCount(), 1);
        // Removing a row must take its share of the counts with it.
        q.remove(0);
        QCOMPARE(q.failedCount(), 0);
    }
};

TB_TEST_MAIN(QCoreApplication, TestProgress)
#include "test_progress.moc"
