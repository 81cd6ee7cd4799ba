// `tollbrook serve` over a copy crawled from nginx on loopback, with nginx stopped: the
// address it prints, the files it answers with the types the site sent, its refusals, and
// how it ends (Ctrl+C or SIGTERM, exit status 0) or is refused (exit statuses 1 and 2).
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "rawhttp.h"

#include "catalogue/files.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <csignal>

using namespace testsupport;

namespace {

QString siteFixture()
{
    return sourceDir() + QStringLiteral("/tests/serve/site");
}

} // namespace

class TestServeE2E : public QObject {
    Q_OBJECT

    bool m_crawled = false;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(program()));
        // The site's own types: a charset on its pages, JSON under a name that says nothing.
        NginxServer server(siteFixture(), QStringLiteral("/usr/sbin/nginx"),
                           QStringLiteral("charset utf-8;\n"
                                          "        location = /data.bin { types { } default_type application/json; }"));
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("served"), server.baseUrl() + "index.htm",
                                 QStringLiteral("--ignore-robots")});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const Run crawl = runTool({QStringLiteral("crawl"), QStringLiteral("served")});
        QVERIFY2(crawl.exitCode == 3, crawl.out + crawl.err); // gone.htm failed with 404
        server.stop(); // from here on only the copy answers
        m_crawled = true;
        // A site never copied.
        const Run empty = runTool({QStringLiteral("add"), QStringLiteral("empty"), QStringLiteral("http://127.0.0.1:9/")});
        QVERIFY2(empty.exitCode == 0, empty.err.constData());
    }

    void servesTheCrawledCopy()
    {
        ServeRun serve;
        QVERIFY2(serve.start({QStringLiteral("served")}), serve.out.constData());
        QVERIFY2(serve.out.startsWith("Serving \"served\" at http://127.0.0.1:"), serve.out.constData());
        QCOMPARE(serve.startPath, QByteArray("/index.htm"));

        const HttpReply start = httpGet(serve.port, serve.startPath);
        QCOMPARE(start.status, 200);
        QVERIFY(start.body.contains("Served copy"));
        QCOMPARE(start.header("content-type"), QByteArray("text/html; charset=utf-8")); // as nginx sent it

        // The rewritten link of a query page leads to the saved file; its URL does too.
        static const QRegularExpression queryLink(QStringLiteral("href=\"(page\\.php[^\"]*id=2[^\"]*)\""));
        const QRegularExpressionMatch link = queryLink.match(QString::fromUtf8(start.body));
        QVERIFY2(link.hasMatch(), start.body.constData());
        for (const QByteArray &target : {QByteArray("/") + link.captured(1).toUtf8(), QByteArray("/page.php?id=2"),
                                         QByteArray("/page.php?id=1")}) {
            const HttpReply page = httpGet(serve.port, target);
            QVERIFY2(page.status == 200, target.constData());
            QVERIFY(page.body.contains("A page with a query"));
            QCOMPARE(page.header("content-type"), QByteArray("text/html; charset=utf-8"));
        }

        const HttpReply picture = httpGet(serve.port, "/img/a.png");
        QCOMPARE(picture.status, 200);
        QCOMPARE(picture.header("content-type"), QByteArray("image/png"));
        QCOMPARE(picture.body, readAll(siteFixture() + "/img/a.png"));
        const HttpReply gif = httpGet(serve.port, "/img/b.gif");
        QCOMPARE(gif.header("content-type"), QByteArray("image/gif"));
        const HttpReply data = httpGet(serve.port, "/data.bin");
        QCOMPARE(data.status, 200);
        QCOMPARE(data.header("content-type"), QByteArray("application/json"));
        QCOMPARE(data.body, readAll(siteFixture() + "/data.bin"));
        const HttpReply about = httpGet(serve.port, "/about/");
        QCOMPARE(about.status, 200);
        QVERIFY(about.body.contains("About this copy"));

        // What the site lacked is lacking here too, with the site's own page for it.
        const HttpReply gone = httpGet(serve.port, "/gone.htm");
        QCOMPARE(gone.status, 404);
        QVERIFY2(gone.body.contains("404 Not Found"), gone.body.constData());
        QCOMPARE(httpGet(serve.port, "/page.php?id=3").status, 404);
        // A query the copy has no file for is ignored where the path names a file, as the
        // site's server ignores it (a script may read it: a search page's "?q=").
        const HttpReply searched = httpGet(serve.port, "/index.htm?q=install");
        QCOMPARE(searched.status, 200);
        QCOMPARE(searched.body, httpGet(serve.port, "/index.htm").body);
        QCOMPARE(httpGet(serve.port, "/missing.htm").status, 404);
        const HttpReply outside = httpGet(serve.port, "/%2e%2e/data2.dat");
        QCOMPARE(outside.status, 404);

        ::kill(pid_t(serve.process.processId()), SIGTERM);
        QVERIFY(serve.process.waitForFinished(60000));
        QCOMPARE(serve.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(serve.process.exitCode(), 0);
    }

    void stopsOnCtrlCAndSigterm_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    void stopsOnCtrlCAndSigterm()
    {
        QFETCH(int, signal);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        ServeRun serve;
        QVERIFY2(serve.start({QStringLiteral("-v"), QStringLiteral("--port"), QString::number(port),
                              QStringLiteral("served")}),
                 serve.out.constData());
        QCOMPARE(serve.port, port);
        QCOMPARE(httpGet(port, serve.startPath).status, 200);
        ::kill(pid_t(serve.process.processId()), signal);
        QVERIFY(serve.process.waitForFinished(60000));
        QCOMPARE(serve.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(serve.process.exitCode(), 0);
        // -v listed the request; the port is free again.
        serve.out += serve.process.readAllStandardOutput();
        QVERIFY2(serve.out.contains("200 /index.htm"), serve.out.constData());
        QVERIFY(probe.listen(QHostAddress::LocalHost, port));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no name") << QStringList() << 2 << "Usage: tollbrook serve";
        QTest::newRow("two names") << QStringList{"served", "other"} << 2 << "Usage: tollbrook serve";
        QTest::newRow("unknown option") << QStringList{"--fast", "served"} << 2 << "Unknown option \"--fast\"";
        QTest::newRow("port not a number") << QStringList{"--port", "web", "served"} << 2 << "--port takes";
        QTest::newRow("port out of range") << QStringList{"--port", "70000", "served"} << 2 << "--port takes";
        QTest::newRow("unknown site") << QStringList{"nosuch"} << 1 << "No site named \"nosuch\"";
        QTest::newRow("no copy yet") << QStringList{"empty"} << 1 << "has no copy to serve yet";
        QTest::newRow("port taken") << QStringList{"--port", "TAKEN", "served"} << 1 << "is in use";
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QVERIFY(m_crawled);
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        args.replaceInStrings(QStringLiteral("TAKEN"), QString::number(taken.serverPort()));
        const Run r = runTool(QStringList{QStringLiteral("serve")} + args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
};

TB_TEST_MAIN(QCoreApplication, TestServeE2E)
#include "test_serve_e2e.moc"
