// The crawl engine over TLS with loopback peers: a host a redirect moved onto https is
// fetched over TLS from then on, and a refused certificate ends only its own transfer,
// leaves no file and lets the crawl go on.
#include "../http/scriptedserver.h"
#include "../http/testcerts.h"
#include "../http/tlsserver.h"
#include "branding.h"
#include "catalogue/files.h"
#include "catalogue/sitecatalogue.h"
#include "crawl/engine/crawlengine.h"
#include "desktop/settings.h"
#include "http/channeltransfers.h"
#include "http/downloadcontrol.h"
#include "testsupport.h"

#include <QSignalSpy>

using crawl::QueueEntry;
namespace st = crawl::state;

class TestEngineTls : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TestCertificates> certs;
    std::unique_ptr<catalogue::SiteCatalogue> sites;
    std::unique_ptr<engine::CrawlEngine> crawl;

    void openSite(const QString &startUrl)
    {
        QDir(catalogue::appDataFolder()).removeRecursively();
        catalogue::makeDirs(catalogue::appDataFolder());
        sites = std::make_unique<catalogue::SiteCatalogue>();
        sites->loadSites();
        QVERIFY(sites->appendSite(QStringLiteral("local"), QStringLiteral("1"), startUrl));
        sites->loadSites();
        catalogue::makeDirs(catalogue::siteFolder(QStringLiteral("local")));
        // The scripted peers answer requests in order: a robots.txt request would take the
        // first answer.
        catalogue::SiteSettings settings;
        settings.ignoreRobots = true;
        QVERIFY(catalogue::saveSiteSettings(
            catalogue::siteFolder(QStringLiteral("local")) + "/data.dat", settings));
        crawl = std::make_unique<engine::CrawlEngine>(sites.get());
        QVERIFY(crawl->selectSite(0));
    }

private Q_SLOTS:
    void initTestCase()
    {
        certs = std::make_unique<testsupport::TestCertificates>();
        QVERIFY2(certs->isValid(), qPrintable(certs->errorText()));
        // The designed way to trust a private CA: the per-user setting, read by every crawl.
        desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection,
                                 QStringLiteral("ExtraCaCertificates"), certs->caCertificate());
    }

    void cleanup()
    {
        crawl.reset();
        sites.reset();
    }

    void refusedPeerEndsOnlyItsTransfer()
    {
        TlsServer bad(TlsServer::Mode::Serve, certs->expiredCertificate(), certs->serverKey(),
                      "HTTP/1.0 200 OK\r\n\r\nBADBYTES");
        TlsServer good(TlsServer::Mode::Serve, certs->serverCertificate(), certs->serverKey(),
                       "HTTP/1.0 200 OK\r\n\r\nGOODBYTES");
        QVERIFY(bad.isReady() && good.isReady());
        // The start host answers each picture with a redirect onto one of the TLS peers.
        ScriptedServer start({{"HTTP/1.0 302 Found\r\nLocation: https://" +
                                   bad.authority().toLatin1() + "/bad.gif\r\n\r\n",
                               "<close>"},
                              {"HTTP/1.0 302 Found\r\nLocation: https://" +
                                   good.authority().toLatin1() + "/good.gif\r\n\r\n",
                               "<close>"}});
        const QString host = start.authority();
        openSite(QStringLiteral("http://") + host + QStringLiteral("/"));
        // One transfer at a time: the scripted answers go to the pictures in list order.
        crawl->setConnectionsPerSite(1);
        crawl->queue(0)->reset({QueueEntry{host + "/", QString(), st::Yes, 1}});
        crawl->queue(1)->reset({QueueEntry{host + "/bad.gif", QString(), st::No, 12},
                                QueueEntry{host + "/good.gif", QString(), st::No, 12}});
        QSignalSpy finished(crawl.get(), &engine::CrawlEngine::crawlFinished);
        QSignalSpy ended(crawl->control(1), &http::DownloadControl::transferEnded);
        // What the Size column shows for the refused row before it leaves the queue.
        QStringList badSizes;
        connect(crawl->queue(1), &crawl::CrawlQueue::rowChanged, this, [&](int row) {
            const QueueEntry &e = crawl->queue(1)->at(row);
            if (e.url.endsWith(QLatin1String("/bad.gif")))
                badSizes << e.size;
        });
        crawl->resume();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);

        QCOMPARE(ended.size(), 2);
        const QByteArray refused = ended.at(0).at(1).toByteArray();
        QVERIFY2(refused.startsWith("DLERROR TLS\r\n") && refused.contains("expired"),
                 refused.constData());
        // The result holds the response's header; its body went to the picture's file.
        QCOMPARE(ended.at(1).at(1).toByteArray(), QByteArray("HTTP/1.0 200 OK\r\n\r\n"));
        QCOMPARE(bad.handshakes(), 0);
        QVERIFY2(badSizes.contains(QStringLiteral("Error TLS")),
                 qPrintable(badSizes.join(QLatin1Char('|'))));
        QCOMPARE(good.handshakes(), 1);

        // The refused picture stays listed with its error and left nothing on the disk; the
        // next one was copied.
        const crawl::CrawlQueue *images = crawl->queue(1);
        QCOMPARE(images->count(), 2);
        const int badRow = images->indexOf(host + "/bad.gif");
        QVERIFY(badRow >= 0);
        QCOMPARE(images->at(badRow).size, QStringLiteral("Error TLS"));
        QCOMPARE(images->at(1 - badRow).url, host + "/good.gif");
        QCOMPARE(images->at(1 - badRow).state, st::Yes);
        QCOMPARE(images->failedCount(), 1);
        QDirIterator it(catalogue::siteFolder(QStringLiteral("local")), QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList saved;
        QByteArray goodBytes;
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".dat")))
                continue;
            saved << QFileInfo(path).fileName();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                goodBytes += f.readAll();
        }
        QCOMPARE(saved, QStringList{QStringLiteral("good.gif")});
        QCOMPARE(goodBytes, QByteArray("GOODBYTES"));
    }

    void redirectMovesItsHostOntoHttps()
    {
        TlsServer secure(TlsServer::Mode::Serve, certs->serverCertificate(), certs->serverKey(),
                         "HTTP/1.0 200 OK\r\n\r\nSECURE");
        QVERIFY(secure.isReady());
        const QString tlsHost = secure.authority();
        ScriptedServer start({{"HTTP/1.0 301 Moved\r\nLocation: https://" + tlsHost.toLatin1() +
                                   "/a.gif\r\n\r\n",
                               "<close>"}});
        const QString host = start.authority();
        openSite(QStringLiteral("http://") + host + QStringLiteral("/"));
        // One transfer at a time, so the redirect has been seen when the second row starts.
        crawl->setConnectionsPerSite(1);
        crawl->queue(0)->reset({QueueEntry{host + "/", QString(), st::Yes, 1}});
        // The second row is on the host the redirect lands on: queued without a scheme, it
        // must still go over TLS once the redirect has been seen.
        crawl->queue(1)->reset({QueueEntry{host + "/a.gif", QString(), st::No, 12},
                                QueueEntry{tlsHost + "/b.gif", QString(), st::No, 12}});
        QSignalSpy finished(crawl.get(), &engine::CrawlEngine::crawlFinished);
        crawl->resume();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(secure.handshakes(), 2);
        QCOMPARE(crawl->control(1)->currentUrl(),
                 QStringLiteral("https://") + tlsHost + QStringLiteral("/b.gif"));
        QCOMPARE(crawl->queue(1)->count(), 2);
        QCOMPARE(crawl->queue(1)->at(1).state, st::Yes);
        // The start host itself stays plain: it answered over http.
        QCOMPARE(start.connections(), 1);
    }

    void httpsStartUrlKeepsItsScheme_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("lower case") << "https://";
        QTest::newRow("capitals") << "HTTPS://";
    }
    void httpsStartUrlKeepsItsScheme()
    {
        QFETCH(QString, scheme);
        // Every request gets the same page; its pictures are on the site, one written with
        // its full address.
        TlsServer secure(TlsServer::Mode::Serve, certs->serverCertificate(), certs->serverKey(),
                         "HTTP/1.0 200 OK\r\n\r\n<html><body><img src=\"a.gif\">"
                         "<img src=\"https://127.0.0.1:{port}/b.gif\"></body></html>");
        QVERIFY(secure.isReady());
        const QString startUrl = scheme + secure.authority() + "/";
        openSite(startUrl);
        QSignalSpy finished(crawl.get(), &engine::CrawlEngine::crawlFinished);
        crawl->start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(secure.handshakes(), 3);
        QStringList fetched;
        for (const http::DownloadControl *dl : crawl->transfers(1)->controls())
            fetched << dl->currentUrl();
        QVERIFY2(fetched.contains(QStringLiteral("https://") + secure.authority() + QStringLiteral("/b.gif")),
                 qPrintable(fetched.join(QLatin1Char(' '))));
        // Queued in the scheme-less form, fetched and done.
        QCOMPARE(crawl->queue(0)->count(), 1);
        QVERIFY(!crawl->queue(0)->at(0).url.contains(QLatin1String("http"), Qt::CaseInsensitive));
        QCOMPARE(crawl->queue(0)->at(0).state, st::Yes);
        QCOMPARE(crawl->queue(1)->count(), 2);
        QCOMPARE(crawl->queue(1)->at(0).url, secure.authority() + "/a.gif");
        QCOMPARE(crawl->queue(1)->at(1).url, secure.authority() + "/b.gif");
        QCOMPARE(crawl->queue(1)->at(0).state, st::Yes);
        QCOMPARE(crawl->queue(1)->at(1).state, st::Yes);
    }
};

TB_TEST_MAIN(QCoreApplication, TestEngineTls)
#include "test_engine_tls.moc"
