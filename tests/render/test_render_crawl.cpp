// A crawl of a site whose pages build themselves with scripts, with "Run page scripts while
// copying" on and off. On, the crawl's render worker runs each page and what the scripts ask
// for is copied: data by fetch() and XMLHttpRequest, a worker and what it imports, a module's
// static import, a picture an IntersectionObserver shows, a picture loaded only on
// scrolling, the address pushState gave, links built from JSON. The site's rules hold in the
// worker, and so does its robots.txt: what they refuse never reaches the server. HTML a
// script fetches is a page: its own links are followed. Off, no render process starts at all.
// Then the rendered copy, served by `tollbrook serve` with the site's server stopped, is
// run in the browser engine and in Debian's chromium: nothing it asks the copy for fails.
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
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>
#include <memory>

using namespace testsupport;

namespace {

// Generous: a busy machine renders slowly; none of these is a bound on speed.
constexpr int kWaitMs = 300000;

// What only the pages' scripts name: none of it is in the pages' own text.
const char *const kFoundByScripts[] = {
    "data/info.json",          // fetch()
    "data/note.txt",           // XMLHttpRequest
    "worker/search-worker.js", // new Worker
    "worker/lib.js",           // importScripts in the worker
    "data/index.json",         // fetch() in the worker
    "mod/helper.js",           // a module's static import
    "img/scrolled.png",        // loaded only once the reader scrolled
    "pushed.html",             // history.pushState
    "data/links.json",         // the data the links are built from
    "data/search-index.json",  // fetch() once the search box has the focus
    "pages/one.html",          // links built from JSON
    "pages/two.html",
    "frag/part.html",          // HTML fetched by a script: a page...
    "data/tick.json",          // ...whose own link is followed
};
// Named in the page's own text too (a data-src), but shown only by an IntersectionObserver.
const char kObserved[] = "img/observed.png";

int markerLines(const QString &path)
{
    return int(readAll(path).count('\n'));
}

// What the served copy's scripts ask for: the module's import, the worker's library and
// data, the data fetched and read, the pictures shown on view and on scrolling.
const char *const kServedToScripts[] = {"/data/info.json", "/data/note.txt", "/worker/lib.js", "/data/search-index.json",
                                        "/data/index.json", "/mod/helper.js", "/img/observed.png",
                                        "/img/scrolled.png"};

// `tollbrook serve -v live` in the background.
struct ServedCopy : ServeRun {
    bool start() { return ServeRun::start({QStringLiteral("-v"), QStringLiteral("live")}); }
    QUrl url(const QString &relative) const { return QUrl(ServeRun::url(QStringLiteral("/") + relative)); }
    // SIGTERM ends it as Ctrl+C does; what it printed until then is kept.
    bool stop()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(60000);
        out += process.readAllStandardOutput();
        return ended && process.exitCode() == 0;
    }
    // The answers' lines: "STATUS PATH".
    QList<QPair<int, QString>> answerLines() const
    {
        QList<QPair<int, QString>> lines;
        static const QRegularExpression answer(QStringLiteral("^(\\d{3}) (\\S+)"));
        for (const QByteArray &line : out.split('\n')) {
            const QRegularExpressionMatch a = answer.match(QString::fromUtf8(line));
            if (a.hasMatch())
                lines.append({a.captured(1).toInt(), a.captured(2)});
        }
        return lines;
    }
    int answers() const { return int(answerLines().size()); }
    // None failed but those the site's rules kept out of the copy (its private folder, and
    // the addresses that lead there) and the icon a browser asks every server for by
    // itself, which the site lacks.
    bool allAnswered() const
    {
        for (const auto &[status, target] : answerLines()) {
            const bool keptOut = target.startsWith(QLatin1String("/private/"))
                || target.startsWith(QLatin1String("/go/")) || target == QLatin1String("/favicon.ico");
            if (status >= 400 && !keptOut)
                return false;
        }
        return true;
    }
};

} // namespace

class TestRenderCrawl : public QObject {
    Q_OBJECT

    QTemporaryDir m_tools;
    QString m_marker;
    std::unique_ptr<NginxServer> m_site;
    bool m_rendered = false;

private Q_SLOTS:
    void initTestCase()
    {
        const QString probe = qEnvironmentVariable("TB_BUILD_DIR") + QStringLiteral("/tollbrook-render-probe");
        QVERIFY(QFile::exists(program()));
        QVERIFY(QFile::exists(probe));
        // The crawl starts its worker through this script, which notes every start.
        m_marker = m_tools.filePath(QStringLiteral("starts.txt"));
        const QString script = m_tools.filePath(QStringLiteral("worker.sh"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho \"started $*\" >> '%1'\nexec '%2' \"$@\"\n").arg(m_marker, probe).toUtf8());
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("TB_RENDER_WORKER", script.toLocal8Bit());
        // The site's robots.txt refuses one of the private files a script asks for.
        const QString robots = m_tools.filePath(QStringLiteral("robots.txt"));
        QFile r(robots);
        QVERIFY(r.open(QIODevice::WriteOnly));
        r.write("User-agent: *\nDisallow: /private/secret.json\n");
        r.close();
        // A start page that links the scripted page and fetches a piece of HTML (kept out of
        // its document), which links what nothing else names (but the busy page, which
        // nothing links): only the piece read as a page leads there.
        const auto writeFile = [this](const char *name, const QByteArray &text) {
            QFile f(m_tools.filePath(QLatin1String(name)));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        QVERIFY(writeFile("start.html",
                          "<!DOCTYPE html><title>Start</title><a href=\"index.html\">Live page</a>\n"
                          "<script>fetch('frag/part.html').then(function (r) {\n"
                          "  return r.text(); }).then(function (t) { window.partLength = t.length; });\n"
                          "</script>\n"));
        QVERIFY(writeFile("part.html", "<p>A part. <a href=\"../data/tick.json\">Ticks</a></p>\n"));
        m_site = std::make_unique<NginxServer>(
            sourceDir() + QStringLiteral("/tests/render/site"), QStringLiteral("/usr/sbin/nginx"),
            QStringLiteral("location = /go/secret { return 302 /private/redirected.json; }\n"
                           "location = /go/frame { return 302 /private/frame.html; }\n"
                           "location = /robots.txt { alias %1; }\n"
                           "location = /start.html { alias %2; }\n"
                           "location = /frag/part.html { alias %3; }")
                .arg(robots, m_tools.filePath(QStringLiteral("start.html")),
                     m_tools.filePath(QStringLiteral("part.html"))));
        QVERIFY2(m_site->isRunning(), qPrintable(m_site->errorText()));
    }

    // Without the setting the crawl is as it always was: no render process, and none of
    // what only the scripts name is copied.
    void plainCrawlStartsNoRenderer()
    {
        // The server's root (its index.html): one URL is one site in the catalogue.
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("plain"), m_site->baseUrl()});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        QVERIFY(!readAll(catalogue::siteFolder(QStringLiteral("plain")) + "/data.dat").contains("render"));
        const Run run = runTool({QStringLiteral("crawl"), QStringLiteral("plain")}, kWaitMs);
        QVERIFY2(run.exitCode == 0, run.out + run.err);
        QCOMPARE(markerLines(m_marker), 0);
        QVERIFY2(!run.out.contains("Rendered"), run.out.constData());
        const QString folder = catalogue::siteFolder(QStringLiteral("plain")) + "/" + m_site->hostAndPort();
        QVERIFY2(QFile::exists(folder + "/app.js"), qPrintable(folder));
        for (const char *path : kFoundByScripts)
            QVERIFY2(!QFile::exists(folder + "/" + QLatin1String(path)), path);
    }

    void renderedCrawlCopiesWhatScriptsLoad()
    {
        // The site's rules keep the worker's private file out, its robots.txt the page's;
        // the worker refuses both as the crawl does.
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("live"), m_site->baseUrl() + "start.html",
                                 QStringLiteral("--render-all"), QStringLiteral("--ignore-url"),
                                 QStringLiteral("worker-secret")});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const QByteArray settings = readAll(catalogue::siteFolder(QStringLiteral("live")) + "/data.dat");
        QVERIFY2(settings.contains("render=1") && settings.contains("render-all=1"), settings.constData());
        const Run run = runTool({QStringLiteral("crawl"), QStringLiteral("live")}, kWaitMs);
        QVERIFY2(run.exitCode == 0, run.out + run.err);
        QCOMPARE(markerLines(m_marker), 1); // one worker for the whole crawl
        QVERIFY2(readAll(m_marker).contains("--renderers 2 "), readAll(m_marker).constData()); // when unset

        const QString folder = catalogue::siteFolder(QStringLiteral("live")) + "/" + m_site->hostAndPort();
        for (const char *path : kFoundByScripts)
            QVERIFY2(QFile::exists(folder + "/" + QLatin1String(path)), qPrintable(QLatin1String(path) + "\n" + run.out));
        QVERIFY(QFile::exists(folder + "/" + QLatin1String(kObserved)));
        // The saved page is the server's, its references rewritten: the scripts' work is
        // not in it.
        const QByteArray index = readAll(folder + "/index.html");
        QVERIFY(index.contains("<ul id=\"generated\"></ul>"));
        QVERIFY(!index.contains("pages/one.html"));

        // Every page was rendered (render-all), and the summary says what that found.
        static const QRegularExpression summary(
            QStringLiteral("Rendered (\\d+) pages?; their scripts loaded (\\d+) more files?\\."));
        const QRegularExpressionMatch m = summary.match(QString::fromUtf8(run.out));
        QVERIFY2(m.hasMatch(), run.out.constData());
        QVERIFY2(m.captured(1).toInt() >= 7, run.out.constData()); // start, part, index, pushed, one, two, three
        QVERIFY2(m.captured(2).toInt() >= int(std::size(kFoundByScripts)), run.out.constData());
        // The page the worker cannot load (the frame redirected into the private folder)
        // fails alone.
        QVERIFY2(!run.out.contains("Rendering ended early"), run.out.constData());

        // What the rules and robots.txt refuse stayed in the worker: only the scripts ask
        // for these.
        const QByteArray log = m_site->accessLog();
        QVERIFY2(!log.contains("/private/secret.json") && !log.contains("/private/worker-secret.json"),
                 log.constData());
        m_rendered = true;
    }

    // A crawl stopped while its pages wait for the browser engine keeps them: Resume runs
    // them, and what their scripts load is copied as in a crawl never stopped.
    void stoppedWhileRenderingResumesTheRendering()
    {
        const QString name = QStringLiteral("paused");
        const Run add = runTool({QStringLiteral("add"), name, m_site->baseUrl() + "index.html",
                                 QStringLiteral("--render-all")});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        // A worker that never answers: every page fetched, the crawl waits for the engine.
        const QString silent = m_tools.filePath(QStringLiteral("silent.sh"));
        QFile f(silent);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec sleep 600\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray worker = qgetenv("TB_RENDER_WORKER");
        qputenv("TB_RENDER_WORKER", silent.toLocal8Bit());
        QProcess p;
        p.start(program(), {QStringLiteral("crawl"), name});
        qputenv("TB_RENDER_WORKER", worker);
        QVERIFY(p.waitForStarted(10000));
        QByteArray before;
        QTRY_VERIFY_WITH_TIMEOUT((before += p.readAllStandardOutput()).contains("running page scripts"), kWaitMs);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(kWaitMs));
        const QString folder = catalogue::siteFolder(name);
        const QByteArray left = readAll(folder + "/render.dat");
        QVERIFY2(left.contains("/index.html\n"), left.constData());
        const QString host = folder + "/" + m_site->hostAndPort();
        QVERIFY(QFile::exists(host + "/index.html"));
        QVERIFY(!QFile::exists(host + "/data/info.json")); // only the page's scripts name it

        // One renderer only, as the setting says.
        desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection, QStringLiteral("Renderers"),
                                 QStringLiteral("1"));
        const Run resume = runTool({QStringLiteral("resume"), name}, kWaitMs);
        desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection, QStringLiteral("Renderers"),
                                 QString());
        QVERIFY2(resume.exitCode == 0, resume.out + resume.err);
        QVERIFY2(readAll(m_marker).split('\n').at(markerLines(m_marker) - 1).contains("--renderers 1 "),
                 readAll(m_marker).constData());
        for (const char *path : {"data/info.json", "data/note.txt", "worker/lib.js", "mod/helper.js",
                                 "img/scrolled.png", "data/search-index.json", "pages/one.html"})
            QVERIFY2(QFile::exists(host + "/" + QLatin1String(path)), qPrintable(path + ("\n" + resume.out)));
        QVERIFY2(resume.out.contains("Rendered "), resume.out.constData());
        QVERIFY(!QFile::exists(folder + "/render.dat")); // nothing is left to run
        // The resumed worker was given the robots.txt read again before it ran a page.
        QVERIFY2(!m_site->accessLog().contains("/private/secret.json"), m_site->accessLog().constData());
    }

    // The rendered copy served by `tollbrook serve`, the site's server stopped, run in the
    // browser engine: whatever it asks the copy for is answered.
    void servedCopyAnswersEveryRequest()
    {
        if (!m_rendered)
            QSKIP("needs the rendered crawl");
        const QString siteOrigin = m_site->hostAndPort();
        m_site->stop();
        ServedCopy served;
        QVERIFY2(served.start(), served.out.constData());
        const QUrl start = served.url(QStringLiteral("index.html"));

        render::RenderResult result;
        {
            // Everything may be asked for; what went elsewhere than the copy is listed.
            render::Renderer renderer([](const QUrl &) { return true; });
            QSignalSpy done(&renderer, &render::Renderer::finished);
            renderer.render(start);
            QVERIFY(done.wait(kWaitMs));
            result = done.first().first().value<render::RenderResult>();
        }
        QVERIFY2(!result.failed(), qPrintable(result.error));
        QVERIFY(served.stop());

        QStringList asked;
        for (const render::RequestRecord &r : result.requests) {
            QVERIFY2(r.url.authority() != siteOrigin, qPrintable(r.url.toString())); // nothing online
            if (r.url.authority() == start.authority())
                asked << r.url.path();
        }
        for (const char *path : kServedToScripts)
            QVERIFY2(asked.contains(QLatin1String(path)), qPrintable(path + asked.join('\n')));
        QVERIFY2(served.allAnswered(), served.out.constData());
        QVERIFY2(served.answers() >= asked.size(), served.out.constData());
    }

    // The same copy in the desktop's own browser (Debian's chromium), headless: its scripts
    // ask the served copy for what they asked the site for, and every answer is there.
    void servedCopyWorksInChromium()
    {
        if (!m_rendered)
            QSKIP("needs the rendered crawl");
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("no chromium on PATH (scripts/deps.sh installs it)");
        m_site->stop();
        ServedCopy served;
        QVERIFY2(served.start(), served.out.constData());
        QTemporaryDir profile;
        QStringList args = {QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                            QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                            QStringLiteral("--disable-background-networking"),
                            QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                            QStringLiteral("--user-data-dir=") + profile.path(),
                            // Time enough for the scripts, the worker and the scroll-free loads.
                            QStringLiteral("--virtual-time-budget=10000"), QStringLiteral("--dump-dom"),
                            served.url(QStringLiteral("index.html")).toString()};
        // The browser refuses to start as root with its sandbox on.
        if (::geteuid() == 0)
            args.prepend(QStringLiteral("--no-sandbox"));
        QProcess browser;
        browser.start(chromium, args);
        QVERIFY(browser.waitForStarted(10000));
        if (!browser.waitForFinished(kWaitMs)) {
            browser.kill();
            browser.waitForFinished();
            QFAIL("chromium did not finish");
        }
        QVERIFY(served.stop());
        const QString log = QString::fromUtf8(served.out);
        // The module, the worker and what it loads, the data: asked for by the scripts only.
        for (const char *path : {"/data/info.json", "/data/note.txt", "/worker/search-worker.js",
                                 "/worker/lib.js", "/data/index.json", "/mod/helper.js", "/data/links.json"})
            QVERIFY2(log.contains(QStringLiteral(" ") + QLatin1String(path)), qPrintable(path + ("\n" + log)));
        QVERIFY2(served.allAnswered(), served.out.constData());
    }
};

int main(int argc, char **argv)
{
    testsupport::isolate();
    render::prepareApplication();
    QApplication app(argc, argv);
    TestRenderCrawl test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_render_crawl.moc"
