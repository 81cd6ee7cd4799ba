// Whole crawls over TLS: the fixture site served by nginx with a certificate from a CA made
// for the run, trusted through the per-user "ExtraCaCertificates" setting. Run through the
// built command line like a user's script; the child inherits this process's XDG folders.
#include "../e2e/crawlrun.h"
#include "../e2e/nginxserver.h"
#include "../http/testcerts.h"
#include "branding.h"
#include "catalogue/files.h"
#include "desktop/settings.h"
#include "testsupport.h"


namespace {

using namespace testsupport;
QString siteRoot() { return fixtureSite(); }

void setExtraCa(const QString &path)
{
    desktop::saveUserSetting(branding::productName(), desktop::kSettingsSection,
                             QStringLiteral("ExtraCaCertificates"), path);
}

} // namespace

class TestCrawlTls : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TestCertificates> certs;
    std::unique_ptr<testsupport::NginxServer> plain;
    std::unique_ptr<testsupport::NginxServer> secure;

    bool crawl(const QString &name, const QString &startUrl, Run *out = nullptr)
    {
        const Run add = runTool({QStringLiteral("add"), name, startUrl});
        if (add.exitCode != 0) {
            qWarning("add failed: %s", add.err.constData());
            return false;
        }
        const Run run = runTool({QStringLiteral("crawl"), name});
        if (out)
            *out = run;
        // The fixture links a missing page on purpose: complete with one failed entry (3).
        if (run.exitCode != 0 && run.exitCode != 3)
            qWarning("crawl failed: %s %s", run.out.constData(), run.err.constData());
        return (run.exitCode == 0 || run.exitCode == 3) && run.out.contains("Site Progress: Complete");
    }

    // The copy with each server's own address replaced, in the texts and in the names of
    // the host folders (which carry the port), for comparing copies taken from different
    // servers.
    static QMap<QString, QByteArray> normalised(const QMap<QString, QByteArray> &files,
                                                const QByteArrayList &origins,
                                                const QStringList &hostFolders)
    {
        QMap<QString, QByteArray> out;
        for (auto it = files.begin(); it != files.end(); ++it) {
            QString name = it.key();
            for (const QString &folder : hostFolders) {
                if (name.startsWith(folder + QLatin1Char('/')))
                    name = QStringLiteral("ORIGIN") + name.mid(folder.size());
            }
            QByteArray bytes = it.value();
            for (const QByteArray &origin : origins)
                bytes.replace(origin, "ORIGIN");
            out.insert(name, bytes);
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(program()));
        certs = std::make_unique<testsupport::TestCertificates>();
        QVERIFY2(certs->isValid(), qPrintable(certs->errorText()));
        plain = std::make_unique<testsupport::NginxServer>(siteRoot());
        QVERIFY2(plain->isRunning(), qPrintable(plain->errorText()));
        secure = std::make_unique<testsupport::NginxServer>(
            siteRoot(), testsupport::NginxTls{certs->serverCertificate(), certs->serverKey()});
        QVERIFY2(secure->isRunning(), qPrintable(secure->errorText()));
        QVERIFY(secure->tlsPort() != 0);
        setExtraCa(certs->caCertificate());
        QVERIFY(crawl(QStringLiteral("over http"), plain->baseUrl() + QStringLiteral("index.htm")));
    }

    void httpsStartUrlGivesTheSameCopy()
    {
        Run run;
        QVERIFY(crawl(QStringLiteral("over https"),
                      secure->secureBaseUrl() + QStringLiteral("index.htm"), &run));
        const QString folder = catalogue::siteFolder(QStringLiteral("over https"));
        const QMap<QString, QByteArray> viaHttp =
            savedFiles(catalogue::siteFolder(QStringLiteral("over http")));
        const QMap<QString, QByteArray> viaHttps = savedFiles(folder);
        QVERIFY(viaHttp.size() > 10);
        // Links left online name their own server and scheme; everything else is the same.
        const auto a = normalised(viaHttp, {"http://" + plain->hostAndPort().toUtf8()},
                                  {plain->hostAndPort()});
        const auto b = normalised(viaHttps, {"https://" + secure->secureHostAndPort().toUtf8()},
                                  {secure->secureHostAndPort()});
        QCOMPARE(b.keys(), a.keys());
        QVERIFY(a.contains(QStringLiteral("ORIGIN/index.htm")));
        for (auto it = a.begin(); it != a.end(); ++it)
            QVERIFY2(it.value() == b.value(it.key()), qPrintable(it.key()));
        const CopyCheck check = checkCopy(QStringLiteral("over https"));
        QVERIFY2(check.missing == 0 && check.online == 0, check.out.constData());
        // Every request went over TLS: the plain listener of that server saw none.
        QVERIFY2(secure->accessLog().count("\" 200 ") >= viaHttps.size() - 1,
                 secure->accessLog().constData());
    }

    void http2ServerGivesTheSameCopy()
    {
        // A server that offers HTTP/2: the crawl speaks it, and the copy is the one taken
        // over HTTP/1.1.
        testsupport::NginxTls tls{certs->serverCertificate(), certs->serverKey()};
        tls.http2 = true;
        testsupport::NginxServer h2(siteRoot(), tls);
        QVERIFY2(h2.isRunning(), qPrintable(h2.errorText() + QString::fromUtf8(h2.errorLog())));
        QVERIFY(crawl(QStringLiteral("over h2"), h2.secureBaseUrl() + QStringLiteral("index.htm")));
        const auto a = normalised(savedFiles(catalogue::siteFolder(QStringLiteral("over http"))),
                                  {"http://" + plain->hostAndPort().toUtf8()},
                                  {plain->hostAndPort()});
        const auto b = normalised(savedFiles(catalogue::siteFolder(QStringLiteral("over h2"))),
                                  {"https://" + h2.secureHostAndPort().toUtf8()},
                                  {h2.secureHostAndPort()});
        QCOMPARE(b.keys(), a.keys());
        for (auto it = a.begin(); it != a.end(); ++it)
            QVERIFY2(it.value() == b.value(it.key()), qPrintable(it.key()));
        const QByteArray log = h2.accessLog();
        QVERIFY2(log.count(" HTTP/2.0\" ") >= a.size() - 1, log.constData());
        QVERIFY2(!log.contains(" HTTP/1.1\" "), log.constData());
    }

    void stoppedHttpsCrawlResumesToTheSameCopy()
    {
        // A slow server, so the stop lands in the middle of the crawl: the fixture's files
        // hold 1 KB or less, which a 1 KB/s limit would send at once.
        testsupport::NginxServer slow(
            siteRoot(), testsupport::NginxTls{certs->serverCertificate(), certs->serverKey()},
            QStringLiteral("/usr/sbin/nginx"), QStringLiteral("limit_rate 512;"));
        QVERIFY2(slow.isRunning(), qPrintable(slow.errorText()));
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("resumed https"),
                                 slow.secureBaseUrl() + QStringLiteral("index.htm")});
        QVERIFY2(add.exitCode == 0, add.err.constData());
        QProcess p;
        p.start(program(), {QStringLiteral("crawl"), QStringLiteral("resumed https")});
        QVERIFY(p.waitForStarted(10000));
        QByteArray before;
        QTRY_VERIFY_WITH_TIMEOUT((before += p.readAllStandardOutput()).contains("Site Progress"),
                                 30000);
        QVERIFY2(!before.contains("Complete"), before.constData());
        p.terminate();
        QVERIFY(p.waitForFinished(20000));

        const Run resume = runTool({QStringLiteral("resume"), QStringLiteral("resumed https")});
        QVERIFY2(resume.exitCode == 3, resume.err.constData()); // the fixture's missing page
        QVERIFY(resume.out.contains("Site Progress: Complete"));
        const QString folder = catalogue::siteFolder(QStringLiteral("resumed https"));
        const auto a = normalised(savedFiles(catalogue::siteFolder(QStringLiteral("over http"))),
                                  {"http://" + plain->hostAndPort().toUtf8()},
                                  {plain->hostAndPort()});
        const auto b = normalised(savedFiles(folder),
                                  {"https://" + slow.secureHostAndPort().toUtf8()},
                                  {slow.secureHostAndPort()});
        QCOMPARE(b.keys(), a.keys());
        for (auto it = a.begin(); it != a.end(); ++it)
            QVERIFY2(it.value() == b.value(it.key()), qPrintable(it.key()));
        // Nothing was asked of the plain listener: the resumed crawl knew the scheme.
        QVERIFY2(!slow.accessLog().contains("\" 400 "), slow.accessLog().constData());
    }

    void redirectToHttpsIsCopiedWhole()
    {
        testsupport::NginxServer moved(siteRoot(),
                                       testsupport::NginxTls{certs->serverCertificate(),
                                                             certs->serverKey(), true});
        QVERIFY2(moved.isRunning(), qPrintable(moved.errorText()));
        QVERIFY(crawl(QStringLiteral("moved"), moved.baseUrl() + QStringLiteral("index.htm")));
        const QString folder = catalogue::siteFolder(QStringLiteral("moved"));
        const QMap<QString, QByteArray> files = savedFiles(folder);
        // The pages fetched after the redirect are saved under the host that answered; here
        // that is another port, so another host folder (a default-port redirect keeps one).
        QCOMPARE(normalised(files, {}, {moved.hostAndPort(), moved.secureHostAndPort()}).keys(),
                 normalised(savedFiles(catalogue::siteFolder(QStringLiteral("over http"))), {},
                            {plain->hostAndPort()})
                     .keys());
        const CopyCheck check = checkCopy(QStringLiteral("moved"));
        QVERIFY2(check.missing == 0 && check.online == 0, check.out.constData());
        // After the first redirect the pages were asked for over TLS directly.
        const QByteArray log = moved.accessLog();
        QVERIFY2(log.count("\" 301 ") < files.size(), log.constData());
    }

    void untrustedServerCopiesNothing()
    {
        testsupport::NginxServer selfSigned(
            siteRoot(), testsupport::NginxTls{certs->selfSignedCertificate(),
                                              certs->selfSignedKey()});
        QVERIFY2(selfSigned.isRunning(), qPrintable(selfSigned.errorText()));
        // The crawl ends (it is not stuck, nor does it accept the peer) with nothing saved:
        // its start page failed, so the site is in error and the reason is given.
        const Run add = runTool({QStringLiteral("add"), QStringLiteral("untrusted"),
                                 selfSigned.secureBaseUrl() + QStringLiteral("index.htm")});
        QCOMPARE(add.exitCode, 0);
        const Run run = runTool({QStringLiteral("crawl"), QStringLiteral("untrusted")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("the secure connection was refused"), run.err.constData());
        QVERIFY(readAll(catalogue::appDataFolder() + "/sites.dat").contains("untrusted|0|"));
        const auto files = savedFiles(catalogue::siteFolder(QStringLiteral("untrusted")));
        QVERIFY2(files.isEmpty(), qPrintable(QStringList(files.keys()).join(QLatin1Char(' ')) + QString::fromUtf8(run.out)));
        QVERIFY2(!selfSigned.accessLog().contains("GET "), selfSigned.accessLog().constData());
    }
};

TB_TEST_MAIN(QCoreApplication, TestCrawlTls)
#include "test_crawl_tls.moc"
