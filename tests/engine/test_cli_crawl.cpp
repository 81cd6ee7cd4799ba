// The crawl commands as a user types them, through the built program against nginx on
// 127.0.0.1: a site name in any letter case, a quiet crawl that still names what failed,
// and a crawl over an existing copy that says it starts over.
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "branding.h"
#include "catalogue/files.h"
#include "desktop/settings.h"
#include "testsupport.h"

namespace {
using namespace testsupport;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}
} // namespace

class TestCliCrawl : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    std::unique_ptr<NginxServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(program()));
        writeFile(m_root.filePath("index.html"),
                  "<html><body><a href=\"there.html\">there</a> <a href=\"gone.html\">gone</a></body></html>\n");
        writeFile(m_root.filePath("there.html"), "<html><body>there</body></html>\n");
        m_server = std::make_unique<NginxServer>(m_root.path());
        QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
        const Run add = runTool({"add", "Tiny", m_server->baseUrl() + "index.html"});
        QVERIFY2(add.exitCode == 0, add.err.constData());
    }

    // -q prints nothing but errors: the failed entries are errors.
    void quietCrawlNamesTheFailedEntries()
    {
        const Run r = runTool({"crawl", "-q", "tiny"}); // the name in another letter case
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.out.contains("1 entry failed") && r.out.contains("gone.html"), r.out.constData());
        QVERIFY2(!r.out.contains("Site Progress") && !r.out.contains("Copied "), r.out.constData());
    }

    // A second crawl replaces the copy: one line says so before it begins.
    void crawlOverACopySaysItStartsOver()
    {
        const Run r = runTool({"crawl", "Tiny"});
        QCOMPARE(r.exitCode, 3);
        const QList<QByteArray> lines = r.out.split('\n');
        QVERIFY2(lines.first().startsWith("The site \"Tiny\" has a copy (Complete): starting over from its start URL"),
                 r.out.constData());
        QCOMPARE(r.out.count("starting over"), 1);
    }

    // A page too large to process is saved as it came and fails: counted once, the same in
    // this run's counts, the copy's counts and the list of failures.
    void pageTooLargeCountsOnceAsFailed()
    {
        QTemporaryDir root;
        writeFile(root.filePath("index.html"), "<html><body><a href=\"big.html\">big</a></body></html>\n");
        writeFile(root.filePath("big.html"), "<html><body>" + QByteArray(1536 * 1024, 'x') + "</body></html>\n");
        NginxServer server(root.path());
        QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
        const auto setLimit = [](const QString &mb) {
            desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection, QStringLiteral("MaxPageMB"), mb);
        };
        setLimit(QStringLiteral("1"));
        auto unset = qScopeGuard([&] { setLimit(QString()); });
        QCOMPARE(runTool({"add", "Large", server.baseUrl() + "index.html"}).exitCode, 0);
        const Run r = runTool({"crawl", "Large"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.out.contains("This run: pages 1 fetched, 1 failed;"), r.out.constData());
        QVERIFY2(r.out.contains("Copied 1 page, 0 images and 0 other files in all; 1 failed."), r.out.constData());
        QVERIFY2(r.out.contains("1 entry failed") && r.out.contains("Error PageTooLarge"), r.out.constData());
        // Saved all the same, as it came.
        QCOMPARE(QFileInfo(catalogue::siteFolder("Large") + "/" + server.hostAndPort() + "/big.html").size(),
                 QFileInfo(root.filePath("big.html")).size());
    }

    // A name nobody added: the closest one is offered.
    void unknownNameSuggestsTheClosest()
    {
        const Run r = runTool({"crawl", "Tinny"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("No site named \"Tinny\" in the catalogue; did you mean \"Tiny\"?"), r.err.constData());
    }
};

TB_TEST_MAIN(QCoreApplication, TestCliCrawl)
#include "test_cli_crawl.moc"
