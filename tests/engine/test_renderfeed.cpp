// The crawl's side of rendering, with stand-in worker programs (shell scripts) in place of
// the browser engine: which pages are rendered (every page until ten in a row found nothing
// new, then one in ten; a find goes back to every page; every page when asked), and what a
// worker that dies or cannot start does to rendering (it ends with a reason; nothing waits
// for it any more).
#include "crawl/engine/renderfeed.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using engine::RenderConfig;
using engine::RenderFeed;
using engine::RenderReport;

namespace {

constexpr int kWaitMs = 120000; // what a loaded machine may take to start a few shells

// Answers each page on its input line with one request of its own.
const char kAnsweringWorker[] =
    "#!/bin/sh\n"
    "while IFS= read -r url; do\n"
    "  printf '{\"page\":\"%s\",\"failed\":false,\"requests\":[[\"xhr\",\"%s.json\"]],\"links\":[]}\\n' \"$url\" \"$url\"\n"
    "done\n";
// Ends before it answers anything.
const char kDyingWorker[] = "#!/bin/sh\nexit 3\n";

QString writeScript(const QTemporaryDir &dir, const QString &name, const char *text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(text);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString pageUrl(int i)
{
    return QStringLiteral("http://127.0.0.1:9/p%1.html").arg(i);
}

} // namespace

class TestRenderFeed : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void whichPagesAreRendered_data()
    {
        QTest::addColumn<bool>("everyPage");
        QTest::addColumn<int>("findsOn"); // the page whose report adds an entry (0: none)
        QTest::addColumn<QList<int>>("rendered");
        QList<int> firstTen, all;
        for (int i = 1; i <= 30; ++i)
            (i <= 10 ? firstTen : all) << i;
        all = firstTen + all;
        // After ten pages that found nothing, one in ten.
        QTest::newRow("sampled") << false << 0 << (firstTen + QList<int>{20, 30});
        // A sampled page that finds something goes back to every page.
        QList<int> back = firstTen + QList<int>{20};
        for (int i = 21; i <= 30; ++i)
            back << i;
        QTest::newRow("a find resets") << false << 20 << back;
        QTest::newRow("every page") << true << 0 << all;
    }
    void whichPagesAreRendered()
    {
        QFETCH(bool, everyPage);
        QFETCH(int, findsOn);
        QFETCH(QList<int>, rendered);
        RenderConfig config;
        config.program = writeScript(m_dir, QStringLiteral("answering.sh"), kAnsweringWorker);
        config.renderers = 1; // one page at a time: each decision sees every earlier report
        config.everyPage = everyPage;
        QList<int> seen;
        QStringList requested;
        RenderFeed feed(config, [&](const RenderReport &r) {
            const int i = r.page.mid(r.page.lastIndexOf(QLatin1Char('p')) + 1).chopped(5).toInt();
            seen << i;
            for (const auto &q : r.requests)
                requested << q.first + QLatin1Char(' ') + q.second;
            return i == findsOn ? 1 : 0;
        });
        for (int i = 1; i <= 30; ++i)
            feed.offer(pageUrl(i));
        QVERIFY(feed.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!feed.busy(), kWaitMs);
        QCOMPARE(seen, rendered);
        QCOMPARE(feed.pagesRendered(), int(rendered.size()));
        QCOMPARE(feed.pagesPassedOver(), 30 - int(rendered.size()));
        QCOMPARE(feed.pagesFailed(), 0);
        QCOMPARE(feed.entriesFound(), findsOn ? 1 : 0);
        QVERIFY(feed.problem().isEmpty());
        QCOMPARE(requested.first(), QStringLiteral("xhr ") + pageUrl(1) + QStringLiteral(".json"));
        QVERIFY(feed.workerStarted());
    }

    // A worker that keeps dying is started again a few times, then rendering ends with a
    // reason; the pages it had fail, the rest are passed over, and nothing waits for it.
    void workerThatDiesEndsRendering_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("failed");
        QTest::newRow("dies") << true << QStringLiteral("the browser engine program ended 4 times") << 4;
        QTest::newRow("missing") << false << QStringLiteral("could not be started") << 0;
    }
    void workerThatDiesEndsRendering()
    {
        QFETCH(bool, exists);
        QFETCH(QString, reason);
        QFETCH(int, failed);
        RenderConfig config;
        config.program = exists ? writeScript(m_dir, QStringLiteral("dying.sh"), kDyingWorker)
                                : m_dir.filePath(QStringLiteral("no-such-program"));
        config.renderers = 1;
        int admitted = 0;
        RenderFeed feed(config, [&](const RenderReport &) { return ++admitted, 0; });
        for (int i = 1; i <= 10; ++i)
            feed.offer(pageUrl(i));
        QTRY_VERIFY_WITH_TIMEOUT(!feed.busy(), kWaitMs);
        QVERIFY2(feed.problem().contains(reason), qPrintable(feed.problem()));
        QVERIFY(feed.problem().startsWith(QLatin1String("Rendering ended early: ")));
        QCOMPARE(feed.pagesFailed(), failed);
        QCOMPARE(feed.pagesRendered(), 0);
        QCOMPARE(feed.pagesPassedOver(), 10 - failed);
        QCOMPARE(admitted, 0);
        // Rendering stays ended: later pages are not taken.
        feed.offer(pageUrl(11));
        QVERIFY(!feed.busy());
    }
};

TB_TEST_MAIN(QCoreApplication, TestRenderFeed)
#include "test_renderfeed.moc"
