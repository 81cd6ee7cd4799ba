// Several transfers in flight per channel, against a loopback server that holds every
// answer back a while and counts the requests it has open at once.
#include "catalogue/files.h"
#include "catalogue/sitecatalogue.h"
#include "crawl/engine/copycheck.h"
#include "crawl/engine/crawlengine.h"
#include "crawl/resume.h"
#include "http/channeltransfers.h"
#include "testsupport.h"

#include <QDirIterator>
#include <QTcpServer>
#include <QTcpSocket>

namespace st = crawl::state;

namespace {
// A small site: the start page links pages p0..p5 and pictures i0..i11; every page links
// four of the pictures and a file. Answers come 40 ms after the request.
class SlowSite : public QObject {
public:
    SlowSite()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRequest(s); });
            }
        });
    }
    QString authority() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    // The most requests of one kind (page, picture, file) open at once, and of all kinds.
    int peak(int kind) const { return m_peak[kind]; }
    int requests() const { return m_requests; }

    static QByteArray body(const QByteArray &path)
    {
        if (path == "/") {
            QByteArray b = "<html><body>";
            for (int i = 0; i < 6; ++i)
                b += "<a href=\"p" + QByteArray::number(i) + ".htm\">p</a>";
            for (int i = 0; i < 12; ++i)
                b += "<img src=\"i" + QByteArray::number(i) + ".png\">";
            return b + "</body></html>";
        }
        if (path.endsWith(".htm")) {
            const int n = path.mid(2, path.size() - 6).toInt(); // "/p3.htm"
            QByteArray b = "<html><body><a href=\"/\">home</a><a href=\"f" + QByteArray::number(n) + ".pdf\">f</a>";
            for (int i = 0; i < 4; ++i)
                b += "<img src=\"i" + QByteArray::number((n * 2 + i) % 12) + ".png\">";
            return b + "</body></html>";
        }
        // Pictures and files: bytes of their own, some kilobytes each.
        QByteArray b;
        for (int i = 0; i < 300; ++i)
            b += path + QByteArray::number(i);
        return b;
    }

private:
    static int kindOf(const QByteArray &path)
    {
        return path.endsWith(".png") ? 1 : path.endsWith(".pdf") ? 2 : 0;
    }
    void onRequest(QTcpSocket *s)
    {
        const QByteArray head = s->readAll();
        const QByteArray path = head.split(' ').value(1);
        const int kind = kindOf(path);
        ++m_requests;
        ++m_open[kind];
        ++m_open[3];
        for (int k = 0; k < 4; ++k)
            m_peak[k] = std::max(m_peak[k], m_open[k]);
        QPointer<QTcpSocket> socket(s);
        QTimer::singleShot(40, this, [this, socket, path, kind] {
            --m_open[kind];
            --m_open[3];
            if (!socket)
                return;
            const QByteArray b = body(path);
            const QByteArray type = path.endsWith(".png") ? "image/png"
                : path.endsWith(".pdf")                   ? "application/pdf"
                                                          : "text/html";
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: "
                          + QByteArray::number(b.size()) + "\r\n\r\n" + b);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    int m_open[4] = {};
    int m_peak[4] = {};
    int m_requests = 0;
};

// Every file of a copy below its folder (the crawl's own files left out) -> its bytes.
QMap<QString, QByteArray> copyOf(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".dat")) || path.endsWith(QLatin1String(".lock")))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path), f.readAll());
    }
    return files;
}
} // namespace

class TestParallel : public QObject {
    Q_OBJECT

    std::unique_ptr<catalogue::SiteCatalogue> sites;

    QString prepareSite(const QString &name, const QString &url)
    {
        sites = std::make_unique<catalogue::SiteCatalogue>();
        sites->loadSites();
        if (!sites->appendSite(name, QStringLiteral("1"), url))
            return QString();
        sites->loadSites();
        const QString folder = catalogue::siteFolder(name);
        catalogue::makeDirs(folder);
        // The count of requests is that of the site's own files.
        catalogue::SiteSettings settings;
        settings.ignoreRobots = true;
        catalogue::saveSiteSettings(folder + "/data.dat", settings);
        return folder;
    }

    std::unique_ptr<engine::CrawlEngine> openEngine(const QString &name, int connections)
    {
        auto e = std::make_unique<engine::CrawlEngine>(sites.get());
        e->selectSite(sites->findByName(name));
        e->setConnectionsPerSite(connections);
        return e;
    }

    static bool runToEnd(engine::CrawlEngine &e, bool resume)
    {
        QSignalSpy finished(&e, &engine::CrawlEngine::crawlFinished);
        resume ? e.resume() : e.start();
        return finished.count() > 0 || finished.wait(30000);
    }

private Q_SLOTS:
    void init()
    {
        QDir(catalogue::appDataFolder()).removeRecursively();
        catalogue::makeDirs(catalogue::appDataFolder());
    }

    void transfersOverlapUpToTheSettingAndCopyTheSame()
    {
        // One transfer per channel, then four and sixteen: the server sees as many requests
        // of a kind at once as the setting allows, never more, and the copies are the same.
        QMap<QString, QByteArray> reference;
        for (const int n : {1, 4, 16}) {
            SlowSite server;
            const QString name = QStringLiteral("n%1").arg(n);
            const QString startUrl = QStringLiteral("http://") + server.authority() + QStringLiteral("/");
            const QString folder = prepareSite(name, startUrl);
            QVERIFY(!folder.isEmpty());
            auto e = openEngine(name, n);
            int mostInFlight = 0;
            connect(e->transfers(1), &http::ChannelTransfers::inFlightChanged, this,
                    [&](int count) { mostInFlight = std::max(mostInFlight, count); });
            QVERIFY(runToEnd(*e, false));
            QCOMPARE(e->outcome(), engine::CrawlOutcome::Complete);
            QCOMPARE(e->queue(0)->count(), 7);
            QCOMPARE(e->queue(1)->count(), 12);
            QCOMPARE(e->queue(2)->count(), 6);
            for (int ch = 0; ch < 3; ++ch)
                QCOMPARE(e->queue(ch)->doneCount(), e->queue(ch)->count());
            QCOMPARE(server.requests(), 25); // every entry once
            // Six pages wait at once after the start page, twelve pictures, six files.
            QCOMPARE(server.peak(0), std::min(n, 6));
            QVERIFY2(server.peak(1) <= n && server.peak(1) >= std::min(n, 4),
                     qPrintable(QString::number(server.peak(1))));
            QVERIFY(server.peak(2) <= n);
            QVERIFY(server.peak(3) <= 3 * n);
            QVERIFY(mostInFlight <= n && mostInFlight >= std::min(n, 4));
            // The copy, with the host folder's name (the port) left out, is that of one
            // transfer at a time.
            QMap<QString, QByteArray> copy;
            const auto files = copyOf(folder);
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                QString rel = it.key();
                rel = rel.mid(rel.indexOf(QLatin1Char('/')));
                copy.insert(rel, QByteArray(it.value()).replace(server.authority().toLatin1(), "HOST"));
            }
            QCOMPARE(copy.size(), 25);
            QCOMPARE(copy.value("/i3.png"), SlowSite::body("/i3.png"));
            if (n == 1)
                reference = copy;
            else
                QCOMPARE(copy, reference);
        }
    }

    void copyCheckReadsAheadAndCanBeCancelled()
    {
        // The check reads and tokenizes the saved files on a thread of its own, ahead of the
        // references it looks at: the report is that of the whole copy, and a check cancelled
        // with files still being read returns with its reader stopped.
        SlowSite server;
        const QString name = QStringLiteral("checked");
        const QString startUrl = QStringLiteral("http://") + server.authority() + QStringLiteral("/");
        QVERIFY(!prepareSite(name, startUrl).isEmpty());
        {
            auto e = openEngine(name, 4);
            QVERIFY(runToEnd(*e, false));
            QCOMPARE(e->outcome(), engine::CrawlOutcome::Complete);
        }
        QList<int> shown;
        int totals = 0;
        const engine::CopyReport report = engine::checkCopy(name, startUrl, [&](int done, int total) {
            shown << done;
            totals = total;
        });
        QVERIFY2(report.read && !report.cancelled, qPrintable(report.error));
        QCOMPARE(report.files, 7);
        // The start page's 6 links and 12 pictures; each page's link home, its file and 4
        // pictures.
        QCOMPARE(report.references, 18 + 6 * 6);
        QVERIFY2(report.whole(), qPrintable(report.problemLines().join(QLatin1Char('\n'))));
        QCOMPARE(totals, 7);
        QVERIFY(!shown.isEmpty() && shown.last() == 7);

        std::atomic_bool cancel{true};
        const engine::CopyReport stopped = engine::checkCopy(name, startUrl, {}, &cancel);
        QVERIFY(stopped.read && stopped.cancelled);
        QCOMPARE(stopped.files, 0);
    }

    void stopWithTransfersInFlightThenResumeAfterARestart()
    {
        SlowSite server;
        const QString startUrl = QStringLiteral("http://") + server.authority() + QStringLiteral("/");
        const QString folder = prepareSite(QStringLiteral("stopped"), startUrl);
        QVERIFY(!folder.isEmpty());
        QStringList inFlightAtStop;
        {
            auto e = openEngine(QStringLiteral("stopped"), 4);
            // Stop once some pictures are in and others are on the way.
            QSignalSpy stopped(e.get(), &engine::CrawlEngine::crawlStopped);
            e->start();
            QTRY_VERIFY_WITH_TIMEOUT(e->queue(1)->doneCount() >= 3 && e->transfers(1)->inFlight() >= 2,
                                     30000);
            for (const http::DownloadControl *dl : e->transfers(1)->controls())
                if (dl->State() != 0)
                    inFlightAtStop << dl->currentUrl();
            e->stop();
            QCOMPARE(stopped.count(), 1);
            QCOMPARE(e->outcome(), engine::CrawlOutcome::Stopped);
            QVERIFY(e->queue(1)->doneCount() < 12);
        }
        QVERIFY(inFlightAtStop.size() >= 2);
        // What the resume file says of the entries that were in flight: still waiting.
        crawl::CrawlLists lists;
        crawl::Queues queues{&lists.list(0), &lists.list(1), &lists.list(2)};
        crawl::Queues &q = queues;
        QVERIFY(crawl::loadResumeData(folder + "/data2.dat", queues));
        for (const QString &u : std::as_const(inFlightAtStop)) {
            const int row = q[1]->indexOf(u.mid(QStringLiteral("http://").size()));
            QVERIFY2(row >= 0, qPrintable(u));
            QCOMPARE(q[1]->at(row).state, st::No);
        }
        // A new engine (as after a restart) resumes and completes the copy.
        sites->loadSites();
        auto e = openEngine(QStringLiteral("stopped"), 4);
        QVERIFY(runToEnd(*e, true));
        QCOMPARE(e->outcome(), engine::CrawlOutcome::Complete);
        for (int ch = 0; ch < 3; ++ch)
            QCOMPARE(e->queue(ch)->doneCount(), e->queue(ch)->count());
        QCOMPARE(e->queue(1)->count(), 12);
        const auto files = copyOf(folder);
        QCOMPARE(files.size(), 25);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString name = QFileInfo(it.key()).fileName();
            if (name.endsWith(QLatin1String(".png")) || name.endsWith(QLatin1String(".pdf")))
                QCOMPARE(it.value(), SlowSite::body("/" + name.toLatin1()));
        }
    }
};

TB_TEST_MAIN(QCoreApplication, TestParallel)
#include "test_parallel.moc"
