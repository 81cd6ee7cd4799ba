// Rendered crawls of pages that would do harm or never end, served by nginx (whose access
// log is the witness): scripts that post, put, delete, beacon and send forms (in the page,
// into a frame, in a frame, from a worker) and whose same-host addresses redirect to a host
// the rules refuse; a page that takes memory without end under a small memory setting; a
// page that shows thousands of addresses the server does not know; a crawl whose browser
// engine cannot start.
#include "e2e/crawlrun.h"
#include "e2e/nginxserver.h"
#include "branding.h"
#include "catalogue/files.h"
#include "desktop/settings.h"
#include "render/renderer.h"
#include "testsupport.h"
#include "engineasan.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

// Generous: a busy machine renders slowly; none of these is a bound on speed.
constexpr int kWaitMs = 300000;

// The site's list of entries, as saved: one row a line.
QByteArray savedRows(const QString &name)
{
    return readAll(catalogue::siteFolder(name) + QStringLiteral("/data2.dat"));
}

} // namespace

class TestRenderLimits : public QObject {
    Q_OBJECT

    std::unique_ptr<NginxServer> m_other; // 127.0.0.2: refused by every site's rules
    std::unique_ptr<NginxServer> m_site;

    QString folder() const { return sourceDir() + QStringLiteral("/tests/render/hostile"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(program()));
        qputenv("TB_RENDER_WORKER", (qEnvironmentVariable("TB_BUILD_DIR") + "/tollbrook-render-probe").toLocal8Bit());
        NginxTls elsewhere;
        elsewhere.address = QStringLiteral("127.0.0.2");
        m_other = std::make_unique<NginxServer>(folder(), elsewhere);
        QVERIFY2(m_other->isRunning(), qPrintable(m_other->errorText()));
        m_site = std::make_unique<NginxServer>(
            folder(), QStringLiteral("/usr/sbin/nginx"),
            QStringLiteral("location /go/ { return 302 http://%1/elsewhere/; }").arg(m_other->hostAndPort()));
        QVERIFY2(m_site->isRunning(), qPrintable(m_site->errorText()));
    }

    // Only GET and HEAD reach the site, the browser engine asks nothing of the refused host,
    // and nothing a script would have sent is an entry of the copy.
    void scriptsOnlyRead()
    {
        const QString name = QStringLiteral("writes");
        const Run add = runTool({QStringLiteral("add"), name, m_site->baseUrl() + "index.html", QStringLiteral("--render-all")});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const Run run = runTool({QStringLiteral("crawl"), name}, kWaitMs);
        QVERIFY2(run.exitCode == 0 || run.exitCode == 3, run.out + run.err);
        QVERIFY2(run.out.contains("Rendered "), run.out.constData());

        const QByteArray log = m_site->accessLog();
        // What the scripts read was read, by the engine.
        for (const char *path : {"/data/read.json", "/data/worker-read.json", "/framed.html"})
            QVERIFY2(log.contains(QByteArray(" ") + path + " "), log.constData());
        for (const QByteArray &line : log.split('\n'))
            QVERIFY2(line.isEmpty() || line.contains("\"GET ") || line.contains("\"HEAD "), log.constData());
        QVERIFY2(!log.contains("/write/"), log.constData());
        // The engine followed none of the redirects off the rules (the crawl's own transfers
        // judge theirs).
        QVERIFY2(!m_other->accessLog().contains("QtWebEngine"), m_other->accessLog().constData());

        const QByteArray rows = savedRows(name);
        QVERIFY2(rows.contains("/data/read.json"), rows.constData());
        QVERIFY2(!rows.contains("/write/"), rows.constData());
        QVERIFY2(!run.out.contains("/write/"), run.out.constData());
    }

    // Under a small memory setting the page that takes memory without end is stopped and
    // fails alone: the crawl copies the rest and completes, and its summary says so. The
    // thousands of addresses a script showed add a few entries at most; those the server
    // does not know are dropped, not failed.
    void renderingKeepsWithinBounds()
    {
        const QString name = QStringLiteral("bounds");
        const Run add = runTool({QStringLiteral("add"), name, m_site->baseUrl() + "bounds.html", QStringLiteral("--render-all")});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection, QStringLiteral("RenderMemoryMB"),
                                 QStringLiteral("1024"));
        const Run run = runTool({QStringLiteral("crawl"), name}, kWaitMs);
        desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection, QStringLiteral("RenderMemoryMB"),
                                 QString());
        QVERIFY2(run.exitCode == 0, run.out + run.err);
        QVERIFY2(run.out.contains("1 page stopped: they used more memory than allowed (RenderMemoryMB, 1024 MB)."),
                 run.out.constData());
        QVERIFY2(run.out.contains("pages 5 fetched, 0 failed"), run.out.constData());
        static const QRegularExpression rendered(QStringLiteral("Rendered (\\d+) pages"));
        const QRegularExpressionMatch m = rendered.match(QString::fromUtf8(run.out));
        QVERIFY2(m.hasMatch() && m.captured(1).toInt() >= 4, run.out.constData()); // bounds, calm, shown, real
        const QString copy = catalogue::siteFolder(name) + "/" + m_site->hostAndPort();
        for (const char *path : {"calm.html", "memory.html", "shown/real.html"})
            QVERIFY2(QFile::exists(copy + "/" + QLatin1String(path)), path);

        const QByteArray rows = savedRows(name);
        QVERIFY2(!rows.contains("gone-"), rows.constData());
        QVERIFY2(!rows.contains("Error"), rows.constData());
        const qsizetype asked = m_site->accessLog().count("GET /shown/gone-");
        QVERIFY2(asked > 0 && asked <= 20, m_site->accessLog().constData());
    }

    // A crawl whose browser engine could not be started is not complete: it says so and
    // ends with the status of an incomplete crawl.
    void failedRenderingIsNotComplete()
    {
        const QString name = QStringLiteral("noengine");
        const Run add = runTool({QStringLiteral("add"), name, m_site->baseUrl() + "calm.html", QStringLiteral("--render")});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const QByteArray worker = qgetenv("TB_RENDER_WORKER");
        qputenv("TB_RENDER_WORKER", "/nonexistent/tollbrook-render-probe");
        const Run run = runTool({QStringLiteral("crawl"), name}, kWaitMs);
        qputenv("TB_RENDER_WORKER", worker);
        QVERIFY2(run.out.contains("Rendering ended early") && run.out.contains("The copy is not complete."),
                 run.out.constData());
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.out.contains("pages 1 fetched, 0 failed"), run.out.constData());
    }
};

int main(int argc, char **argv)
{
    testsupport::isolate();
    render::prepareApplication();
    QApplication app(argc, argv);
    TestRenderLimits test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_render_limits.moc"
