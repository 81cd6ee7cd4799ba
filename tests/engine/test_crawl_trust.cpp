// What a crawl promises when things go wrong, checked through the command line against
// servers on 127.0.0.1: the exit status of every way a crawl ends, one crawl per site across
// processes, a copy that survives kill -9 at any moment, and a full or read-only disk.
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "branding.h"
#include "catalogue/files.h"
#include "crawl/resume.h"
#include "desktop/settings.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QTcpServer>

#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace testsupport;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// A small static site: `pages` pages in two folders, each linking the next ones and two
// pictures of `pictureBytes` bytes, and one PDF. `brokenLink` adds a link to a missing page.
void makeSite(const QString &root, int pages, int pictureBytes, bool brokenLink = false)
{
    QRandomGenerator rng(7);
    for (int i = 0; i < pages; ++i) {
        QByteArray html = "<html><head><title>p" + QByteArray::number(i) + "</title></head><body>\n";
        for (int j = 1; j <= 3; ++j)
            html += "<a href=\"/" + QByteArray(((i + j) % pages) % 2 ? "b" : "a") + "/p"
                    + QByteArray::number((i + j) % pages) + ".html\">next</a>\n";
        for (int k = 0; k < 2; ++k) {
            const QByteArray name = "img/i" + QByteArray::number(i) + "_" + QByteArray::number(k) + ".png";
            html += "<img src=\"/" + name + "\">\n";
            QByteArray pic(pictureBytes, '\0');
            for (char &c : pic)
                c = char(rng.bounded(256));
            writeFile(root + "/" + QString::fromLatin1(name), pic);
        }
        if (i == 0) {
            html += "<a href=\"/files/doc.pdf\">pdf</a>\n";
            if (brokenLink)
                html += "<a href=\"/gone.html\">gone</a>\n";
        }
        html += "</body></html>\n";
        writeFile(root + QStringLiteral("/%1/p%2.html").arg(i % 2 ? "b" : "a").arg(i), html);
    }
    writeFile(root + "/files/doc.pdf", QByteArray(pictureBytes * 2, 'P'));
}

QByteArray sitesFile() { return readAll(catalogue::appDataFolder() + "/sites.dat"); }

// The copy with the server's address made neutral (copies from different ports compare).
QMap<QString, QByteArray> neutralCopy(const QString &siteName, const QString &hostAndPort)
{
    // The host folder and the pages' online references name the server's port.
    QMap<QString, QByteArray> files;
    const QMap<QString, QByteArray> saved = savedFiles(catalogue::siteFolder(siteName));
    for (auto it = saved.begin(); it != saved.end(); ++it)
        files.insert(QString(it.key()).replace(hostAndPort, QStringLiteral("ORIGIN")),
                     QByteArray(it.value()).replace(hostAndPort.toUtf8(), "ORIGIN"));
    return files;
}

bool isRoot() { return ::geteuid() == 0; }

// A hub site: index.html links `pages` pages, each with one picture of `pictureBytes` bytes;
// every page carries `padding` bytes of comment.
void makeHubSite(const QString &root, int pages, int pictureBytes, int padding)
{
    const QByteArray pad = "<!-- " + QByteArray(padding, 'x') + " -->\n";
    QRandomGenerator rng(11);
    QByteArray index = "<html><body>\n";
    for (int i = 0; i < pages; ++i) {
        const QByteArray n = QByteArray::number(i);
        index += "<a href=\"p/" + n + ".html\">page " + n + "</a>\n";
        QByteArray pic(pictureBytes, '\0');
        for (char &c : pic)
            c = char(rng.bounded(256));
        writeFile(root + "/img/" + QString::fromLatin1(n) + ".png", pic);
        writeFile(root + "/p/" + QString::fromLatin1(n) + ".html",
                  "<html><body><h1>Page " + n + "</h1><img src=\"../img/" + n + ".png\"><a href=\"../index.html\">up</a>\n"
                      + pad + "</body></html>\n");
    }
    writeFile(root + "/index.html", index + pad + "</body></html>\n");
}

// Lines of the server's access log (one a request).
int requestsLogged(const NginxServer &server) { return int(server.accessLog().count('\n')); }

// How long the crawl waits for the site's server to answer again before it stops.
void setOutageWait(int seconds)
{
    desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection,
                             QStringLiteral("ServerOutageSeconds"), QString::number(seconds));
}

} // namespace

class TestCrawlTrust : public QObject {
    Q_OBJECT

    QTemporaryDir m_sites;
    std::unique_ptr<NginxServer> m_clean;  // a site with nothing missing
    std::unique_ptr<NginxServer> m_broken; // the same with one broken link
    QString m_cleanRoot;

    void add(const QString &name, const QString &url)
    {
        const Run r = runTool({QStringLiteral("add"), name, url});
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

    // The copy of one clean crawl of the site, made once.
    QMap<QString, QByteArray> m_reference;
    const QMap<QString, QByteArray> &reference()
    {
        if (m_reference.isEmpty()) {
            add(QStringLiteral("reference"), m_clean->baseUrl() + "a/p0.html");
            const Run clean = runTool({QStringLiteral("crawl"), QStringLiteral("reference")});
            if (QTest::qVerify(clean.exitCode == 0, "clean.exitCode == 0", clean.err.constData(),
                               __FILE__, __LINE__))
                m_reference = neutralCopy(QStringLiteral("reference"), m_clean->hostAndPort());
        }
        return m_reference;
    }

    // Crawls (or resumes, once started) the site and kills the process after `ms`
    // milliseconds; false when the crawl had ended by then (or could not be run, which
    // fails the test).
    bool runAndKill(const QString &name, int ms)
    {
        const bool started = sitesFile().contains(name.toUtf8() + "|2|");
        QProcess p;
        p.start(program(), {started ? QStringLiteral("resume") : QStringLiteral("crawl"), name});
        if (!QTest::qVerify(p.waitForStarted(10000), "p.waitForStarted(10000)", "", __FILE__, __LINE__))
            return false;
        QTest::qWait(ms);
        // A crawl that ended already has no process to kill (and pid 0 is ours).
        if (p.state() != QProcess::Running || p.processId() <= 0)
            return false;
        ::kill(pid_t(p.processId()), SIGKILL);
        return QTest::qVerify(p.waitForFinished(10000), "p.waitForFinished(10000)", "", __FILE__, __LINE__);
    }

    // After kills: every page recorded as done is whole on disk, before anything repairs it,
    // and the crawl then goes on to the copy one clean crawl makes.
    // Every row recorded as done, without an error, has its file whole on disk: a page
    // ends as pages do, a picture or file has the size the server sends.
    void rowsRecordedDoneAreOnDisk(const QString &name, const NginxServer &server, const QString &root)
    {
        const QString folder = catalogue::siteFolder(name);
        const QByteArray resumeRows = readAll(folder + "/data2.dat");
        for (const QByteArray &row : resumeRows.split('\n')) {
            const QList<QByteArray> f = row.trimmed().split('|');
            if (f.size() != 5 || f[3] != "Yes" || f[2].startsWith("Error"))
                continue;
            QByteArray rel = f[1].mid(f[1].indexOf('/'));
            if (rel.endsWith('/')) // the start page's row is kept as "…/p0.html/"
                rel.chop(1);
            const QString local = folder + "/" + server.hostAndPort() + QString::fromUtf8(rel);
            if (f[0] == "1") {
                QVERIFY2(QFileInfo(local).size() > 0, qPrintable(name + ": " + local));
                QVERIFY2(readAll(local).trimmed().endsWith("</html>"), qPrintable(local));
            } else {
                const QString served = root + QString::fromUtf8(rel);
                QVERIFY2(QFileInfo(local).isFile() && QFileInfo(local).size() == QFileInfo(served).size(),
                         qPrintable(name + ": " + local));
            }
        }
    }

    void resumesToTheReference(const QString &name, const NginxServer &server)
    {
        const QMap<QString, QByteArray> &expected = reference();
        QVERIFY(expected.size() > 20);
        rowsRecordedDoneAreOnDisk(name, server, m_cleanRoot);
        if (QTest::currentTestFailed())
            return;
        const bool started = sitesFile().contains(name.toUtf8() + "|2|");
        const Run done = runTool({started ? QStringLiteral("resume") : QStringLiteral("crawl"), name});
        QVERIFY2(done.exitCode == 0, (done.out + done.err).constData());
        const QMap<QString, QByteArray> copy = neutralCopy(name, server.hostAndPort());
        QCOMPARE(copy.keys(), expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(copy.value(it.key()) == it.value(), qPrintable(name + ": " + it.key()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(program()));
        m_cleanRoot = m_sites.filePath(QStringLiteral("clean"));
        makeSite(m_cleanRoot, 12, 4000);
        makeSite(m_sites.filePath(QStringLiteral("broken")), 4, 1000, true);
        m_clean = std::make_unique<NginxServer>(m_cleanRoot);
        m_broken = std::make_unique<NginxServer>(m_sites.filePath(QStringLiteral("broken")));
        QVERIFY2(m_clean->isRunning() && m_broken->isRunning(), qPrintable(m_clean->errorText()));
    }

    void exitStatus_data()
    {
        QTest::addColumn<QString>("url"); // empty: written into sites.dat by the test itself
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("said"); // on stdout or stderr
        QTest::addColumn<QByteArray>("code"); // the catalogue's status code afterwards
        // A port nobody listens on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const QString closed = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
        probe.close();
        QTest::newRow("complete, nothing failed")
            << m_clean->baseUrl() + "a/p0.html" << "crawl" << 0 << QByteArray("Site Progress: Complete") << QByteArray("3");
        QTest::newRow("complete, one entry failed")
            << m_broken->baseUrl() + "a/p0.html" << "crawl" << 3
            << QByteArray("1 entry failed; each is listed with its error") << QByteArray("3");
        QTest::newRow("start page missing")
            << m_clean->baseUrl() + "nothing.html" << "crawl" << 1 << QByteArray("404 Not Found") << QByteArray("0");
        QTest::newRow("start page refused")
            << closed << "crawl" << 1 << QByteArray("the server refused the connection") << QByteArray("0");
        QTest::newRow("no host in the stored URL")
            << QString() << "crawl" << 1 << QByteArray("it names no host") << QByteArray("0");
        QTest::newRow("resume of a site never started")
            << m_clean->baseUrl() + "a/p0.html" << "resume" << 1 << QByteArray("has no stopped crawl") << QByteArray("1");
        QTest::newRow("no name given") << m_clean->baseUrl() + "a/p0.html" << "" << 2 << QByteArray("Usage") << QByteArray("1");
    }
    void exitStatus()
    {
        QFETCH(QString, url);
        QFETCH(QString, command);
        static int n = 0;
        const QString name = QStringLiteral("status%1").arg(++n);
        if (url.isEmpty()) {
            // A record an older program could save: the crawl refuses it with the reason.
            add(name, QStringLiteral("http://placeholder.example/"));
            QByteArray sites = sitesFile();
            sites.replace("http://placeholder.example/", "http://");
            writeFile(catalogue::appDataFolder() + "/sites.dat", sites);
        } else {
            add(name, url + "?" + name); // the catalogue keeps one site per URL
        }
        const Run r = runTool(command.isEmpty() ? QStringList{QStringLiteral("crawl")} : QStringList{command, name});
        QTEST(r.exitCode, "status");
        QFETCH(QByteArray, said);
        QVERIFY2((r.out + r.err).contains(said), (r.out + r.err).constData());
        QFETCH(QByteArray, code);
        QVERIFY2(sitesFile().contains(name.toUtf8() + "|" + code + "|"), sitesFile().constData());
    }

    void signalsStopAResumableCrawl_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("Ctrl+C") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    void signalsStopAResumableCrawl()
    {
        QFETCH(int, signal);
        NginxServer slow(m_cleanRoot, QStringLiteral("/usr/sbin/nginx"), QStringLiteral("limit_rate 4k;"));
        QVERIFY(slow.isRunning());
        const QString name = QStringLiteral("signal%1").arg(signal);
        add(name, slow.baseUrl() + "a/p0.html");
        QProcess p;
        p.start(program(), {QStringLiteral("crawl"), name});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("Site Progress"), 30000);
        QVERIFY(p.processId() > 0);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(20000));
        QTEST(p.exitCode(), "status");
        QVERIFY(sitesFile().contains(name.toUtf8() + "|2|"));
        QVERIFY(!QFile::exists(catalogue::siteFolder(name) + "/crawl.lock"));
    }

    void oneCrawlPerSiteAcrossProcesses()
    {
        NginxServer slow(m_cleanRoot, QStringLiteral("/usr/sbin/nginx"), QStringLiteral("limit_rate 4k;"));
        QVERIFY(slow.isRunning());
        add(QStringLiteral("shared"), slow.baseUrl() + "a/p0.html");
        QProcess first;
        first.start(program(), {QStringLiteral("crawl"), QStringLiteral("shared")});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("Site Progress"), 30000);
        const QByteArray logBefore = slow.accessLog();

        // A second crawl, and a resume, of the same site are refused while the first runs.
        for (const char *verb : {"crawl", "resume"}) {
            const Run second = runTool({QString::fromLatin1(verb), QStringLiteral("shared")});
            QCOMPARE(second.exitCode, 1);
            QVERIFY2(second.err.contains("is being copied by another run of the program (process "
                                         + QByteArray::number(first.processId()) + ")"),
                     second.err.constData());
        }
        // The refused runs asked the server for nothing.
        const QByteArray logAfter = slow.accessLog();
        QVERIFY(logAfter.startsWith(logBefore));
        QVERIFY(first.state() == QProcess::Running);

        // Once the first is stopped, the site can be resumed.
        ::kill(pid_t(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 143);
        NginxServer fast(m_cleanRoot);
        QByteArray sites = sitesFile();
        sites.replace(slow.hostAndPort().toUtf8(), fast.hostAndPort().toUtf8());
        writeFile(catalogue::appDataFolder() + "/sites.dat", sites);
        const Run resumed = runTool({QStringLiteral("resume"), QStringLiteral("shared")});
        QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
    }

    void killedAtAnyMomentResumesToTheSameCopy()
    {
        QRandomGenerator rng(QRandomGenerator::global()->generate());
        for (int round = 0; round < 5; ++round) {
            // A server slow enough that a kill lands anywhere in the crawl (one per site:
            // the catalogue keeps one site per URL).
            NginxServer slow(m_cleanRoot, QStringLiteral("/usr/sbin/nginx"), QStringLiteral("limit_rate 40k;"));
            QVERIFY(slow.isRunning());
            const QString name = QStringLiteral("killed%1").arg(round);
            add(name, slow.baseUrl() + "a/p0.html");
            // Killed once or twice, during the crawl and during its resume.
            for (int kill = 0; kill < 1 + round % 2; ++kill)
                runAndKill(name, int(rng.bounded(30, 1500)));
            if (QTest::currentTestFailed())
                return;
            resumesToTheReference(name, slow);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Start over a whole copy replaces its files one by one; killed while the first page is
    // fetched again, the copy must not be recorded as having the pages it no longer has.
    void killedFreshCrawlOverACopyResumesToTheSameCopy()
    {
        // The server sends pages at 50 bytes a second once the flag file exists.
        const QString slowFlag = m_sites.filePath(QStringLiteral("slow.flag"));
        NginxServer server(m_cleanRoot, QStringLiteral("/usr/sbin/nginx"),
                           QStringLiteral("location ~ \\.html$ { if (-f %1) { set $limit_rate 50; } }").arg(slowFlag));
        QVERIFY(server.isRunning());
        add(QStringLiteral("again"), server.baseUrl() + "a/p0.html");
        const Run first = runTool({QStringLiteral("crawl"), QStringLiteral("again")});
        QVERIFY2(first.exitCode == 0, first.err.constData());
        writeFile(slowFlag, "");
        QVERIFY(runAndKill(QStringLiteral("again"), 1000)); // the start page takes seconds now
        QVERIFY(QFile::remove(slowFlag));
        resumesToTheReference(QStringLiteral("again"), server);
    }

    void unwritableDiskStopsTheCrawl_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QString>("site");
        // A 40 KiB disk for a site of about 100 KiB; a read-only one; a picture larger than
        // the disk, so a transfer's own write is what the disk refuses.
        QTest::newRow("disk full") << false << QByteArray("the disk is full") << QStringLiteral("clean");
        QTest::newRow("read-only disk") << true << QByteArray("the disk is read-only") << QStringLiteral("clean");
        QTest::newRow("disk full at a picture") << false << QByteArray("the disk is full") << QStringLiteral("big");
    }
    void unwritableDiskStopsTheCrawl()
    {
        if (!isRoot())
            QSKIP("mounting a small tmpfs needs root");
        QFETCH(bool, readOnly);
        QFETCH(QString, site);
        const QString siteRoot = m_sites.filePath(site);
        if (site == QLatin1String("big")) {
            writeFile(siteRoot + "/a/p0.html", "<html><body><img src=\"/img/big.png\"></body></html>\n");
            writeFile(siteRoot + "/img/big.png", QByteArray(200 * 1024, 'x'));
        }
        static int n = 0;
        const QString name = QStringLiteral("disk%1").arg(++n);
        const QString folder = catalogue::siteFolder(name);
        const QByteArray mountPoint = QFile::encodeName(folder);
        const QByteArray size = readOnly ? "size=20m" : "size=40k";
        QVERIFY(QDir().mkpath(folder));
        NginxServer server(siteRoot);
        QVERIFY(server.isRunning());
        NginxServer roomyServer(siteRoot);
        QVERIFY(roomyServer.isRunning());
        QVERIFY2(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, size.constData()) == 0, strerror(errno));
        auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        // Read-only: the folder the copy goes into (the host's), while the site's own files
        // (settings, queues, lock) can still be written.
        const QByteArray hostFolder = mountPoint + "/" + server.hostAndPort().toUtf8();
        if (readOnly) {
            QVERIFY(QDir().mkpath(QString::fromLocal8Bit(hostFolder)));
            QVERIFY(::mount("tmpfs", hostFolder.constData(), "tmpfs", MS_RDONLY, "size=20m") == 0);
        }
        auto unmountHost = qScopeGuard([&] {
            if (readOnly)
                ::umount2(hostFolder.constData(), MNT_DETACH);
        });
        add(name, server.baseUrl() + "a/p0.html");
        const QByteArray logBefore = server.accessLog();
        QProcess p;
        p.start(program(), {QStringLiteral("crawl"), name});
        QVERIFY(p.waitForFinished(60000)); // the crawl ends rather than going round for ever
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 1);
        QFETCH(QByteArray, reason);
        QVERIFY2(err.contains("could not be written (" + reason + ")") && err.contains("press Resume"),
                 err.constData());
        QVERIFY(sitesFile().contains(name.toUtf8() + "|2|"));
        // Whichever write the disk refused first (a page's, while a picture took the room, or
        // the picture's own), nothing not on disk is recorded as copied.
        rowsRecordedDoneAreOnDisk(name, server, siteRoot);
        // Bounded work: no file is asked for over and over.
        const int requests = int(server.accessLog().mid(logBefore.size()).count('\n'));
        QVERIFY2(requests < 60, QByteArray::number(requests).constData());

        // Room again: Resume completes the same copy a clean crawl gives.
        if (readOnly)
            QCOMPARE(::mount("tmpfs", hostFolder.constData(), "tmpfs", MS_REMOUNT, "size=20m"), 0);
        else
            QCOMPARE(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT, "size=20m"), 0);
        const Run resumed = runTool({QStringLiteral("resume"), name});
        QVERIFY2(resumed.exitCode == 0, (resumed.out + resumed.err).constData());
        QVERIFY2(sitesFile().contains(name.toUtf8() + "|3|"), sitesFile().constData()); // Complete
        const QString roomy = QStringLiteral("roomy%1").arg(n);
        add(roomy, roomyServer.baseUrl() + "a/p0.html");
        QCOMPARE(runTool({QStringLiteral("crawl"), roomy}).exitCode, 0);
        const QMap<QString, QByteArray> expected = neutralCopy(roomy, roomyServer.hostAndPort());
        const QMap<QString, QByteArray> copy = neutralCopy(name, server.hostAndPort());
        QCOMPARE(copy.keys(), expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(copy.value(it.key()) == it.value(), qPrintable(it.key()));
        const CopyCheck check = checkCopy(name);
        QVERIFY2(check.exitCode == 0, check.out.constData());
    }

    // A file that cannot be written while the disk has room (a folder stands where it goes):
    // its row fails as not saved, the copy is Partial, not Complete, and once the folder is
    // gone Resume fetches it again and completes the copy.
    void fileNotSavedWaitsForResume_data()
    {
        QTest::addColumn<QString>("blocked"); // the file a folder stands in for
        QTest::newRow("a page") << QStringLiteral("b/p3.html");
        QTest::newRow("a picture") << QStringLiteral("img/i3_1.png");
    }
    void fileNotSavedWaitsForResume()
    {
        QFETCH(QString, blocked);
        const QMap<QString, QByteArray> &expected = reference();
        QVERIFY(expected.size() > 20);
        NginxServer server(m_cleanRoot);
        QVERIFY(server.isRunning());
        static int n = 0;
        const QString name = QStringLiteral("blocked%1").arg(++n);
        const QString inTheWay = catalogue::siteFolder(name) + "/" + server.hostAndPort() + "/" + blocked;
        QVERIFY(QDir().mkpath(inTheWay + "/in the way"));
        add(name, server.baseUrl() + "a/p0.html");
        const Run crawl = runTool({QStringLiteral("crawl"), name});
        QCOMPARE(crawl.exitCode, 3);
        QVERIFY2(crawl.out.contains("Partial - 1 entry could not be saved; Resume fetches it again"),
                 crawl.out.constData());
        QVERIFY2(crawl.out.contains("Error NotSaved  " + server.hostAndPort().toUtf8() + "/" + blocked.toUtf8()),
                 crawl.out.constData());
        QVERIFY2(sitesFile().contains(name.toUtf8() + "|2|"), sitesFile().constData()); // Partial
        rowsRecordedDoneAreOnDisk(name, server, m_cleanRoot);
        QVERIFY2(!QFile::exists(inTheWay + ".part"), "the body that could not be put in place was left beside it");

        QVERIFY(QDir(inTheWay).removeRecursively());
        const Run resumed = runTool({QStringLiteral("resume"), name});
        QVERIFY2(resumed.exitCode == 0, (resumed.out + resumed.err).constData());
        QVERIFY2(sitesFile().contains(name.toUtf8() + "|3|"), sitesFile().constData()); // Complete
        QCOMPARE(server.accessLog().count(" /" + blocked.toUtf8() + " "), 2);
        const QMap<QString, QByteArray> copy = neutralCopy(name, server.hostAndPort());
        QCOMPARE(copy.keys(), expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(copy.value(it.key()) == it.value(), qPrintable(name + ": " + it.key()));
        const CopyCheck check = checkCopy(name);
        QVERIFY2(check.exitCode == 0, check.out.constData());
    }

    // A server that goes away mid-crawl: what got no answer is an error on its row, no file
    // stands in for it, the copy stays Partial, and Resume once the server is back completes
    // it to the copy a clean crawl makes.
    void serverGoneMidCrawl_data()
    {
        QTest::addColumn<int>("servedBeforeStop"); // requests the server answers before it goes
        QTest::addColumn<bool>("haltsByItself");   // every transfer left fails: the crawl stops
        QTest::newRow("gone after the start page") << 2 << true; // robots.txt, then the start page
        QTest::newRow("gone in the middle") << 30 << false;
    }
    void serverGoneMidCrawl()
    {
        QFETCH(int, servedBeforeStop);
        QFETCH(bool, haltsByItself);
        setOutageWait(1); // a server that does not come back is not waited for long
        const QString root = m_sites.filePath(QStringLiteral("hub"));
        if (!QFile::exists(root + "/index.html"))
            makeHubSite(root, 60, 3000, 16000);
        // What a crawl with the server there all along copies.
        static QMap<QString, QByteArray> expected;
        if (expected.isEmpty()) {
            NginxServer steady(root);
            QVERIFY(steady.isRunning());
            add(QStringLiteral("hub reference"), steady.baseUrl() + "index.html");
            const Run clean = runTool({QStringLiteral("crawl"), QStringLiteral("hub reference")});
            QVERIFY2(clean.exitCode == 0, (clean.out + clean.err).constData());
            expected = neutralCopy(QStringLiteral("hub reference"), steady.hostAndPort());
            QCOMPARE(expected.size(), 121);
        }
        // Slowed so that every page takes seconds (16 KB at 6 KB a second, the first 6 KB at
        // once), the crawl is still running when the server goes; when it goes is told by the
        // requests it answered, not by time.
        NginxServer server(root, QStringLiteral("/usr/sbin/nginx"), QStringLiteral("limit_rate 6k;"));
        QVERIFY(server.isRunning());
        const QString name = QStringLiteral("outage%1").arg(servedBeforeStop);
        add(name, server.baseUrl() + "index.html");
        QProcess crawl;
        crawl.start(program(), {QStringLiteral("crawl"), name});
        QVERIFY(crawl.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(requestsLogged(server) >= servedBeforeStop || crawl.state() != QProcess::Running,
                                 120000);
        server.stop();
        QVERIFY(crawl.waitForFinished(120000));
        const QByteArray said = crawl.readAllStandardOutput() + crawl.readAllStandardError();
        QVERIFY2(crawl.exitCode() != 0, said.constData());
        QVERIFY2(sitesFile().contains(name.toUtf8() + "|2|"), sitesFile().constData()); // Partial
        if (haltsByItself) {
            QCOMPARE(crawl.exitCode(), 1);
            QVERIFY2(said.contains("requests in a row"), said.constData());
        }
        // No file stands in for what never came: every saved file is one the server sent.
        const QString folder = catalogue::siteFolder(name);
        const QMap<QString, QByteArray> partial = neutralCopy(name, server.hostAndPort());
        QVERIFY(!partial.isEmpty());
        for (auto it = partial.begin(); it != partial.end(); ++it)
            QVERIFY2(it.value() == expected.value(it.key()), qPrintable(it.key()));
        // The rows say why, and they count as failed.
        const QByteArray rows = readAll(folder + "/data2.dat");
        QVERIFY2(rows.contains("|Error Refused|") || rows.contains("|Error Reset|")
                     || rows.contains("|Error Truncated|"),
                 rows.constData());
        if (crawl.exitCode() == 3)
            QVERIFY2(said.contains(" failed; each is listed"), said.constData());
        else
            QVERIFY2(crawl.exitCode() == 1 && said.contains("requests in a row"), said.constData());
        // Back again, at full speed: Resume asks for what got no answer and completes the copy.
        QVERIFY2(server.restart(), server.errorLog().constData());
        const Run resumed = runTool({QStringLiteral("resume"), name});
        QVERIFY2(resumed.exitCode == 0, (resumed.out + resumed.err).constData());
        QVERIFY2(sitesFile().contains(name.toUtf8() + "|3|"), sitesFile().constData()); // Complete
        const QMap<QString, QByteArray> copy = neutralCopy(name, server.hostAndPort());
        QCOMPARE(copy.keys(), expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(copy.value(it.key()) == it.value(), qPrintable(it.key()));
        const CopyCheck check = checkCopy(name);
        QVERIFY2(check.exitCode == 0, check.out.constData());
    }

    // A server that stops for a moment (a restart, a deploy) is waited for: what it cut or
    // refused meanwhile is asked for again once it answers, and the crawl completes.
    void serverBackSoonIsWaitedFor()
    {
        setOutageWait(30);
        const QString root = m_sites.filePath(QStringLiteral("restart"));
        makeHubSite(root, 8, 3000, 16000);
        NginxServer steady(root);
        QVERIFY(steady.isRunning());
        add(QStringLiteral("restart reference"), steady.baseUrl() + "index.html");
        const Run clean = runTool({QStringLiteral("crawl"), QStringLiteral("restart reference")});
        QVERIFY2(clean.exitCode == 0, (clean.out + clean.err).constData());
        const QMap<QString, QByteArray> expected = neutralCopy(QStringLiteral("restart reference"), steady.hostAndPort());

        // Slowed so that the crawl is mid-transfer when the server goes (told by the
        // requests it answered: robots.txt, the start page, a page).
        NginxServer server(root, QStringLiteral("/usr/sbin/nginx"), QStringLiteral("limit_rate 6k;"));
        QVERIFY(server.isRunning());
        add(QStringLiteral("restart"), server.baseUrl() + "index.html");
        QProcess crawl;
        crawl.start(program(), {QStringLiteral("crawl"), QStringLiteral("restart")});
        QVERIFY(crawl.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(requestsLogged(server) >= 3 || crawl.state() != QProcess::Running, 120000);
        QVERIFY(crawl.state() == QProcess::Running);
        server.stop();
        QTest::qWait(1500);
        QVERIFY2(server.restart(QStringLiteral("limit_rate 6k;")), server.errorLog().constData());
        QVERIFY(crawl.state() == QProcess::NotRunning || crawl.waitForFinished(120000));
        const QByteArray said = crawl.readAllStandardOutput() + crawl.readAllStandardError();
        QVERIFY2(crawl.exitCode() == 0 && said.contains("Site Progress: Complete"), said.constData());
        const QString folder = catalogue::siteFolder(QStringLiteral("restart"));
        for (const QByteArray &row : readAll(folder + "/data2.dat").split('\n')) {
            const QList<QByteArray> f = row.trimmed().split('|');
            if (f.size() == 5)
                QVERIFY2(f[3] == "Yes" && !f[2].startsWith("Error"), row.constData());
        }
        const QMap<QString, QByteArray> copy = neutralCopy(QStringLiteral("restart"), server.hostAndPort());
        QCOMPARE(copy.keys(), expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(copy.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    // One URL named in five roles on a page is one entry, one request and one file, and
    // every reference leads to that file.
    void oneUrlInFiveRolesIsOneFile()
    {
        const QString root = m_sites.filePath(QStringLiteral("roles"));
        QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">";
        for (int i = 0; i < 400; ++i)
            svg += "<rect x=\"" + QByteArray::number(i % 40) + "\" y=\"1\" width=\"1\" height=\"1\"/>";
        svg += "</svg>\n";
        writeFile(root + "/_images/triage.svg", svg);
        writeFile(root + "/index.html",
                  "<html><head><link rel=\"preload\" href=\"_images/triage.svg\" as=\"image\">"
                  "<style>body { background: url(_images/triage.svg); }</style></head><body>"
                  "<img src=\"_images/triage.svg\"><a href=\"_images/triage.svg\">the picture</a>"
                  "<object data=\"_images/triage.svg\" type=\"image/svg+xml\"></object>"
                  "</body></html>\n");
        NginxServer server(root);
        QVERIFY(server.isRunning());
        add(QStringLiteral("roles"), server.baseUrl() + "index.html");
        const Run r = runTool({QStringLiteral("crawl"), QStringLiteral("roles")});
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
        QCOMPARE(server.accessLog().count("GET /_images/triage.svg "), 1);
        const QString folder = catalogue::siteFolder(QStringLiteral("roles"));
        QCOMPARE(readAll(folder + "/" + server.hostAndPort() + "/_images/triage.svg"), svg);
        int rows = 0;
        for (const QByteArray &row : readAll(folder + "/data2.dat").split('\n'))
            rows += row.contains("/_images/triage.svg|");
        QCOMPARE(rows, 1);
        // Read back, the lists hold it as one frontier record, done, and no other row.
        crawl::CrawlLists lists;
        QStringList problems;
        QVERIFY(crawl::loadResumeData(folder + "/data2.dat", {&lists.list(0), &lists.list(1), &lists.list(2)}, &problems));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QVERIFY(lists.records().extras().isEmpty());
        const frontier::Id svgRecord = lists.find(server.hostAndPort() + "/_images/triage.svg");
        QVERIFY(svgRecord != frontier::noId);
        QCOMPARE(lists.records().state(svgRecord), frontier::State::Done);
        QCOMPARE(lists.records().recordCount(), 2); // the page and the picture
        const QByteArray page = readAll(folder + "/" + server.hostAndPort() + "/index.html");
        QCOMPARE(page.count("_images/triage.svg"), 5);
        QVERIFY2(!page.contains("http://"), page.constData());
        const CopyCheck check = checkCopy(QStringLiteral("roles"));
        QVERIFY2(check.exitCode == 0, check.out.constData());
    }

    // The check finds copied entries whose files are gone or not as their transfer brought
    // them: a page of a line break and a picture holding its body twice.
    void checkFindsDamagedFiles()
    {
        const QString name = QStringLiteral("damaged");
        add(name, m_clean->baseUrl() + "a/p0.html?" + name);
        const Run r = runTool({QStringLiteral("crawl"), name});
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
        const QString host = catalogue::siteFolder(name) + "/" + m_clean->hostAndPort();
        QVERIFY(checkCopy(name).exitCode == 0);
        writeFile(host + "/b/p1.html", "\r\n");
        const QByteArray picture = readAll(host + "/img/i1_0.png");
        QVERIFY(picture.size() > 1000);
        writeFile(host + "/img/i1_0.png", picture + picture);
        QFile::remove(host + "/img/i2_1.png");
        const CopyCheck check = checkCopy(name);
        QCOMPARE(check.exitCode, 1);
        QVERIFY2(check.out.contains("\n3 damaged files\n"), check.out.constData());
        for (const char *file : {"b/p1.html", "img/i1_0.png", "img/i2_1.png"})
            QVERIFY2(check.out.contains(QByteArray("\n  ") + m_clean->hostAndPort().toUtf8() + "/" + file + "  ("),
                     check.out.constData());
    }
};

TB_TEST_MAIN(QCoreApplication, TestCrawlTrust)
#include "test_crawl_trust.moc"
