// The scheduler's choices, its progress text, the crawl end, and what a transfer's end
// does to its queue entry. Transfers go to a closed port on 127.0.0.1, so none leaves the
// machine.
#include "catalogue/files.h"
#include "catalogue/sitecatalogue.h"
#include "crawl/engine/crawlengine.h"
#include "http/channeltransfers.h"
#include "http/downloadcontrol.h"
#include "pages/canonical.h"
#include "pages/localnaming.h"
#include "crawl/pagework/pagework.h"
#include "crawl/pagework/admission.h"
#include "testsupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

using crawl::QueueEntry;
namespace st = crawl::state;

class TestScheduler : public QObject {
    Q_OBJECT

    std::unique_ptr<catalogue::SiteCatalogue> sites;
    std::unique_ptr<engine::CrawlEngine> crawl;
    QString host; // 127.0.0.1 and a port nobody listens on

    QueueEntry row(const QString &path, const QString &state)
    {
        return QueueEntry{host + path, QString(), state, 12};
    }

    // A loopback server answering each request (one per connection) with body(path).
    static void serve(QTcpServer &server, std::function<QByteArray(const QByteArray &path)> body)
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, body] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, body] {
                    const QByteArray b = body(s->readAll().split(' ').value(1));
                    s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(b.size())
                             + "\r\n\r\n" + b);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        host = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
    }

    void init()
    {
        QDir(catalogue::appDataFolder()).removeRecursively();
        catalogue::makeDirs(catalogue::appDataFolder());
        sites = std::make_unique<catalogue::SiteCatalogue>();
        sites->loadSites();
        QVERIFY(sites->appendSite(QStringLiteral("local"), QStringLiteral("1"),
                                  QStringLiteral("http://") + host + QStringLiteral("/")));
        sites->loadSites();
        QCOMPARE(sites->count(), 1);
        catalogue::makeDirs(catalogue::siteFolder(QStringLiteral("local")));
        // The scheduler's own steps, without a robots.txt request before each host's first.
        catalogue::SiteSettings settings;
        settings.ignoreRobots = true;
        QVERIFY(catalogue::saveSiteSettings(
            catalogue::siteFolder(QStringLiteral("local")) + "/data.dat", settings));
        crawl = std::make_unique<engine::CrawlEngine>(sites.get());
        QVERIFY(crawl->selectSite(0));
    }

    void cleanup()
    {
        crawl.reset();
        sites.reset();
    }

    void startsFirstWaitingRowOfEachChannel()
    {
        crawl->queue(0)->reset({row("/yes.htm", st::Yes), row("/skip.htm", st::Skipped),
                                row("/excl.htm", st::Excluded), row("/a.htm", st::No),
                                row("/b.htm", st::No)});
        crawl->queue(1)->reset({row("/i1.gif", st::Yes), row("/i2.gif", st::No)});
        crawl->queue(2)->reset({row("/f.pdf", st::No)});
        crawl->resume();
        QVERIFY(crawl->isDownloading());
        // Every free transfer takes the next waiting row in list order, each row once.
        QCOMPARE(crawl->transfer(0, 0).channelUrl, host + "/a.htm");
        QCOMPARE(crawl->transfer(0, 1).channelUrl, host + "/b.htm");
        QCOMPARE(crawl->channel(0).channelUrl, host + "/b.htm"); // the latest started
        QCOMPARE(crawl->transfer(1).channelUrl, host + "/i2.gif");
        QCOMPARE(crawl->transfer(2).channelUrl, host + "/f.pdf");
        QCOMPARE(crawl->transfer(1).channelKind, qint16(2));
        QCOMPARE(crawl->transfers(0)->inFlight(), 2);
        QCOMPARE(crawl->transfers(1)->inFlight(), 1);
        QCOMPARE(crawl->transfers(2)->inFlight(), 1);
        QCOMPARE(crawl->control(0, 2)->State(), qint16(0));
        QCOMPARE(sites->row(0).status, QStringLiteral("Partial"));
        crawl->stop();
        QVERIFY(!crawl->isDownloading());
        QCOMPARE(crawl->transfers(0)->inFlight(), 0);
        // Stop leaves the entries that were being fetched waiting, and saves the queues.
        QCOMPARE(crawl->queue(0)->at(3).state, st::No);
        QCOMPARE(crawl->queue(0)->at(4).state, st::No);
        QCOMPARE(crawl->queue(0)->firstFree(), 3);
        QVERIFY(catalogue::fileExists(crawl->context().txtSaveAs + "/data2.dat"));
    }

    void progressCountsCheckedChannelsOnly_data()
    {
        QTest::addColumn<bool>("images");
        QTest::addColumn<bool>("others");
        QTest::addColumn<QString>("text");
        // pages: 2 of 3 done (the skipped one is not waited for); images: 1 of 2; others: 0 of 2
        QTest::newRow("all channels: 3 of 7") << true << true << "Site Progress: 42.86%";
        QTest::newRow("pages only: 2 of 3") << false << false << "Site Progress: 66.67%";
        QTest::newRow("pages and images: 3 of 5") << true << false << "Site Progress: 60.00%";
        QTest::newRow("pages and others: 2 of 5") << false << true << "Site Progress: 40.00%";
    }
    void progressCountsCheckedChannelsOnly()
    {
        QFETCH(bool, images);
        QFETCH(bool, others);
        QFETCH(QString, text);
        crawl->context().downloadImages = images;
        crawl->context().downloadOthers = others;
        crawl->queue(0)->reset({row("/1.htm", st::Yes), row("/2.htm", st::Yes),
                                row("/3.htm", st::Skipped), row("/4.htm", st::No)});
        crawl->queue(1)->reset({row("/1.gif", st::Yes), row("/2.gif", st::No)});
        crawl->queue(2)->reset({row("/1.pdf", st::No), row("/2.pdf", st::No)});
        crawl->resume();
        QCOMPARE(crawl->progressText(), text);
        // A cleared box starts nothing on its channel.
        QCOMPARE(crawl->control(1)->State(), qint16(images ? 1 : 0));
        QCOMPARE(crawl->control(2)->State(), qint16(others ? 1 : 0));
        crawl->stop();
    }

    void resumeWithoutRowsFetchesTheStartPage()
    {
        // Stopped before the start page came in: nothing to go on from but the start URL.
        crawl->resume();
        QVERIFY(crawl->isDownloading());
        QCOMPARE(crawl->channel(0).channelUrl, QStringLiteral("/"));
        QCOMPARE(crawl->control(0)->State(), qint16(1));
        crawl->stop();
    }

    void resumeWithNothingWaitingEndsTheCrawl()
    {
        crawl->queue(0)->reset({row("/1.htm", st::Yes), row("/2.htm", st::Skipped)});
        QSignalSpy finished(crawl.get(), &engine::CrawlEngine::crawlFinished);
        crawl->resume();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!crawl->isDownloading());
        QCOMPARE(crawl->progressValue(), 100.0f);
        QCOMPARE(crawl->progressText(), QStringLiteral("Site Progress: Complete"));
        QCOMPARE(sites->row(0).status, QStringLiteral("Complete"));
        QVERIFY(!crawl->timDownloads().isActive());
    }

    void refusedEntryIsExcludedAndTheNextOneWaits()
    {
        auto &settings = crawl->siteSettings();
        settings.ignoreFileTypes = true;
        settings.ignoreTypeList = {QStringLiteral("gif"), QString()};
        crawl->queue(0)->reset({row("/", st::Yes)});
        crawl->queue(1)->reset({row("/a.gif", st::No), row("/b.png", st::No)});
        crawl->resume();
        QCOMPARE(crawl->queue(1)->at(0).state, st::Excluded);
        QCOMPARE(crawl->control(1)->State(), qint16(0));
        // The excluded row does not end the crawl while rows behind it wait.
        QVERIFY(crawl->isDownloading());
        crawl->downloadTick();
        QCOMPARE(crawl->channel(1).channelUrl, host + "/b.png");
        crawl->stop();
    }

    void skipAndRestoreToggleTheSelectedRow()
    {
        crawl->queue(0)->reset({row("/a.htm", st::No), row("/b.htm", st::Yes)});
        crawl->skipOrRestore(0); // nothing selected: nothing happens
        QCOMPARE(crawl->queue(0)->at(0).state, st::No);
        crawl->queue(0)->setSelectedRow(0);
        crawl->skipOrRestore(0);
        QCOMPARE(crawl->queue(0)->at(0).state, st::Skipped);
        crawl->skipOrRestore(0);
        QCOMPARE(crawl->queue(0)->at(0).state, st::No);
        crawl->queue(0)->setSelectedRow(1);
        crawl->skipOrRestore(0); // a fetched row is fetched again
        QCOMPARE(crawl->queue(0)->at(1).state, st::No);
    }

    void completionOutcomes_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("size");
        const QByteArray ok = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc";
        const QByteArray notFound = "DLERROR 404\r\nHTTP/1.0 404 Not Found\r\n\r\ngone";
        const QByteArray timeout = "DLERROR Timeout\r\nError";
        QTest::newRow("image fetched") << 1 << ok << true << "0 Bytes";
        QTest::newRow("image 404 reads its status") << 1 << notFound << true << "Error 404";
        // No answer at all: the row stays with the reason, as a failure Resume asks again.
        QTest::newRow("image timeout kept as its error") << 1 << timeout << true << "Error Timeout";
        QTest::newRow("file 404") << 2 << notFound << true << "Error 404";
        QTest::newRow("file without blank line kept as no answer") << 2 << QByteArray("garbage") << true
                                                                   << "Error NoResponse";
        QTest::newRow("page timeout kept as its error") << 0 << timeout << true << "Error Timeout";
    }
    void completionOutcomes()
    {
        QFETCH(int, channel);
        QFETCH(QByteArray, result);
        QFETCH(bool, kept);
        QFETCH(QString, size);
        const QString path = channel == 0 ? "/p.htm" : channel == 1 ? "/i.gif" : "/f.pdf";
        crawl->queue(channel)->reset({row(path, st::No)});
        crawl->transfer(channel).channelUrl = host + path;
        crawl->transfer(channel).channelKind = qint16(channel + 1);
        crawl->handleCompletion(channel, result);
        QCOMPARE(crawl->queue(channel)->count(), kept ? 1 : 0);
        if (kept) {
            QCOMPARE(crawl->queue(channel)->at(0).state, st::Yes);
            QCOMPARE(crawl->queue(channel)->at(0).size, size);
        }
        QCOMPARE(crawl->control(channel)->State(), qint16(0));
    }

    void completionStartsTheChannelsNextEntry_data()
    {
        QTest::addColumn<bool>("dispatch");
        QTest::newRow("on: the freed channel goes on at once") << true;
        QTest::newRow("off: the next entry waits for a tick") << false;
    }
    void completionStartsTheChannelsNextEntry()
    {
        QFETCH(bool, dispatch);
        // A loopback server that answers every request with a three-byte picture.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int requests = 0;
        serve(server, [&requests](const QByteArray &) {
            ++requests;
            return QByteArray("abc");
        });
        const QString img = QStringLiteral("127.0.0.1:%1/").arg(server.serverPort());
        QVERIFY(crawl->dispatchOnCompletion()); // the default
        crawl->setDispatchOnCompletion(dispatch);
        crawl->setConnectionsPerSite(1);
        crawl->context().downloadOthers = false;
        crawl->queue(0)->reset({row("/", st::Yes)});
        crawl->queue(1)->reset({{img + "a.png", QString(), st::No, 12},
                                {img + "b.png", QString(), st::No, 12},
                                {img + "c.png", QString(), st::No, 12}});
        // Ticks far apart: only completions can move the channel on.
        crawl->timDownloads().setInterval(60000);
        crawl->resume();
        QCOMPARE(crawl->channel(1).channelUrl, img + "a.png");
        if (dispatch) {
            QTRY_COMPARE_WITH_TIMEOUT(crawl->queue(1)->doneCount(), 3, 5000);
            QCOMPARE(requests, 3);
            QTRY_COMPARE(crawl->control(1)->State(), qint16(0));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(crawl->queue(1)->doneCount(), 1, 5000);
            QTest::qWait(300);
            QCOMPARE(crawl->queue(1)->doneCount(), 1);
            QCOMPARE(crawl->control(1)->State(), qint16(0));
            QCOMPARE(crawl->queue(1)->at(1).state, st::No);
            crawl->downloadTick(); // a tick gives the channel its next entry
            QCOMPARE(crawl->channel(1).channelUrl, img + "b.png");
            QTRY_COMPARE_WITH_TIMEOUT(crawl->queue(1)->doneCount(), 2, 5000);
            QTRY_COMPARE(crawl->control(1)->State(), qint16(0));
            crawl->downloadTick();
            QTRY_COMPARE_WITH_TIMEOUT(crawl->queue(1)->doneCount(), 3, 5000);
            QTRY_COMPARE(crawl->control(1)->State(), qint16(0));
        }
        if (dispatch) {
            // The last completion, with nothing left to start, ends the crawl without a tick.
            QTRY_VERIFY_WITH_TIMEOUT(!crawl->isDownloading(), 5000);
            return;
        }
        // Without dispatch on completion the crawl's end is the tick's decision.
        QVERIFY(crawl->isDownloading());
        QSignalSpy finished(crawl.get(), &engine::CrawlEngine::crawlFinished);
        crawl->downloadTick();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!crawl->isDownloading());
    }

    void pageCompletionStartsIdleChannels()
    {
        // A page that names a picture: the picture channel, idle until then, starts on the
        // page's completion instead of waiting for a tick.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QStringList paths;
        serve(server, [&paths](const QByteArray &path) {
            paths << QString::fromLatin1(path);
            return path.endsWith(".htm") ? QByteArray("<img src=\"pic.png\">") : QByteArray("abc");
        });
        const QString site = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        crawl->context().txtUrl = QStringLiteral("http://") + site + QStringLiteral("/");
        crawl->queue(0)->reset({{site + "/", QString(), st::Yes, 1},
                                {site + "/p.htm", QString(), st::No, 1}});
        crawl->timDownloads().setInterval(60000);
        crawl->resume();
        QTRY_COMPARE_WITH_TIMEOUT(crawl->queue(1)->doneCount(), 1, 5000);
        QCOMPARE(paths, QStringList({"/p.htm", "/pic.png"}));
        QCOMPARE(crawl->queue(1)->at(0).url, site + "/pic.png");
        crawl->stop();
    }

    void pageIsWrittenBeforeStopOrTheCrawlsEnd_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("Stop") << true;
        QTest::newRow("the tick that ends the crawl") << false;
    }
    void pageIsWrittenBeforeStopOrTheCrawlsEnd()
    {
        // A page is rewritten on the loop pass after its links are queued. Stop, or the
        // tick that ends the crawl, landing in between still leaves it written.
        QFETCH(bool, stop);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        serve(server, [](const QByteArray &) { return QByteArray("<img src=\"/img/pic.png\">"); });
        const QString site = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        crawl->context().txtUrl = QStringLiteral("http://") + site + QStringLiteral("/");
        crawl->context().downloadImages = false; // queued, never fetched
        crawl->context().downloadOthers = false;
        crawl->queue(0)->reset({{site + "/", QString(), st::Yes, 1},
                                {site + "/p.htm", QString(), st::No, 1}});
        crawl->timDownloads().setInterval(60000);
        const QString pageFile = pages::getLocalPath(crawl->context(), site + "/p.htm");
        QByteArray seen;
        bool acted = false;
        const auto act = [&] {
            acted = true;
            QFile f(pageFile);
            seen = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
        };
        connect(crawl.get(), &engine::CrawlEngine::crawlStopped, this, act);
        connect(crawl.get(), &engine::CrawlEngine::crawlFinished, this, act);
        // The picture is queued while the page is scanned; what is posted then runs before
        // the loop's timers.
        connect(crawl->queue(1), &crawl::CrawlQueue::rowsAppended, this, [&] {
            QMetaObject::invokeMethod(
                crawl.get(), [&, stop] { stop ? crawl->stop() : crawl->downloadTick(); },
                Qt::QueuedConnection);
        });
        crawl->resume();
        QTRY_VERIFY_WITH_TIMEOUT(acted, 5000);
        QVERIFY2(seen.contains("src=\"img/pic.png\""), seen.constData());
        QCOMPARE(crawl->queue(1)->count(), 1);
    }

    // Browse and View open the file the entry was saved to; the first page entry is the
    // start page, saved where the start URL maps, whatever text it was queued under.
    void viewOpensTheSavedFile_data()
    {
        QTest::addColumn<QString>("startPath"); // the start URL after its host
        QTest::addColumn<QString>("saved");     // the start page's file below the host folder
        QTest::newRow("file") << "/dir/page.htm" << "dir/page.htm";
        QTest::newRow("root") << "/" << "index.htm";
        QTest::newRow("folder") << "/docs/" << "docs/index.htm";
        QTest::newRow("index.htm") << "/index.htm" << "index.htm";
        QTest::newRow("dynamic page with a query") << "/index.php?p=1" << "index.php?p=1.htm";
    }
    void viewOpensTheSavedFile()
    {
        QFETCH(QString, startPath);
        QFETCH(QString, saved);
        crawl::CrawlContext &ctx = crawl->context();
        ctx.txtUrl = QStringLiteral("http://") + host + startPath;
        const QString hostFolder = ctx.txtSaveAs + QLatin1Char('/') + host + QLatin1Char('/');
        const QString expected = hostFolder + saved;
        QCOMPARE(pages::getLocalPath(ctx, ctx.txtUrl), expected); // where the transfer saves it

        // The entry the start page's completion records names that file too.
        const QString first = pages::canonicalPageUrl(ctx, QStringLiteral("/"));
        QCOMPARE(pages::getLocalPath(ctx, first), expected);
        crawl->queue(0)->reset({{first, QString(), st::Yes, 1},
                                {host + "/other.htm", QString(), st::Yes, 1}});
        crawl->queue(0)->setSelectedRow(0);
        QCOMPARE(crawl->viewedFile(0), expected);
        crawl->queue(0)->setSelectedRow(1);
        QCOMPARE(crawl->viewedFile(0), hostFolder + "other.htm");

        // Older copies queued a start page naming a file as "page.htm/".
        crawl->queue(0)->reset({{host + startPath + "/", QString(), st::Yes, 1}});
        crawl->queue(0)->setSelectedRow(0);
        QCOMPARE(crawl->viewedFile(0), expected);

        // The first row of the other channels is no start page.
        crawl->queue(1)->reset({{host + "/pic.png", QString(), st::Yes, 6}});
        crawl->queue(1)->setSelectedRow(0);
        QCOMPARE(crawl->viewedFile(1), hostFolder + "pic.png");
        crawl->queue(1)->setSelectedRow(-1);
        QVERIFY(crawl->viewedFile(1).isEmpty());
    }

    void completionDispatchWaitsForTheEventLoop()
    {
        // The next transfer never starts inside the ending transfer's own report; Stop in
        // between leaves the channel free. The host takes the connections and says nothing,
        // so no answer of its own (a refusal the crawl would ask again after) overtakes the
        // one given here, however slow the machine.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, quint16(host.section(QLatin1Char(':'), 1).toUInt())));
        crawl->setConnectionsPerSite(1);
        crawl->queue(0)->reset({row("/", st::Yes)});
        crawl->queue(1)->reset({row("/a.png", st::No), row("/b.png", st::No)});
        crawl->resume();
        QCOMPARE(crawl->channel(1).channelUrl, host + "/a.png");
        crawl->handleCompletion(1, "HTTP/1.0 200 OK\r\n\r\nabc");
        QCOMPARE(crawl->control(1)->State(), qint16(0));
        QCOMPARE(crawl->queue(1)->at(0).state, st::Yes);
        QTRY_COMPARE(crawl->channel(1).channelUrl, host + "/b.png");
        crawl->stop();
    }

    void stallLogRecordsTheWorstLateness()
    {
        // TB_STALL_LOG names a file that gets one line per crawl: how late the event loop
        // ran a 10 ms timer at worst.
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("stall.txt"));
        qputenv("TB_STALL_LOG", log.toLocal8Bit());
        auto probed = std::make_unique<engine::CrawlEngine>(sites.get());
        qunsetenv("TB_STALL_LOG");
        QVERIFY(probed->selectSite(0));
        probed->queue(0)->reset({row("/a.htm", st::No)});
        probed->resume();
        QVERIFY(probed->isDownloading());
        QTest::qWait(60);
        QThread::msleep(150); // the loop is held up once
        QTest::qWait(30);
        probed->stop();
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(f.readAll()).trimmed();
        const QRegularExpression re(
            QStringLiteral(R"(^worst_lateness_ms=(\d+) ticks=(\d+) late_over_100ms=(\d+) crawl_ms=(\d+)$)"));
        const auto m = re.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QVERIFY(m.captured(1).toInt() >= 100);
        QVERIFY(m.captured(2).toInt() >= 3);
        QVERIFY(m.captured(3).toInt() >= 1);
    }

    void startFetchesTheStartPageAndEndsWhenItFails()
    {
        // Nobody listens: the start page's transfer fails, and with it the crawl: status
        // "Error" and the reason, never a "Complete" copy of nothing.
        QSignalSpy finished(crawl.get(), &engine::CrawlEngine::crawlFinished);
        QSignalSpy failed(crawl.get(), &engine::CrawlEngine::crawlFailed);
        crawl->start();
        QVERIFY(crawl->isDownloading());
        QCOMPARE(crawl->context().siteRoot, host + "/");
        QCOMPARE(crawl->context().state.startDepth, qint16(1));
        QVERIFY(failed.wait(10000));
        QVERIFY(!crawl->isDownloading());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(crawl->outcome(), engine::CrawlOutcome::Failed);
        QVERIFY2(failed.at(0).at(0).toString().contains("the server refused the connection"),
                 qPrintable(failed.at(0).at(0).toString()));
        QCOMPARE(sites->row(0).status, QStringLiteral("Error"));
        QVERIFY(!QFile::exists(catalogue::siteFolder(QStringLiteral("local")) + "/crawl.lock"));
    }

    void startRefusedWhileTheSiteIsLocked()
    {
        // Another engine (as another program would) holds the site: Start changes nothing.
        crawl::SiteLock held;
        QVERIFY(held.acquire(catalogue::siteFolder(QStringLiteral("local")), QStringLiteral("local")));
        QSignalSpy refused(crawl.get(), &engine::CrawlEngine::crawlRefused);
        QSignalSpy started(crawl.get(), &engine::CrawlEngine::crawlStarted);
        // Any second holder is refused, with a message that says what to do.
        crawl::SiteLock second;
        QString why;
        QVERIFY(!second.acquire(catalogue::siteFolder(QStringLiteral("local")), QStringLiteral("local"), &why));
        QVERIFY2(why.contains("is being copied by another run of the program"), qPrintable(why));
        crawl->start();
        QCOMPARE(refused.count(), 1);
        QCOMPARE(started.count(), 0);
        QVERIFY(!crawl->isDownloading());
        QCOMPARE(crawl->outcome(), engine::CrawlOutcome::Refused);
        QCOMPARE(sites->row(0).status, QStringLiteral("Pending"));
        held.release();
        // Released: the next Start goes ahead.
        crawl->start();
        QVERIFY(crawl->isDownloading());
        crawl->stop();
    }

    void startRefusedWithUnreadableSettings()
    {
        QFile f(catalogue::siteFolder(QStringLiteral("local")) + "/data.dat");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0|0|0|0|0|0|1|abc||\r\n");
        f.close();
        QVERIFY(crawl->selectSite(0)); // still selectable (to edit or delete it)
        QVERIFY(!crawl->settingsReadable());
        QSignalSpy refused(crawl.get(), &engine::CrawlEngine::crawlRefused);
        crawl->start();
        QCOMPARE(refused.count(), 1);
        QVERIFY(refused.at(0).at(0).toString().contains("Use Edit to correct them"));
        QVERIFY(!crawl->isDownloading());
    }
};

TB_TEST_MAIN(QCoreApplication, TestScheduler)
#include "test_scheduler.moc"
