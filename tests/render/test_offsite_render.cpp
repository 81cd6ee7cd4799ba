// A copy of a site whose pictures, sheets, font and script come from a CDN (another host),
// opened from disk in the browser engine with both servers stopped: every picture shows
// (plain, srcset, picture source, poster, lazy ones moved into place by the copied script,
// style backgrounds of the page, of its sheet and of the sheet it imports) and nothing the
// page asks for fails to load.
#include "e2e/crawlrun.h"
#include "e2e/nginxserver.h"
#include "e2e/offsite/offsitesite.h"
#include "catalogue/files.h"
#include "render/renderer.h"
#include "testsupport.h"
#include "engineasan.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {
using namespace testsupport;

// Generous: a busy machine renders slowly; none of these is a bound on speed.
constexpr int kWaitMs = 180000;

// Put in every document before its own scripts: what failed to load, by its element.
const char *const kFailureWatch =
    "window.__failed = [];\n"
    "window.addEventListener(\"error\", function (e) {\n"
    "  var t = e.target;\n"
    "  if (t && t !== window) window.__failed.push(t.src || t.href || t.poster || String(t));\n"
    "}, true);\n";

// Every picture the document shows or names: img (its current source), video posters and
// the background images of every element, each loaded afresh to learn its width.
const char *const kProbePictures =
    "(function () {\n"
    "  var urls = [];\n"
    "  var widths = {};\n"
    "  document.querySelectorAll(\"img\").forEach(function (i) { urls.push(i.currentSrc || i.src); });\n"
    "  document.querySelectorAll(\"video[poster]\").forEach(function (v) { urls.push(v.poster); });\n"
    "  document.querySelectorAll(\"*\").forEach(function (el) {\n"
    "    var bg = getComputedStyle(el).backgroundImage;\n"
    "    var m = /url\\(\"?([^\")]*)\"?\\)/.exec(bg);\n"
    "    if (m) urls.push(m[1]);\n"
    "  });\n"
    "  window.__probe = {count: urls.length, widths: widths, done: 0};\n"
    "  urls.forEach(function (u) {\n"
    "    var im = new Image();\n"
    "    im.onload = function () { widths[u] = im.naturalWidth; window.__probe.done++; };\n"
    "    im.onerror = function () { widths[u] = 0; window.__probe.done++; };\n"
    "    im.src = u;\n"
    "  });\n"
    "  return urls.length;\n"
    "})()\n";

QVariant runScript(QWebEnginePage &page, const QString &script)
{
    // Shared with the callback, which may still come after a wait that gave up.
    struct Answer {
        QVariant value;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    page.runJavaScript(script, [answer](const QVariant &v) {
        answer->value = v;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, kWaitMs))
        return QVariant(); // no answer: the caller's checks fail on the invalid value
    return answer->value;
}

} // namespace

class TestOffsiteRender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(program())); }

    void copyShowsEveryPictureFromDisk()
    {
        QTemporaryDir siteRoot;
        NginxTls cdnOptions;
        cdnOptions.address = QStringLiteral("127.0.0.2");
        NginxServer cdn(cdnFixture(), cdnOptions);
        QVERIFY2(cdn.isRunning(), qPrintable(cdn.errorText()));
        writeSite(siteRoot.path(), cdn.baseUrl());
        NginxServer site(siteRoot.path());
        QVERIFY2(site.isRunning(), qPrintable(site.errorText()));
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("shown"), site.baseUrl() + "index.html"});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        const Run run = runTool({QStringLiteral("crawl"), QStringLiteral("shown")});
        QVERIFY2(run.exitCode == 0, run.out + run.err);
        site.stop();
        cdn.stop();

        const QString folder = catalogue::siteFolder(QStringLiteral("shown")) + "/" + site.hostAndPort();
        for (const QString pageName : {QStringLiteral("index.html"), QStringLiteral("frame.html")}) {
            QWebEngineProfile profile; // off the record: nothing cached from another run
            QWebEnginePage page(&profile);
            QWebEngineScript watch;
            watch.setSourceCode(QString::fromLatin1(kFailureWatch));
            watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
            watch.setWorldId(QWebEngineScript::MainWorld);
            page.scripts().insert(watch);
            QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
            page.load(QUrl::fromLocalFile(folder + "/" + pageName));
            QVERIFY(loaded.wait(kWaitMs));
            QVERIFY(loaded.first().first().toBool());
            runScript(page, QStringLiteral("window.scrollTo(0, document.body.scrollHeight); 0"));
            // The lazy pictures' sources are in place once the copied script has run.
            QTRY_VERIFY_WITH_TIMEOUT(
                runScript(page, QStringLiteral(
                    "Array.from(document.images).every(function (i) { return i.complete; })"))
                    .toBool(),
                kWaitMs);
            const int pictures = runScript(page, QString::fromLatin1(kProbePictures)).toInt();
            QVERIFY2(pictures >= (pageName == QLatin1String("index.html") ? 11 : 1),
                     qPrintable(QString::number(pictures)));
            QTRY_VERIFY_WITH_TIMEOUT(
                runScript(page, QStringLiteral("window.__probe.done === window.__probe.count")).toBool(),
                kWaitMs);
            const QJsonObject widths = QJsonDocument::fromJson(
                runScript(page, QStringLiteral("JSON.stringify(window.__probe.widths)")).toString().toUtf8()).object();
            QCOMPARE(widths.size() > 0, true);
            for (auto it = widths.begin(); it != widths.end(); ++it) {
                QVERIFY2(it.key().startsWith(QLatin1String("file:")), qPrintable(it.key()));
                QVERIFY2(it.value().toInt() > 0, qPrintable(it.key()));
            }
            const QString failed =
                runScript(page, QStringLiteral("window.__failed.join('\\n')")).toString();
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            // Every lazy picture was moved into place by the copied script.
            if (pageName == QLatin1String("index.html")) {
                for (const char *id : {"l1", "l2", "l3", "l4"}) {
                    const int w = runScript(page, QStringLiteral("document.getElementById('%1').naturalWidth")
                                                      .arg(QLatin1String(id))).toInt();
                    QVERIFY2(w > 0, id);
                }
            }
        }
    }
};

int main(int argc, char **argv)
{
    testsupport::isolate();
    render::prepareApplication();
    QApplication app(argc, argv);
    TestOffsiteRender test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_offsite_render.moc"
