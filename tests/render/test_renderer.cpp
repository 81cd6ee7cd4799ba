// The renderer on a fixture page served by nginx on loopback: what the page's scripts ask
// for (fetch, XHR, a worker and its imports, module imports, pictures loaded on scrolling)
// and the links they build are all reported; what the admission refuses never reaches the
// server; a page that is never quiet, hangs, crashes or grows too big fails (or ends) alone.
#include "e2e/nginxserver.h"
#include "render/renderer.h"
#include "render/renderpool.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using render::RenderResult;
using Outcome = render::RenderResult::Outcome;
using Type = QWebEngineUrlRequestInfo::ResourceType;

namespace {

// Generous: a busy machine renders slowly; none of these is a bound on speed.
constexpr int kWaitMs = 180000;

// The crawl's rules as the fixture needs them: this server only, nothing under /private/.
render::Admission fixtureAdmission(const QString &hostAndPort)
{
    return [hostAndPort](const QUrl &url) {
        return url.authority() == hostAndPort && !url.path().startsWith(QLatin1String("/private/"));
    };
}

QString describe(const RenderResult &r)
{
    QString s = QStringLiteral("outcome %1 %2\n").arg(int(r.outcome)).arg(r.error);
    for (const render::RequestRecord &q : r.requests)
        s += QStringLiteral("  %1 %2%3\n")
                 .arg(render::resourceTypeName(q.type), q.url.toString(),
                      q.refused ? QStringLiteral(" (refused)") : QString());
    for (const QUrl &l : r.links)
        s += QStringLiteral("  link %1\n").arg(l.toString());
    for (const QUrl &a : r.addresses)
        s += QStringLiteral("  address %1\n").arg(a.toString());
    return s;
}

// Renders one page with its own renderer and waits for the result.
RenderResult renderOne(const QUrl &url, const render::Admission &admission, const render::RenderOptions &options)
{
    render::Renderer renderer(admission, options);
    QSignalSpy spy(&renderer, &render::Renderer::finished);
    renderer.render(url);
    if (!spy.wait(kWaitMs))
        return RenderResult();
    return spy.first().first().value<RenderResult>();
}

} // namespace

class TestRenderer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsRequests_data();
    void recordsRequests();
    void recordsLinks_data();
    void recordsLinks();
    void refusedRequestsNeverReachServer();
    void onlyReadingRequestsLeaveTheEngine();
    void busyPageEndsAtTimeCap();
    void killedRendererFailsItsPageOnly();
    void hungPageFailsAloneInPool();
    void renderProcessOverMemoryCapFails();
    void onlyWebPagesAreRendered_data();
    void onlyWebPagesAreRendered();

private:
    QString url(const QString &path) const { return m_server->baseUrl() + path; }

    std::unique_ptr<testsupport::NginxServer> m_server;
    render::Admission m_admission;
    RenderResult m_live; // the live page, rendered once
};

void TestRenderer::initTestCase()
{
    qRegisterMetaType<render::RenderResult>();
    // A redirect into the refused folder: the engine must not follow it to the server.
    m_server = std::make_unique<testsupport::NginxServer>(
        qEnvironmentVariable("TB_SOURCE_DIR") + QStringLiteral("/tests/render/site"), QStringLiteral("/usr/sbin/nginx"),
        QStringLiteral("location = /go/secret { return 302 /private/redirected.json; }\n"
                       "location = /go/frame { return 302 /private/frame.html; }"));
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_admission = fixtureAdmission(m_server->hostAndPort());
    m_live = renderOne(QUrl(url(QStringLiteral("index.html"))), m_admission, render::RenderOptions());
    QVERIFY2(m_live.outcome == Outcome::Quiet, qPrintable(describe(m_live)));
    QVERIFY(m_live.error.isEmpty());
}

void TestRenderer::recordsRequests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("type");
    QTest::newRow("the page") << "index.html" << int(Type::ResourceTypeMainFrame);
    QTest::newRow("fetch") << "data/info.json" << int(Type::ResourceTypeXhr);
    QTest::newRow("XMLHttpRequest") << "data/note.txt" << int(Type::ResourceTypeXhr);
    QTest::newRow("worker") << "worker/search-worker.js" << int(Type::ResourceTypeWorker);
    QTest::newRow("importScripts in the worker") << "worker/lib.js" << int(Type::ResourceTypeScript);
    QTest::newRow("fetch in the worker") << "data/index.json" << int(Type::ResourceTypeXhr);
    QTest::newRow("module script") << "mod/main.js" << int(Type::ResourceTypeScript);
    QTest::newRow("static import") << "mod/helper.js" << int(Type::ResourceTypeScript);
    QTest::newRow("picture in the markup") << "img/top.png" << int(Type::ResourceTypeImage);
    QTest::newRow("picture by IntersectionObserver") << "img/observed.png" << int(Type::ResourceTypeImage);
    QTest::newRow("picture after scrolling") << "img/scrolled.png" << int(Type::ResourceTypeImage);
    QTest::newRow("lazy picture") << "img/lazy.png" << int(Type::ResourceTypeImage);
    QTest::newRow("JSON of the links") << "data/links.json" << int(Type::ResourceTypeXhr);
    QTest::newRow("index loaded when the search box has the focus") << "data/search-index.json"
                                                                   << int(Type::ResourceTypeXhr);
}

void TestRenderer::recordsRequests()
{
    QFETCH(QString, path);
    QFETCH(int, type);
    const QUrl wanted(url(path));
    const auto it = std::find_if(m_live.requests.begin(), m_live.requests.end(),
                                 [&](const render::RequestRecord &r) { return r.url == wanted; });
    QVERIFY2(it != m_live.requests.end(), qPrintable(describe(m_live)));
    QCOMPARE(int(it->type), type);
    QVERIFY(!it->refused);
    // Asked for by the engine, so it reached the server.
    QVERIFY2(m_server->accessLog().contains(" /" + path.toUtf8() + " "), m_server->accessLog().constData());
}

void TestRenderer::recordsLinks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isAddress");
    QTest::newRow("link from JSON 1") << "pages/one.html" << false;
    QTest::newRow("link from JSON 2") << "pages/two.html" << false;
    QTest::newRow("link from JSON with a query") << "pages/three.html?x=1" << false;
    QTest::newRow("navigation by a script") << "pages/two.html?moved=1" << false;
    QTest::newRow("window opened by a script") << "pages/three.html?opened=1" << false;
    QTest::newRow("pushState") << "pushed.html" << true;
}

void TestRenderer::recordsLinks()
{
    QFETCH(QString, path);
    QFETCH(bool, isAddress);
    const QList<QUrl> &list = isAddress ? m_live.addresses : m_live.links;
    QVERIFY2(list.contains(QUrl(url(path))), qPrintable(describe(m_live)));
    // A script's navigation is reported, never followed.
    if (path.contains(QLatin1String("moved=1")) || path.contains(QLatin1String("opened=1")))
        QVERIFY2(!m_server->accessLog().contains(path.toUtf8()), m_server->accessLog().constData());
}

void TestRenderer::refusedRequestsNeverReachServer()
{
    const QList<QUrl> all = m_live.requestedUrls(true);
    const QList<QUrl> admitted = m_live.requestedUrls(false);
    for (const char *path : {"private/secret.json", "private/worker-secret.json", "private/redirected.json",
                             "private/frame.html"}) {
        QVERIFY2(all.contains(QUrl(url(QLatin1String(path)))), qPrintable(describe(m_live)));
        QVERIFY(!admitted.contains(QUrl(url(QLatin1String(path)))));
    }
    const QByteArray log = m_server->accessLog();
    // The redirects were admitted; where they lead was not, and never reached the server.
    QVERIFY2(log.contains(" /go/secret ") && log.contains(" /go/frame "), log.constData());
    QVERIFY2(!log.contains("/private/"), log.constData());
}

// A page whose scripts try to change the server in every way a page can (fetch with other
// methods, XMLHttpRequest, sendBeacon, forms posted in the page, into a frame and in a
// frame, a worker's fetch), and whose same-host addresses redirect to a host the rules
// refuse: only GET and HEAD reach the server, nothing reaches the other host, and none of
// it is reported.
void TestRenderer::onlyReadingRequestsLeaveTheEngine()
{
    const QString folder = qEnvironmentVariable("TB_SOURCE_DIR") + QStringLiteral("/tests/render/hostile");
    testsupport::NginxTls elsewhere;
    elsewhere.address = QStringLiteral("127.0.0.2");
    testsupport::NginxServer other(folder, elsewhere);
    QVERIFY2(other.isRunning(), qPrintable(other.errorText()));
    testsupport::NginxServer site(folder, QStringLiteral("/usr/sbin/nginx"),
                                  QStringLiteral("location /go/ { return 302 http://%1/elsewhere/; }").arg(other.hostAndPort()));
    QVERIFY2(site.isRunning(), qPrintable(site.errorText()));
    const QString base = site.baseUrl();
    const RenderResult r = renderOne(QUrl(base + QStringLiteral("index.html")), fixtureAdmission(site.hostAndPort()),
                                     render::RenderOptions());
    QVERIFY2(!r.failed(), qPrintable(describe(r)));

    // What a reader's browser reads was read: the page's, its frame's and its worker's.
    const QByteArray log = site.accessLog();
    for (const char *path : {"/data/read.json", "/framed.html", "/worker.js", "/data/worker-read.json", "/go/fetched"})
        QVERIFY2(log.contains(QByteArray(" ") + path + " "), log.constData());
    for (const QByteArray &line : log.split('\n'))
        QVERIFY2(line.isEmpty() || line.contains("\"GET ") || line.contains("\"HEAD "), log.constData());
    QVERIFY2(!log.contains("/write/"), log.constData());
    QVERIFY2(other.accessLog().isEmpty(), other.accessLog().constData());

    for (const QUrl &u : r.requestedUrls(true) + r.links + r.addresses)
        QVERIFY2(!u.path().startsWith(QLatin1String("/write/")), qPrintable(describe(r)));
    QVERIFY2(r.links.contains(QUrl(base + QStringLiteral("calm.html"))), qPrintable(describe(r)));
}

void TestRenderer::busyPageEndsAtTimeCap()
{
    render::RenderOptions options;
    options.timeCapMs = 10000;
    const RenderResult r = renderOne(QUrl(url(QStringLiteral("busy.html"))), m_admission, options);
    QVERIFY2(r.outcome == Outcome::TimeCap, qPrintable(describe(r)));
    QVERIFY(!r.failed());
    // What it found before the cap is kept.
    QVERIFY2(r.links.contains(QUrl(url(QStringLiteral("pages/one.html")))), qPrintable(describe(r)));
    QVERIFY2(r.requestedUrls().contains(QUrl(url(QStringLiteral("data/tick.json?n=0"))))
                 && r.requestedUrls().contains(QUrl(url(QStringLiteral("data/tick.json?n=1")))),
             qPrintable(describe(r)));
}

void TestRenderer::killedRendererFailsItsPageOnly()
{
    // A server of its own, whose log shows this page's requests only.
    testsupport::NginxServer server(qEnvironmentVariable("TB_SOURCE_DIR") + QStringLiteral("/tests/render/site"));
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    const auto url = [&](const QString &path) { return server.baseUrl() + path; };
    render::RenderOptions options;
    options.timeCapMs = kWaitMs; // the page is never quiet: it runs until its process ends
    render::Renderer renderer(fixtureAdmission(server.hostAndPort()), options);
    QSignalSpy spy(&renderer, &render::Renderer::finished);
    renderer.render(QUrl(url(QStringLiteral("busy.html"))));
    QTRY_VERIFY_WITH_TIMEOUT(renderer.renderProcessId() > 0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.accessLog().contains("/data/tick.json?n=1 "), kWaitMs);
    QCOMPARE(::kill(pid_t(renderer.renderProcessId()), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    const RenderResult crashed = spy.takeFirst().first().value<RenderResult>();
    QVERIFY2(crashed.outcome == Outcome::Crashed, qPrintable(describe(crashed)));
    QVERIFY(crashed.failed());
    QVERIFY(!crashed.error.isEmpty());
    // What it asked for before it ended is kept.
    QVERIFY2(crashed.requestedUrls().contains(QUrl(url(QStringLiteral("data/tick.json?n=0")))),
             qPrintable(describe(crashed)));

    // The same renderer goes on with the next page.
    renderer.render(QUrl(url(QStringLiteral("pages/one.html"))));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, kWaitMs);
    const RenderResult next = spy.takeFirst().first().value<RenderResult>();
    QVERIFY2(next.outcome == Outcome::Quiet, qPrintable(describe(next)));
    QVERIFY2(next.links.contains(QUrl(url(QStringLiteral("index.html")))), qPrintable(describe(next)));
}

void TestRenderer::hungPageFailsAloneInPool()
{
    render::RenderOptions options;
    // Long enough for the hanging page to have started on a slow machine: before, it would
    // still answer (with nothing) and merely end at the cap.
    options.timeCapMs = 20000;
    options.answerGraceMs = 3000;
    options.renderers = 2;
    render::RenderPool pool(m_admission, options);
    QSignalSpy spy(&pool, &render::RenderPool::rendered);
    QSignalSpy idle(&pool, &render::RenderPool::idle);
    const QStringList pages = {"hang.html", "pages/one.html", "pages/two.html", "pages/three.html",
                               "pushed.html"};
    for (const QString &p : pages)
        pool.render(QUrl(url(p)));
    QCOMPARE(pool.waiting(), int(pages.size()) - 2);
    QCOMPARE(pool.running(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), int(pages.size()), kWaitMs);
    QCOMPARE(idle.count(), 1);
    QVERIFY(pool.isIdle());
    for (const QList<QVariant> &args : spy) {
        const RenderResult r = args.first().value<RenderResult>();
        if (r.pageUrl == QUrl(url(QStringLiteral("hang.html")))) {
            QVERIFY2(r.outcome == Outcome::Hung, qPrintable(describe(r)));
            QVERIFY(!r.error.isEmpty());
        } else {
            QVERIFY2(r.outcome == Outcome::Quiet, qPrintable(r.pageUrl.toString() + describe(r)));
        }
    }
}

void TestRenderer::renderProcessOverMemoryCapFails()
{
    render::RenderOptions options;
    options.memoryCapBytes = 1; // any renderer holds more
    options.timeCapMs = kWaitMs;
    const RenderResult r = renderOne(QUrl(url(QStringLiteral("busy.html"))), m_admission, options);
    QVERIFY2(r.outcome == Outcome::TooMuchMemory, qPrintable(describe(r)));
    QVERIFY(r.peakMemory > 0);
}

void TestRenderer::onlyWebPagesAreRendered_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("file") << "file:///etc/hostname";
    QTest::newRow("browser's crash page") << "chrome://crash";
    QTest::newRow("off the site") << "http://127.0.0.2:9/";
}

void TestRenderer::onlyWebPagesAreRendered()
{
    QFETCH(QString, page);
    const RenderResult r = renderOne(QUrl(page), m_admission, render::RenderOptions());
    QVERIFY2(r.outcome == Outcome::LoadFailed, qPrintable(describe(r)));
    QVERIFY(!r.error.isEmpty());
}

#include "engineasan.h"

int main(int argc, char **argv)
{
    render::prepareApplication();
    QApplication app(argc, argv);
    TestRenderer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_renderer.moc"
