// Whole crawls of the fixture site served by nginx on 127.0.0.1, through the command line
// the way a user scripts it: add the site, crawl it, check the copy; and a crawl stopped by
// a signal and resumed, which must end with the same copy.
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "catalogue/files.h"
#include "crawl/engine/copycheck.h"
#include "crawl/resume.h"
#include "testsupport.h"

#include <QRegularExpression>

#include <csignal>

namespace {

using namespace testsupport;

QStringList expectedFiles(const QString &hostFolder)
{
    QFile f(sourceDir() + QStringLiteral("/tests/e2e/expected_files.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        out << QString(line).replace(QStringLiteral("{host}"), hostFolder);
    }
    out.sort();
    return out;
}


} // namespace

class TestCrawlE2E : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::NginxServer> server;

    QString siteFolder(const QString &name) { return catalogue::siteFolder(name); }

    void addSite(const QString &name, testsupport::NginxServer &from)
    {
        const Run add = runTool({QStringLiteral("add"), name, from.baseUrl() + "index.htm"});
        QVERIFY2(add.exitCode == 0, add.err.constData());
    }

private Q_SLOTS:
    void initTestCase()
    {
        server = std::make_unique<testsupport::NginxServer>(sourceDir() +
                                                             QStringLiteral("/tests/e2e/site"));
        QVERIFY2(server->isRunning(), qPrintable(server->errorText()));
        QVERIFY(QFile::exists(program()));
    }

    void wholeCrawlGivesACompleteBrowsableCopy()
    {
        addSite(QStringLiteral("fixture"), *server);
        const Run crawl = runTool({QStringLiteral("crawl"), QStringLiteral("fixture")});
        // The fixture links a missing page: complete, with failed entries named.
        QVERIFY2(crawl.exitCode == 3, crawl.err.constData());
        QVERIFY(crawl.out.contains("Site Progress: Complete"));
        QVERIFY2(crawl.out.contains("Error 404  " + server->hostAndPort().toUtf8() + "/gone.htm"),
                 crawl.out.constData());
        QVERIFY(QRegularExpression(QStringLiteral("pages [1-9][0-9]* fetched"))
                    .match(QString::fromUtf8(crawl.out))
                    .hasMatch());

        const QString folder = siteFolder(QStringLiteral("fixture"));
        const QMap<QString, QByteArray> files = savedFiles(folder);
        // Each host has its folder, named with its port.
        const QStringList expected = expectedFiles(server->hostAndPort());
        QVERIFY(!expected.isEmpty());
        QCOMPARE(files.keys(), expected);

        // The catalogue says Complete, and the queues were saved.
        QVERIFY(readAll(catalogue::appDataFolder() + "/sites.dat")
                    .contains("fixture|3|" + server->baseUrl().toUtf8() + "index.htm"));
        QVERIFY(catalogue::fileExists(folder + "/data2.dat"));

        // Offline links all lead to saved files; the one to the missing page leads to its
        // saved error page, which the check names. That page is the site's own broken link,
        // not a fault of the copy: the check says so and succeeds.
        const CopyCheck check = checkCopy(QStringLiteral("fixture"));
        QVERIFY2(check.exitCode == 0, check.out.constData());
        QVERIFY2(check.missing == 0 && check.online == 0 && check.errorPages == 1, check.out.constData());
        const QString host = server->hostAndPort();
        QVERIFY2(check.out.split('\n').contains(
                     QStringLiteral("1 error page, named by 1 link: %1/gone.htm (Error 404; e.g. from %1/index.htm)")
                         .arg(host)
                         .toUtf8()),
                 check.out.constData());
        QVERIFY2(check.out.endsWith("\nThe copy is whole but for links to the site's own error pages (pages its server "
                                    "answered with an error).\n"),
                 check.out.constData());

        // Off-site links still point to where they pointed.
        QVERIFY(readAll(folder + "/" + server->hostAndPort() + "/index.htm")
                    .contains("http://offsite.example/"));
    }

    void constructsAreCopiedFaithfully()
    {
        // A page with every kind of reference a browser loads or follows: each one in the
        // copy must lead to the same content as online, pages keep their bytes apart from
        // the references, and everything else is saved byte for byte.
        const QString root = sourceDir() + QStringLiteral("/tests/e2e/constructs");
        testsupport::NginxServer site(root);
        QVERIFY2(site.isRunning(), qPrintable(site.errorText()));
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("constructs"),
                                 site.baseUrl() + "index.html"});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const Run crawl = runTool({QStringLiteral("crawl"), QStringLiteral("constructs")});
        QVERIFY2(crawl.exitCode == 0, crawl.err.constData());

        const QString folder = siteFolder(QStringLiteral("constructs"));
        const QByteArray report = fidelity(root, site.baseUrl(), folder);
        const QByteArray summary = report.left(report.indexOf('\n'));
        QVERIFY2(summary.contains(" score=1.000000"), report.constData());
        QVERIFY2(summary.contains(" altered=0 "), report.constData());
        QVERIFY2(report.contains(" pages_text_altered=0 "), report.constData());
        // Nothing failed, so the copy is whole.
        const CopyCheck check = checkCopy(QStringLiteral("constructs"));
        QVERIFY2(check.exitCode == 0 && check.missing == 0 && check.online == 0 && check.errorPages == 0,
                 check.out.constData());

        // Nothing of what is not a link was taken for one, nor asked for.
        for (const char *junk : {"/None", "evil.css", "commented.html", "nowhere.html",
                                 "missing.png", "textarea.png", "in-textarea.html",
                                 "not-a-url.png", "commented.png", "not-fetched.js"})
            QVERIFY2(!site.accessLog().contains(junk), junk);
        // A binary behind a page-like URL is saved as it came.
        const QMap<QString, QByteArray> files = savedFiles(folder);
        QByteArray latest;
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it.key().contains(QLatin1String("download/latest")))
                latest = it.value();
        QCOMPARE(latest, readAll(root + QStringLiteral("/download/latest")));
    }

    void queryPagesGetFilesOfTheirOwn()
    {
        // A server that answers distinct pages for distinct query strings (the file
        // "NAME?QUERY" for NAME?QUERY): every one must be its own file in the copy, and every
        // link lead to the right one.
        const QString root = sourceDir() + QStringLiteral("/tests/e2e/querysite");
        testsupport::NginxServer site(
            root, QStringLiteral("/usr/sbin/nginx"),
            QStringLiteral(R"(location ~ ^ { try_files "$uri?$args" $uri $uri/ =404; )"
                           R"(types { text/css css; image/png png; } default_type text/html; })"));
        QVERIFY2(site.isRunning(), qPrintable(site.errorText()));
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("queries"),
                                 site.baseUrl() + "index.html"});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const Run crawl = runTool({QStringLiteral("crawl"), QStringLiteral("queries")});
        QVERIFY2(crawl.exitCode == 0, crawl.err.constData());

        const QByteArray report = fidelity(root, site.baseUrl(), siteFolder(QStringLiteral("queries")),
                                           {QStringLiteral("--query-files")});
        const QByteArray summary = report.left(report.indexOf('\n'));
        QVERIFY2(summary.contains(" score=1.000000"), report.constData());
        QVERIFY2(summary.contains(" collisions=0 "), report.constData());
        QVERIFY2(summary.contains(" src404=0 "), report.constData());
    }

    void crawlingAgainReplacesTheEarlierCopy()
    {
        // A second Start over the copy the first test left: every file is fetched into a
        // folder that already holds it and must come out as it was, not added to.
        const QString folder = siteFolder(QStringLiteral("fixture"));
        const QMap<QString, QByteArray> before = savedFiles(folder);
        QVERIFY(!before.isEmpty());
        const Run again = runTool({QStringLiteral("crawl"), QStringLiteral("fixture")});
        QVERIFY2(again.exitCode == 3, again.err.constData());
        QVERIFY(again.out.contains("Site Progress: Complete"));
        const QMap<QString, QByteArray> after = savedFiles(folder);
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    void stoppedCrawlResumesToTheSameCopy()
    {
        // A slow server, so the stop lands in the middle of the crawl: the fixture's files
        // hold 1 KB or less, which a 1 KB/s limit would send at once.
        testsupport::NginxServer slow(sourceDir() + QStringLiteral("/tests/e2e/site"),
                                      QStringLiteral("/usr/sbin/nginx"),
                                      QStringLiteral("limit_rate 512;"));
        QVERIFY2(slow.isRunning(), qPrintable(slow.errorText()));
        addSite(QStringLiteral("resumed"), slow);
        QProcess p;
        p.setProgram(program());
        p.setArguments({QStringLiteral("crawl"), QStringLiteral("resumed")});
        p.start();
        QVERIFY(p.waitForStarted(10000));
        // Stop once the start page is in (the first progress line) and the rest is still
        // being fetched.
        QByteArray before;
        QTRY_VERIFY_WITH_TIMEOUT((before += p.readAllStandardOutput()).contains("Site Progress"),
                                 30000);
        QVERIFY2(!before.contains("Complete"), before.constData());
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        const QByteArray stopped = before + p.readAllStandardOutput();
        QVERIFY2(stopped.contains("Stopped"), stopped.constData());
        QVERIFY2(stopped.contains("tollbrook resume resumed"), stopped.constData()); // the hint names the site
        QVERIFY(readAll(catalogue::appDataFolder() + "/sites.dat").contains("resumed|2|"));

        const Run resume = runTool({QStringLiteral("resume"), QStringLiteral("resumed")});
        QVERIFY2(resume.exitCode == 3, resume.err.constData());
        QVERIFY(readAll(catalogue::appDataFolder() + "/sites.dat").contains("resumed|3|"));

        // The two copies came from servers on different ports; links left pointing online
        // (scripts) name their server.
        // Their host folders differ by the port too.
        const auto underOrigin = [](const QMap<QString, QByteArray> &files, const QString &host) {
            QMap<QString, QByteArray> out;
            for (auto it = files.begin(); it != files.end(); ++it)
                out.insert(QString(it.key()).replace(host + "/", QStringLiteral("ORIGIN/")), it.value());
            return out;
        };
        const QMap<QString, QByteArray> a =
            underOrigin(savedFiles(siteFolder(QStringLiteral("fixture"))), server->hostAndPort());
        const QMap<QString, QByteArray> b =
            underOrigin(savedFiles(siteFolder(QStringLiteral("resumed"))), slow.hostAndPort());
        QVERIFY(a.contains(QStringLiteral("ORIGIN/index.htm")));
        QCOMPARE(b.keys(), a.keys());
        for (auto it = a.begin(); it != a.end(); ++it) {
            QByteArray x = it.value(), y = b.value(it.key());
            x.replace(server->hostAndPort().toUtf8(), "ORIGIN");
            y.replace(slow.hostAndPort().toUtf8(), "ORIGIN");
            QVERIFY2(x == y, qPrintable(it.key()));
        }
    }

    void checkReportsWhatADamagedCopyLacks()
    {
        // A copy with one saved file deleted and one link edited back to the server: both
        // are named, with counts, and the copy is not whole. (The start page index.htm?damaged
        // and index.htm both link the fixture's missing page, whose 404 page is saved.)
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("damaged"),
                                 server->baseUrl() + "index.htm?damaged"}); // one site per URL
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const Run crawl = runTool({QStringLiteral("crawl"), QStringLiteral("damaged")});
        QVERIFY2(crawl.exitCode == 3, crawl.err.constData());
        QVERIFY2(crawl.out.contains("Check of the copy: ") && crawl.out.contains(" 0 lead nowhere, 0 point online, 2 lead to error pages"),
                 crawl.out.constData());
        const QString host = server->hostAndPort();
        const QString folder = siteFolder(QStringLiteral("damaged"));
        // The picture only "Read Me" shows, and that page's link home.
        QString picture, readMe;
        for (const QString &file : savedFiles(folder).keys()) {
            if (file.contains(QLatin1String("Diagram")))
                picture = file;
            if (file.contains(QLatin1String("Read")))
                readMe = file;
        }
        QVERIFY(!picture.isEmpty() && !readMe.isEmpty());
        // A folder where the picture was is no file either.
        QVERIFY(QFile::remove(folder + "/" + picture));
        QVERIFY(QDir().mkdir(folder + "/" + picture));
        // A saved file that became a link to where it was moved still opens: not missing.
        QString linked;
        for (const QString &file : savedFiles(folder).keys())
            if (file != picture && (file.endsWith(QLatin1String(".png")) || file.endsWith(QLatin1String(".css"))))
                linked = file;
        QVERIFY(!linked.isEmpty());
        QVERIFY(QFile::rename(folder + "/" + linked, folder + "/moved.bin"));
        QVERIFY(QFile::link(folder + "/moved.bin", folder + "/" + linked));
        QFile page(folder + "/" + readMe);
        QVERIFY(page.open(QIODevice::ReadWrite));
        QByteArray text = page.readAll();
        QVERIFY2(text.contains("href=\"../index.htm\""), text.constData());
        // Online again: the start page, which the crawl holds.
        text.replace("href=\"../index.htm\"", "href=\"http://" + host.toUtf8() + "/index.htm?damaged\"");
        QVERIFY(page.resize(0) && page.write(text) == text.size());
        page.close();

        const CopyCheck check = checkCopy(QStringLiteral("damaged"));
        QVERIFY2(check.exitCode == 1, check.out.constData());
        QVERIFY2(check.missing == 1 && check.online == 1 && check.errorPages == 2, check.out.constData());
        const QString out = QString::fromUtf8(check.out);
        // Each fault once, under what it names: the two start pages' links to the missing
        // page are one error page; faults besides it fail the check.
        const QStringList lines = out.split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("1 address left online, named by 1 link: http://%2/index.htm?damaged (e.g. from %1)")
                                    .arg(readMe, host)),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("\n1 error page, named by 2 links: %1/gone.htm (Error 404; e.g. from %1/index")
                                  .arg(host)),
                 qPrintable(out));
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("(^|\\n)1 missing file, named by 1 link: \\S*Diagram.* \\(e\\.g\\. from %1\\)\\n")
                                                     .arg(QRegularExpression::escape(readMe)))),
                 qPrintable(out));
        QVERIFY2(out.endsWith("\nThe copy is not whole.\n"), qPrintable(out));

        // The window's check after a crawl takes the crawl's queues instead of data2.dat: the
        // same rows give the same report, problem for problem.
        const QString startUrl = server->baseUrl() + "index.htm?damaged";
        const engine::CopyReport fromFile = engine::checkCopy(QStringLiteral("damaged"), startUrl);
        QVERIFY2(fromFile.read, qPrintable(fromFile.error));
        QCOMPARE(fromFile.missing + fromFile.online + fromFile.errorPages, 4);
        crawl::CrawlLists lists;
        crawl::Queues queues{&lists.list(0), &lists.list(1), &lists.list(2)};
        QStringList loadProblems;
        QVERIFY(crawl::loadResumeData(folder + "/data2.dat", queues, &loadProblems));
        const engine::QueueRows rows = engine::queueRowsOf(queues);
        const engine::CopyReport fromRows = engine::checkCopy(QStringLiteral("damaged"), startUrl, {}, nullptr, &rows);
        QVERIFY2(fromRows.read, qPrintable(fromRows.error));
        QCOMPARE(fromRows.countsLine(), fromFile.countsLine());
        QCOMPARE(fromRows.problemLines(), fromFile.problemLines());

        // Wrong usage and unknown sites, as the other commands say them.
        QCOMPARE(runTool({QStringLiteral("check")}).exitCode, 2);
        QCOMPARE(runTool({QStringLiteral("check"), QStringLiteral("--bogus"), QStringLiteral("damaged")}).exitCode, 2);
        QCOMPARE(runTool({QStringLiteral("check"), QStringLiteral("no such site")}).exitCode, 1);
    }

    void unknownSiteIsRefused()
    {
        const Run crawl = runTool({QStringLiteral("crawl"), QStringLiteral("no such site")});
        QVERIFY(crawl.exitCode != 0);
        QVERIFY(crawl.err.contains("no such site"));
    }

    // The same crawl told to say less or more: -q prints nothing, -v every entry with its
    // size or its error; piped, the progress is plain lines with the counts; the summary
    // says where the copy is.
    void outputModes_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("has");
        QTest::addColumn<QStringList>("hasNot");
        const QString host = server->hostAndPort();
        QTest::newRow("normal") << QString() << QStringList{"Site Progress: Complete", "Copied ", "The copy is in "}
                                << QStringList{"\r", host + "/about\n"};
        // Quiet: nothing but errors, and the failed entries are errors.
        // The failed entry names the page that linked it.
        QTest::newRow("quiet") << "-q"
                               << QStringList{"1 entry failed",
                                              "Error 404  " + host + "/gone.htm  (linked from " + host + "/index.htm)\n"}
                               << QStringList{"Site Progress", "Copied "};
        QTest::newRow("verbose") << "--verbose"
                                 << QStringList{"Error 404     " + host + "/gone.htm", "  " + host + "/about\n", "Site Progress: Complete"}
                                 << QStringList{"\r"};
    }
    void outputModes()
    {
        QFETCH(QString, option);
        QFETCH(QStringList, has);
        QFETCH(QStringList, hasNot);
        // The fixture site of the first test (added here when it runs alone); crawl starts afresh.
        const QString name = QStringLiteral("fixture");
        runTool({QStringLiteral("add"), name, server->baseUrl() + "index.htm"});
        QStringList args{QStringLiteral("crawl")};
        if (!option.isEmpty())
            args << option;
        const Run crawl = runTool(args << name);
        QCOMPARE(crawl.exitCode, 3); // the fixture's missing page
        const QString out = QString::fromUtf8(crawl.out);
        for (const QString &h : has)
            QVERIFY2(out.contains(h), qPrintable(h + " not in:\n" + out));
        for (const QString &h : hasNot)
            QVERIFY2(!out.contains(h), qPrintable(h + " in:\n" + out));
        if (option == QLatin1String("-q")) // the count, where they are listed, the one entry
            QCOMPARE(out.count(QLatin1Char('\n')), 3);
    }
};

TB_TEST_MAIN(QCoreApplication, TestCrawlE2E)
#include "test_crawl_e2e.moc"
