// How a crawl treats the servers it copies, through the command line against servers on
// 127.0.0.1: robots.txt (asked once per host, obeyed unless the site ignores it, a failing
// one refusing the host), Crawl-delay, and a busy answer with Retry-After.
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "../http/scriptedserver.h"
#include "catalogue/files.h"
#include "testsupport.h"

namespace {

using namespace testsupport;

// Copies the fixture site into `to`, with `robots` as its robots.txt.
bool siteWithRobots(const QString &to, const QByteArray &robots)
{
    QDirIterator it(fixtureSite(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString target = to + QLatin1Char('/') + QDir(fixtureSite()).relativeFilePath(from);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(from, target))
            return false;
    }
    QFile f(to + QStringLiteral("/robots.txt"));
    return f.open(QIODevice::WriteOnly) && f.write(robots) == robots.size();
}

// A crawl through the command line that leaves this thread's event loop running (the
// scripted server answers from it). The exit status, or -1 when it did not end (the wait
// only guards against a crawl that hangs: a busy machine may take long).
int crawlWhileServing(const QString &name, QByteArray *out = nullptr)
{
    const Run r = runToolServing({QStringLiteral("crawl"), name}, 300000);
    if (out)
        *out = r.out + r.err;
    return r.exitCode;
}

QByteArray answer(const QByteArray &status, const QByteArray &type, const QByteArray &body,
                  const QByteArray &extra = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

QByteArray pathOf(const QByteArray &request)
{
    return request.split(' ').value(1);
}

} // namespace

class TestPoliteness : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(program())); }

    void robotsTxtKeepsTheCrawlOut()
    {
        QTemporaryDir root;
        QVERIFY(siteWithRobots(root.path(), "User-agent: *\nDisallow: /guide/\n"
                                            "Disallow: /files/report.pdf\n"));
        NginxServer server(root.path());
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const QString start = server.baseUrl() + "index.htm";
        QCOMPARE(runTool({QStringLiteral("add"), QStringLiteral("polite"), start}).exitCode, 0);
        const Run crawl = runTool({QStringLiteral("crawl"), QStringLiteral("polite")});
        QVERIFY2(crawl.exitCode == 3, crawl.out.constData()); // the fixture's missing page
        const QByteArray log = server.accessLog();
        QCOMPARE(log.count("GET /robots.txt "), 1);
        QVERIFY2(log.indexOf("GET /robots.txt ") < log.indexOf("GET /index.htm "), log.constData());
        QVERIFY2(!log.contains("GET /guide/"), log.constData());
        QVERIFY2(!log.contains("report.pdf"), log.constData());
        QVERIFY(log.contains("GET /about"));
        // The refused rows say why, and are kept as such.
        const QByteArray queues = readAll(catalogue::siteFolder(QStringLiteral("polite")) + "/data2.dat");
        QVERIFY2(queues.contains("/guide/|0 Bytes|Excluded by robots.txt|"), queues.constData());
        QVERIFY2(queues.contains("/files/report.pdf|0 Bytes|Excluded by robots.txt|"), queues.constData());
        // Links to what robots.txt kept out still point online, which is no fault of the copy.
        const CopyCheck check = checkCopy(QStringLiteral("polite"));
        QVERIFY2(check.missing == 0 && check.online == 0, check.out.constData());

        // The same site set to ignore robots.txt fetches them and does not ask for it.
        QCOMPARE(runTool({QStringLiteral("add"), QStringLiteral("impolite"), start + "?all",
                          QStringLiteral("--ignore-robots")})
                     .exitCode,
                 0);
        QVERIFY(readAll(catalogue::siteFolder(QStringLiteral("impolite")) + "/data.dat").contains("|ignore-robots=1"));
        QCOMPARE(runTool({QStringLiteral("crawl"), QStringLiteral("impolite")}).exitCode, 3);
        const QByteArray after = server.accessLog().mid(log.size());
        QVERIFY2(after.contains("GET /guide/ "), after.constData());
        QVERIFY2(after.contains("GET /files/report.pdf "), after.constData());
        QVERIFY2(!after.contains("robots.txt"), after.constData());
    }

    // A robots.txt that is missing allows everything; one the server fails to give refuses
    // the host (RFC 9309), which for the start page ends the crawl with the reason.
    void robotsTxtAnswers_data()
    {
        QTest::addColumn<QString>("serverExtra");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("404 allows") << QStringLiteral("location = /robots.txt { return 404; }") << 3 << QByteArray("Complete");
        QTest::newRow("503 refuses") << QStringLiteral("location = /robots.txt { return 503; }") << 1
                                     << QByteArray("robots.txt answered 503");
    }
    void robotsTxtAnswers()
    {
        QFETCH(QString, serverExtra);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, said);
        NginxServer server(fixtureSite(), QStringLiteral("/usr/sbin/nginx"), serverExtra);
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const QString name = QStringLiteral("answer %1").arg(exitCode);
        QCOMPARE(runTool({QStringLiteral("add"), name, server.baseUrl() + "index.htm"}).exitCode, 0);
        const Run crawl = runTool({QStringLiteral("crawl"), name});
        QVERIFY2(crawl.exitCode == exitCode, crawl.out + crawl.err);
        QVERIFY2((crawl.out + crawl.err).contains(said), crawl.out + crawl.err);
        if (exitCode == 1)
            QVERIFY2(!server.accessLog().contains("GET /index.htm"), server.accessLog().constData());
    }

    // A host's requests are kept apart by its Crawl-delay, or by the site's own requests a
    // second. The server sees a request only after the crawl let it go, late by however
    // long a busy machine takes, so a gap between two arrivals is no bound; but every page
    // is let go after robots.txt arrived, so the k-th page after the first cannot arrive
    // before k gaps have passed since then: a bound that a busy machine only lengthens.
    void gapsKeepRequestsApart_data()
    {
        QTest::addColumn<QByteArray>("robots");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("Crawl-delay") << QByteArray("User-agent: *\nCrawl-delay: 1\n") << QStringList() << 1000;
        QTest::newRow("requests a second") << QByteArray("User-agent: *\nDisallow:\n")
                                           << QStringList{QStringLiteral("--requests-per-second"), QStringLiteral("2")}
                                           << 500;
    }
    void gapsKeepRequestsApart()
    {
        QFETCH(QByteArray, robots);
        QFETCH(QStringList, options);
        QFETCH(int, gapMs);
        // robots.txt, the start page, then its three links (in whatever order they go).
        ScriptedServer server({
            {answer("200 OK", "text/plain", robots), "<close>"},
            {answer("200 OK", "text/html",
                    "<html><body><a href=\"a.htm\">a</a><a href=\"b.htm\">b</a><a href=\"c.htm\">c</a></body></html>"),
             "<close>"},
            {answer("200 OK", "text/html", "<html><body>linked</body></html>"), "<close>"},
        });
        const QString start = QStringLiteral("http://%1/index.htm").arg(server.authority());
        const QString name = QStringLiteral("gaps %1").arg(gapMs);
        QCOMPARE(runTool(QStringList{QStringLiteral("add"), name, start} + options).exitCode, 0);
        QByteArray out;
        QCOMPARE(crawlWhileServing(name, &out), 0);
        const QList<QByteArray> &requests = server.requests();
        QCOMPARE(requests.size(), 5);
        QCOMPARE(pathOf(requests.at(0)), QByteArray("/robots.txt"));
        QCOMPARE(pathOf(requests.at(1)), QByteArray("/index.htm"));
        QSet<QByteArray> linked;
        for (int k = 2; k < 5; ++k)
            linked << pathOf(requests.at(k));
        QCOMPARE(linked, (QSet<QByteArray>{"/a.htm", "/b.htm", "/c.htm"}));
        // The start page and each link after it: 3 gaps at least since robots.txt came in
        // (a millisecond allowed for the two clocks' rounding).
        const QList<qint64> &at = server.requestTimes();
        for (int k = 2; k < 5; ++k) {
            const qint64 since = at.at(k) - at.at(0);
            QVERIFY2(since >= (k - 1) * qint64(gapMs) - 1,
                     qPrintable(QStringLiteral("request %1 came %2 ms after robots.txt").arg(k).arg(since)));
        }
    }

    void busyAnswerWithRetryAfterIsAskedAgain()
    {
        ScriptedServer server({
            {answer("404 Not Found", "text/plain", ""), "<close>"},
            {answer("503 Service Unavailable", "text/html", "<html>busy</html>", "Retry-After: 1\r\n"), "<close>"},
            {answer("200 OK", "text/html", "<html><body>fresh news</body></html>"), "<close>"},
        });
        const QString start = QStringLiteral("http://%1/index.htm").arg(server.authority());
        QCOMPARE(runTool({QStringLiteral("add"), QStringLiteral("busy"), start}).exitCode, 0);
        QByteArray out;
        QCOMPARE(crawlWhileServing(QStringLiteral("busy"), &out), 0);
        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(pathOf(server.requests().at(1)), QByteArray("/index.htm"));
        QCOMPARE(pathOf(server.requests().at(2)), QByteArray("/index.htm"));
        const qint64 gap = server.requestTimes().at(2) - server.requestTimes().at(1);
        QVERIFY2(gap >= 950, QByteArray::number(gap).constData());
        const QString folder = catalogue::siteFolder(QStringLiteral("busy"));
        QVERIFY(readAll(folder + "/" + server.authority() + "/index.htm").contains("fresh news"));
        QVERIFY2(readAll(folder + "/data2.dat").contains("|Yes|"), readAll(folder + "/data2.dat").constData());
        QVERIFY2(out.contains("0 failed"), out.constData());
    }
};

TB_TEST_MAIN(QCoreApplication, TestPoliteness)
#include "test_politeness.moc"
