// What a page loads that the crawl could not have, through the built program: style sheets
// written into pages that answer 404, loop in redirects, trickle or fall silent; files on
// other hosts that give no answer; a sheet on another host with the off-host setting off;
// scripts and sheets published with integrity hashes. The site on 127.0.0.1 (nginx), other
// hosts on 127.0.0.2 (nginx, a closed port) and on scripted servers of their own ports.
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "../e2e/offsite/offsitesite.h"
#include "../http/scriptedserver.h"
#include "catalogue/files.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

namespace {
using namespace testsupport;

QByteArray cssAnswer(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// A port of 127.0.0.2 nothing listens on.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

QByteArray sri(QCryptographicHash::Algorithm a, const char *name, const QByteArray &bytes)
{
    return QByteArray(name) + '-' + QCryptographicHash::hash(bytes, a).toBase64();
}

} // namespace

class TestRequisitesE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(program())); }

    // A linked sheet of the site that answers 404 or loops in redirects is a failed entry
    // of the run, and the page links it where it is.
    void siteSheetsThatFailAreFailedEntries()
    {
        QTemporaryDir root;
        writeFile(root.path() + "/index.html",
                  "<html><head><link rel=\"stylesheet\" href=\"missing.css\">"
                  "<link rel=\"stylesheet\" href=\"loop.css\">"
                  "<link rel=\"stylesheet\" href=\"good.css\"></head><body>x</body></html>\n");
        writeFile(root.path() + "/good.css", "b{color:red}");
        NginxServer site(root.path(), QStringLiteral("/usr/sbin/nginx"),
                         QStringLiteral("location = /loop.css { return 302 /loop.css; }"));
        QVERIFY2(site.isRunning(), qPrintable(site.errorText()));
        QCOMPARE(runTool({QStringLiteral("add"), QStringLiteral("sheets"), site.baseUrl() + "index.html"}).exitCode, 0);
        const Run run = runTool({QStringLiteral("crawl"), QStringLiteral("sheets")});
        const QByteArray out = run.out + run.err;
        // The site's own files failed: complete with failed entries.
        QVERIFY2(run.exitCode == 3, out.constData());
        QVERIFY2(out.contains("Site Progress: Complete"), out.constData());
        QVERIFY2(out.contains("other files 0 fetched, 2 failed"), out.constData());
        const QByteArray host = site.hostAndPort().toUtf8();
        QVERIFY2(out.contains("Error 404  " + host + "/missing.css"), out.constData());
        QVERIFY2(out.contains("Error TooManyRedirects  " + host + "/loop.css"), out.constData());
        const QString folder = catalogue::siteFolder(QStringLiteral("sheets"));
        const QByteArray rows = readAll(folder + "/data2.dat");
        QVERIFY2(rows.contains(host + "/missing.css") && rows.contains(host + "/loop.css"), rows.constData());
        // The page links the failed sheets online, and has the good one written in.
        const QByteArray page = readAll(folder + "/" + site.hostAndPort() + "/index.html");
        QVERIFY2(page.contains("<link rel=\"stylesheet\" href=\"" + site.baseUrl().toUtf8() + "missing.css\">"),
                 page.constData());
        QVERIFY2(page.contains("<link rel=\"stylesheet\" href=\"" + site.baseUrl().toUtf8() + "loop.css\">"),
                 page.constData());
        QVERIFY2(page.contains("<style>b{color:red}</style>"), page.constData());
        QVERIFY(!QFile::exists(folder + "/" + site.hostAndPort() + "/missing.css"));
        // Nothing of the copy leads to a file that is not there.
        const CopyCheck check = checkCopy(QStringLiteral("sheets"));
        QVERIFY2(check.missing == 0 && check.online == 0, check.out.constData());
    }

    // What other hosts do not answer (a sheet that trickles, one that falls silent, a
    // script on a closed port) is listed and counted, linked online, and asked for again by
    // Resume; the copy of the site is Complete without it.
    void otherHostsThatDoNotAnswerLeaveTheCopyComplete()
    {
        ScriptedServer trickle(QList<Script>{Script{
            "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 100000\r\n\r\n", "<drip:100000>"}});
        ScriptedServer silent(QList<Script>{Script{"HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 100\r\n\r\nb{"}});
        const quint16 closed = closedPort();
        QTemporaryDir root;
        const QByteArray trickleUrl = "http://" + trickle.authority().toUtf8() + "/trickle.css";
        const QByteArray silentUrl = "http://" + silent.authority().toUtf8() + "/silent.css";
        const QByteArray scriptUrl = "http://127.0.0.2:" + QByteArray::number(closed) + "/analytics.js";
        writeFile(root.path() + "/index.html",
                  "<html><head><link rel=\"stylesheet\" href=\"" + trickleUrl + "\">"
                  "<link rel=\"stylesheet\" href=\"" + silentUrl + "\">"
                  "<script src=\"" + scriptUrl + "\"></script></head>"
                  "<body><img src=\"pic.png\"></body></html>\n");
        writeFile(root.path() + "/pic.png", "PNG");
        NginxServer site(root.path());
        QVERIFY2(site.isRunning(), qPrintable(site.errorText()));
        const QString name = QStringLiteral("elsewhere");
        QCOMPARE(runTool({QStringLiteral("add"), name, site.baseUrl() + "index.html"}).exitCode, 0);
        const Run run = runToolServing({QStringLiteral("crawl"), name});
        const QByteArray out = run.out + run.err;
        QVERIFY2(run.exitCode == 0, out.constData());
        QVERIFY2(out.contains("Site Progress: Complete - 3 files from other hosts got no answer"), out.constData());
        QVERIFY2(out.contains("other files 0 fetched, 3 failed"), out.constData());
        QVERIFY2(out.contains("Error TooSlow  " + trickleUrl.mid(7)), out.constData());
        QVERIFY2(out.contains("Error Timeout  " + silentUrl.mid(7)), out.constData());
        QVERIFY2(out.contains("Error Refused  " + scriptUrl.mid(7)), out.constData());
        const QString folder = catalogue::siteFolder(name);
        // The page names each of them where it is, and its own picture locally.
        const QString pageFile = folder + "/" + site.hostAndPort() + "/index.html";
        const QByteArray page = readAll(pageFile);
        QVERIFY2(page.contains("<link rel=\"stylesheet\" href=\"" + trickleUrl + "\">"), page.constData());
        QVERIFY2(page.contains("<link rel=\"stylesheet\" href=\"" + silentUrl + "\">"), page.constData());
        QVERIFY2(page.contains("<script src=\"" + scriptUrl + "\">"), page.constData());
        QVERIFY2(page.contains("<img src=\"pic.png\">"), page.constData());
        const CopyCheck check = checkCopy(name);
        QVERIFY2(check.exitCode == 0 && check.missing == 0 && check.online == 0, check.out.constData());

        // Resume asks for them again; the sheet's server answers now.
        const qsizetype asked = trickle.requests().size();
        trickle.setScripts(QList<Script>{Script{cssAnswer("i{color:blue}"), "<close>"}});
        const Run again = runToolServing({QStringLiteral("resume"), name});
        const QByteArray againOut = again.out + again.err;
        QVERIFY2(again.exitCode == 0, againOut.constData());
        QVERIFY2(trickle.requests().size() > asked, againOut.constData());
        QVERIFY2(trickle.requests().last().startsWith("GET /trickle.css "), trickle.requests().last().constData());
        QCOMPARE(readAll(folder + "/" + trickle.authority() + "/trickle.css"), QByteArray("i{color:blue}"));
        QVERIFY2(againOut.contains("Error Refused  " + scriptUrl.mid(7)), againOut.constData());
    }

    // With what pages load from other hosts turned off, a sheet there is neither fetched nor
    // written into the page: the page keeps its link.
    void offHostSheetStaysOnlineWhenTurnedOff()
    {
        QTemporaryDir cdnRoot, root;
        writeFile(cdnRoot.path() + "/lib.css", "b{color:red}");
        NginxTls options;
        options.address = QStringLiteral("127.0.0.2");
        NginxServer cdn(cdnRoot.path(), options);
        QVERIFY2(cdn.isRunning(), qPrintable(cdn.errorText()));
        const QByteArray sheet = cdn.baseUrl().toUtf8() + "lib.css";
        writeFile(root.path() + "/index.html",
                  "<html><head><link rel=\"stylesheet\" href=\"" + sheet + "\"></head><body>x</body></html>\n");
        NginxServer site(root.path());
        QVERIFY2(site.isRunning(), qPrintable(site.errorText()));
        QCOMPARE(runTool({QStringLiteral("add"), QStringLiteral("no cdn"), site.baseUrl() + "index.html",
                          QStringLiteral("--no-offsite-requisites")})
                     .exitCode,
                 0);
        const Run run = runTool({QStringLiteral("crawl"), QStringLiteral("no cdn")});
        QVERIFY2(run.exitCode == 0, run.out + run.err);
        QVERIFY2(cdn.accessLog().isEmpty(), cdn.accessLog().constData());
        const QByteArray page = readAll(catalogue::siteFolder(QStringLiteral("no cdn")) + "/"
                                        + site.hostAndPort() + "/index.html");
        QVERIFY2(page.contains("<link rel=\"stylesheet\" href=\"" + sheet + "\">"), page.constData());
        QVERIFY2(!page.contains("<style>"), page.constData());
    }

    // Scripts and sheets published with integrity and crossorigin load from disk: the two
    // attributes go where the saved file passes the hash, and stay where it does not.
    void integrityCheckedCopiesLoadFromDisk()
    {
        const QByteArray lib = "window.lib = 1;\n";
        const QByteArray other = "window.other = 2;\n";
        const QByteArray css = "p{margin:0}";
        QTemporaryDir cdnRoot, root;
        writeFile(cdnRoot.path() + "/js/lib.js", lib);
        writeFile(cdnRoot.path() + "/js/other.js", other);
        writeFile(cdnRoot.path() + "/css/lib.css", css);
        NginxTls options;
        options.address = QStringLiteral("127.0.0.2");
        NginxServer cdn(cdnRoot.path(), options);
        QVERIFY2(cdn.isRunning(), qPrintable(cdn.errorText()));
        const QByteArray c = cdn.baseUrl().toUtf8();
        const QByteArray good = sri(QCryptographicHash::Sha384, "sha384", lib);
        const QByteArray wrong = sri(QCryptographicHash::Sha384, "sha384", "not the file");
        writeFile(root.path() + "/own.js", lib);
        writeFile(root.path() + "/index.html",
                  "<html><head>\n"
                  "<script src=\"" + c + "js/lib.js\" integrity=\"" + good + "\" crossorigin=\"anonymous\"></script>\n"
                  "<script src=\"" + c + "js/other.js\" integrity=\"" + wrong + "\" crossorigin=\"anonymous\"></script>\n"
                  "<link rel=\"modulepreload\" href=\"" + c + "js/lib.js\" crossorigin integrity=\""
                      + sri(QCryptographicHash::Sha512, "sha512", lib) + "\">\n"
                  "<link integrity=\"" + sri(QCryptographicHash::Sha256, "sha256", css) + "\" crossorigin=\"anonymous\" "
                      "rel=\"stylesheet\" href=\"" + c + "css/lib.css\">\n"
                  "<script src=\"own.js\" integrity=\"" + sri(QCryptographicHash::Sha256, "sha256", lib) + "\"></script>\n"
                  "</head><body>x</body></html>\n");
        NginxServer site(root.path());
        QVERIFY2(site.isRunning(), qPrintable(site.errorText()));
        QCOMPARE(runTool({QStringLiteral("add"), QStringLiteral("sri"), site.baseUrl() + "index.html"}).exitCode, 0);
        const Run run = runTool({QStringLiteral("crawl"), QStringLiteral("sri")});
        QVERIFY2(run.exitCode == 0, run.out + run.err);
        const QByteArray page = readAll(catalogue::siteFolder(QStringLiteral("sri")) + "/"
                                        + site.hostAndPort() + "/index.html");
        const QByteArray local = "../" + QUrl::toPercentEncoding(cdn.hostAndPort()) + "/";
        const QByteArray expected =
            "<html><head>\n"
            "<script src=\"" + local + "js/lib.js\"></script>\n"
            "<script src=\"" + local + "js/other.js\" integrity=\"" + wrong + "\" crossorigin=\"anonymous\"></script>\n"
            "<link rel=\"modulepreload\" href=\"" + local + "js/lib.js\">\n"
            "<style>p{margin:0}</style>\n"
            "<script src=\"own.js\"></script>\n"
            "</head><body>x</body></html>\n";
        QCOMPARE(page, expected);
    }
};

TB_TEST_MAIN(QCoreApplication, TestRequisitesE2e)
#include "test_requisites_e2e.moc"
