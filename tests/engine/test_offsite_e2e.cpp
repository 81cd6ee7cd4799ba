// What pages load from another host, through the built program: the site on 127.0.0.1, a
// CDN on 127.0.0.2 (another host) serving its style sheets, an imported sheet, a font, a
// script, pictures (src, srcset, picture sources, a poster, lazy-loading attributes, style
// backgrounds), a clip and a page the site only links to. The copy holds every file the
// pages load, unchanged, in the CDN's own host folder, the saved page leads to them, and the
// CDN's page is never asked for. With the setting off the CDN is left online; with the CDN
// down the crawl of the site still completes, and the page names the CDN's files online.
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "../e2e/offsite/offsitesite.h"
#include "../http/testcerts.h"
#include "branding.h"
#include "catalogue/files.h"
#include "desktop/settings.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
using namespace testsupport;

// The reference values of a saved page that name something to load (not <a href>).
QStringList loadedReferences(const QByteArray &page)
{
    static const QRegularExpression attr(
        QStringLiteral("\\s(src|srcset|poster|data-src|data-srcset|data-original|data-lazy-src|"
                       "data-bg|data-background)=\"([^\"]*)\""));
    QStringList values;
    for (auto it = attr.globalMatch(QString::fromUtf8(page)); it.hasNext();) {
        QString v = it.next().captured(2);
        if (v.startsWith(QLatin1String("url('")))
            v = v.mid(5).chopped(2);
        v = v.section(QLatin1Char(' '), 0, 0); // a srcset candidate's URL
        values << v;
    }
    static const QRegularExpression css(QStringLiteral("url\\(\"?'?([^)\"']*)\"?'?\\)|@import \"([^\"]*)\""));
    for (auto it = css.globalMatch(QString::fromUtf8(page)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        values << (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    }
    return values;
}

} // namespace

class TestOffsiteE2e : public QObject {
    Q_OBJECT
    std::unique_ptr<TestCertificates> m_certs;

    // The site (on 127.0.0.1) and its CDN (on 127.0.0.2, over TLS when `tls`).
    struct Fixture {
        QTemporaryDir siteRoot;
        std::unique_ptr<NginxServer> site;
        std::unique_ptr<NginxServer> cdn;
        QString cdnBase;   // "http(s)://127.0.0.2:PORT/"
        QString cdnFolder; // its host folder, "127.0.0.2:PORT"
    };

    std::unique_ptr<Fixture> fixture(bool tls, int gallery = 0)
    {
        auto f = std::make_unique<Fixture>();
        NginxTls options;
        options.address = QStringLiteral("127.0.0.2");
        if (tls) {
            options.certificate = m_certs->serverCertificate();
            options.key = m_certs->serverKey();
        }
        f->cdn = std::make_unique<NginxServer>(cdnFixture(), options);
        if (!f->cdn->isRunning()) {
            qWarning("CDN: %s", qPrintable(f->cdn->errorText()));
            return nullptr;
        }
        f->cdnBase = tls ? f->cdn->secureBaseUrl() : f->cdn->baseUrl();
        f->cdnFolder = tls ? f->cdn->secureHostAndPort() : f->cdn->hostAndPort();
        writeSite(f->siteRoot.path(), f->cdnBase, gallery);
        f->site = std::make_unique<NginxServer>(f->siteRoot.path());
        if (!f->site->isRunning()) {
            qWarning("site: %s", qPrintable(f->site->errorText()));
            return nullptr;
        }
        return f;
    }

    static Run crawl(const QString &name, const QString &startUrl, const QStringList &options = {})
    {
        const Run add = runTool(QStringList{QStringLiteral("add"), name, startUrl} + options);
        if (add.exitCode != 0)
            return add;
        return runTool({QStringLiteral("crawl"), name});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(program()));
        m_certs = std::make_unique<TestCertificates>();
        QVERIFY2(m_certs->isValid(), qPrintable(m_certs->errorText()));
        // The CDN over TLS is trusted through the per-user setting, as a user's own CA is.
        desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection,
                                 QStringLiteral("ExtraCaCertificates"), m_certs->caCertificate());
    }

    void copiesWhatPagesLoadFromTheCdn_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http CDN") << false;
        QTest::newRow("https CDN in front of an http site") << true;
    }

    void copiesWhatPagesLoadFromTheCdn()
    {
        QFETCH(bool, tls);
        const auto f = fixture(tls);
        QVERIFY(f);
        const QString name = tls ? QStringLiteral("cdn tls") : QStringLiteral("cdn");
        const Run run = crawl(name, f->site->baseUrl() + "index.html");
        QVERIFY2(run.exitCode == 0 && run.out.contains("Site Progress: Complete"),
                 run.out + run.err);

        const QString folder = catalogue::siteFolder(name);
        // Every file the page loads from the CDN is in the CDN's host folder, unchanged.
        for (const QString &rel : cdnRequisites()) {
            const QString copy = folder + "/" + f->cdnFolder + "/" + rel;
            QVERIFY2(QFile::exists(copy), qPrintable(copy + "\n" + run.out));
            QVERIFY2(readAll(copy) == readAll(cdnFixture() + "/" + rel), qPrintable(rel));
        }
        // The imported sheet is saved and leads to its picture from its own folder.
        const QByteArray imported = readAll(folder + "/" + f->cdnFolder + "/css/parts/more.css");
        QVERIFY2(imported.contains("url('../../img/imported-bg.png')"), imported.constData());

        // The CDN's page was never asked for; its files were.
        const QByteArray log = f->cdn->accessLog();
        QVERIFY2(!log.contains("/page.html"), log.constData());
        QVERIFY2(log.contains("GET /img/lazy-background.png"), log.constData());

        // Every reference of the saved pages that loads something leads to a local file,
        // and the link to the CDN's page still points online.
        for (const QString pageName : {QStringLiteral("index.html"), QStringLiteral("frame.html")}) {
            const QString pageFile = folder + "/" + f->site->hostAndPort() + "/" + pageName;
            const QByteArray page = readAll(pageFile);
            QVERIFY2(!page.isEmpty(), qPrintable(pageFile));
            const QStringList refs = loadedReferences(page);
            QVERIFY2(refs.size() >= (pageName == QLatin1String("index.html") ? 17 : 1),
                     page.constData());
            for (const QString &ref : refs) {
                QVERIFY2(!ref.contains(QLatin1Char(':')) && !ref.startsWith(QLatin1Char('/')),
                         qPrintable(ref + "\n" + page));
                const QString target = QFileInfo(pageFile).dir().filePath(
                    QUrl::fromPercentEncoding(ref.toUtf8()));
                QVERIFY2(QFile::exists(target), qPrintable(ref + " -> " + target));
            }
            if (pageName == QLatin1String("index.html"))
                QVERIFY2(page.contains("href=\"" + f->cdnBase.toUtf8() + "page.html\""), page.constData());
        }
    }

    // Turned off, the CDN is left online: nothing is asked of it, the page names it as before.
    void offsiteRequisitesCanBeTurnedOff()
    {
        const auto f = fixture(false);
        QVERIFY(f);
        const Run run = crawl(QStringLiteral("cdn off"), f->site->baseUrl() + "index.html",
                              {QStringLiteral("--no-offsite-requisites")});
        QVERIFY2(run.exitCode == 0 && run.out.contains("Site Progress: Complete"),
                 run.out + run.err);
        const QString folder = catalogue::siteFolder(QStringLiteral("cdn off"));
        QVERIFY(!QFileInfo::exists(folder + "/" + f->cdnFolder));
        QVERIFY2(readAll(folder + "/data.dat").contains("offsite-requisites=0"),
                 readAll(folder + "/data.dat").constData());
        const QByteArray page = readAll(folder + "/" + f->site->hostAndPort() + "/index.html");
        QVERIFY2(page.contains("src=\"" + f->cdnBase.toUtf8() + "img/photo.png\""), page.constData());
        QVERIFY2(page.contains("data-src=\"" + f->cdnBase.toUtf8() + "img/lazy-src.png\""),
                 page.constData());
        // Nothing is fetched from the CDN, not even the sheet the page links.
        const QByteArray log = f->cdn->accessLog();
        QVERIFY2(log.isEmpty(), log.constData());
        QVERIFY2(page.contains("<link rel=\"stylesheet\" href=\"" + f->cdnBase.toUtf8() + "css/site.css\">"),
                 page.constData());
    }

    // A host the user adds is the site's: its pages are followed too.
    void alsoHostPagesAreFollowed()
    {
        const auto f = fixture(false);
        QVERIFY(f);
        const Run run = crawl(QStringLiteral("cdn also"), f->site->baseUrl() + "index.html",
                              {QStringLiteral("--also-host"), f->cdnFolder});
        QVERIFY2(run.exitCode == 0 && run.out.contains("Site Progress: Complete"),
                 run.out + run.err);
        QVERIFY2(f->cdn->accessLog().contains("GET /page.html"), f->cdn->accessLog().constData());
        const QString folder = catalogue::siteFolder(QStringLiteral("cdn also"));
        QVERIFY(QFile::exists(folder + "/" + f->cdnFolder + "/page.html"));
        const QByteArray page = readAll(folder + "/" + f->site->hostAndPort() + "/index.html");
        QVERIFY2(page.contains("href=\"../" + QUrl::toPercentEncoding(f->cdnFolder) + "/page.html\""),
                 page.constData());
    }

    // Same-host URLs that redirect to a host the rules refuse (a page link, a picture, a
    // script, a style sheet): that host is never asked, nothing of it is saved under the
    // site, and each row says why. A redirect within the site is still followed, its answer
    // saved under the URL that was asked.
    void redirectsOffTheSiteAreRefused()
    {
        const QStringList refused = {QStringLiteral("page.html"), QStringLiteral("img.png"),
                                     QStringLiteral("script.js"), QStringLiteral("style.css")};
        QTemporaryDir otherRoot, siteRoot;
        for (const QString &name : refused)
            writeFile(otherRoot.filePath(QStringLiteral("r-") + name), "OTHER HOST " + name.toUtf8());
        NginxTls second;
        second.address = QStringLiteral("127.0.0.2");
        NginxServer other(otherRoot.path(), second);
        QVERIFY2(other.isRunning(), qPrintable(other.errorText()));
        writeFile(siteRoot.filePath(QStringLiteral("index.html")),
                          "<html><head><link rel=\"stylesheet\" href=\"/go/style.css\">"
                          "<script src=\"/go/script.js\"></script></head><body>"
                          "<a href=\"/go/page.html\">page</a><img src=\"/go/img.png\">"
                          "<img src=\"/go/local.png\"></body></html>\n");
        writeFile(siteRoot.filePath(QStringLiteral("real.png")), "THE SITE'S PICTURE");
        QString locations = QStringLiteral("location = /go/local.png { return 302 /real.png; }\n");
        for (const QString &name : refused)
            locations += QStringLiteral("location = /go/%1 { return 302 %2r-%1; }\n").arg(name, other.baseUrl());
        NginxServer site(siteRoot.path(), QStringLiteral("/usr/sbin/nginx"), locations);
        QVERIFY2(site.isRunning(), qPrintable(site.errorText()));

        const QString name = QStringLiteral("redirects off");
        const Run run = crawl(name, site.baseUrl() + "index.html", {QStringLiteral("--no-offsite-requisites")});
        QVERIFY2(run.exitCode == 0 && run.out.contains("Site Progress: Complete"), run.out + run.err);

        // The refused host was never asked; the site was, for every one of them.
        QVERIFY2(other.accessLog().isEmpty(), other.accessLog().constData());
        const QByteArray siteLog = site.accessLog();
        for (const QString &file : refused)
            QVERIFY2(siteLog.contains("GET /go/" + file.toUtf8()), siteLog.constData());
        QVERIFY2(siteLog.contains("GET /real.png"), siteLog.constData());

        const QString folder = catalogue::siteFolder(name);
        const QMap<QString, QByteArray> saved = savedFiles(folder);
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            QVERIFY2(!it.key().contains(other.hostAndPort()), qPrintable(it.key()));
            QVERIFY2(!it.value().contains("OTHER HOST"), qPrintable(it.key()));
        }
        const QString siteFiles = folder + "/" + site.hostAndPort();
        for (const QString &file : refused)
            QVERIFY2(!QFileInfo::exists(siteFiles + "/go/" + file), qPrintable(file));
        QCOMPARE(readAll(siteFiles + "/go/local.png"), QByteArray("THE SITE'S PICTURE"));

        // Each refused entry is left out, saying why (the linked sheet, read for the page,
        // too); the followed one is done.
        QHash<QString, QString> states;
        for (const QByteArray &row : readAll(folder + "/data2.dat").split('\n')) {
            const QList<QByteArray> f = row.trimmed().split('|');
            if (f.size() == 5)
                states.insert(QString::fromUtf8(f[1]), QString::fromUtf8(f[3]));
        }
        for (const QString &file : refused)
            QCOMPARE(states.value(site.hostAndPort() + "/go/" + file), QStringLiteral("Excluded by rule (redirect)"));
        QCOMPARE(states.value(site.hostAndPort() + "/go/local.png"), QStringLiteral("Yes"));
    }

    // A CDN that answers nothing fails its own rows; the site's crawl is not taken for a
    // server gone and fetches every page.
    void aCdnThatIsDownNeverStopsTheCrawl()
    {
        // More pictures than failures in a row that take the site's own server for gone.
        const auto f = fixture(false, 60);
        QVERIFY(f);
        f->cdn->stop();
        const Run run = crawl(QStringLiteral("cdn down"), f->site->baseUrl() + "index.html");
        // Every page is fetched; what got no answer waits for Resume, as on any host, but
        // the copy of the site is complete without it.
        QVERIFY2(run.exitCode == 0 && run.out.contains("Pages 2/2"), run.out + run.err);
        QVERIFY2(run.out.contains("Complete - 76 files from other hosts got no answer"), run.out + run.err);
        QVERIFY2(!run.out.contains("was stopped") && !run.err.contains("was stopped"),
                 run.out + run.err);
        const QString folder = catalogue::siteFolder(QStringLiteral("cdn down"));
        QVERIFY(QFile::exists(folder + "/" + f->site->hostAndPort() + "/frame.html"));
        // Each CDN file failed on its own row (the sheet written into pages too), and the
        // page names it where it is.
        QVERIFY2(run.out.contains("Error Refused  " + f->cdnFolder.toUtf8() + "/img/photo.png"),
                 run.out.constData());
        const QByteArray rows = readAll(folder + "/data2.dat");
        QVERIFY2(rows.contains(f->cdnFolder.toUtf8() + "/css/site.css"), rows.constData());
        const QByteArray page = readAll(folder + "/" + f->site->hostAndPort() + "/index.html");
        QVERIFY2(page.contains("src=\"" + f->cdnBase.toUtf8() + "img/photo.png\""), page.constData());
        QVERIFY2(page.contains("href=\"" + f->cdnBase.toUtf8() + "css/site.css\""), page.constData());
        QVERIFY2(!page.contains(QUrl::toPercentEncoding(f->cdnFolder)), page.constData());
    }
};

TB_TEST_MAIN(QCoreApplication, TestOffsiteE2e)
#include "test_offsite_e2e.moc"
