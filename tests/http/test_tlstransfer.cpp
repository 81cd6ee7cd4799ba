// Transfers over TLS against loopback peers with certificates made for the run: a trusted
// chain is fetched like plain HTTP, every certificate or handshake fault ends the transfer
// with "DLERROR TLS" and a reason, and nothing of a refused peer reaches the disk.
#include "http/downloadcontrol.h"
#include "http/fetchurltext.h"
#include "http/tlsconfig.h"
#include "scriptedserver.h"
#include "testcerts.h"
#include "testsupport.h"
#include "tlsserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using http::DownloadControl;

// Downloads over TLS from loopback servers that present good, expired, wrong-host or self-signed
// certificates, or that break the handshake. The certificates are made once in initTestCase(), and
// init() installs the test CA again before each case, so a case may clear that process-wide
// setting freely. The tests start a transfer, wait for transferEnded and compare the result text,
// the saved file and what the server recorded. Redirects from plain HTTP, the style sheet fetch
// and the loading of CA files are tested against the same trust setting.
Q_DECLARE_METATYPE(TlsServer::Mode)

namespace
{
// The stated length of 11 is the length of "secure page". It has to follow any change of that
// text, or the transfer would be cut off or end as truncated.
const QByteArray page = "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\nsecure page";
// The result text holds the response's header and its blank line; the body is in the file.
const QByteArray pageHead = "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n";
} // namespace

// m_certs is owned here by a plain pointer: created in initTestCase(), deleted in
// cleanupTestCase(), and used by the cases in between.
class TestTlsTransfer : public QObject
{
    Q_OBJECT
    testsupport::TestCertificates *m_certs = nullptr;
    QTemporaryDir m_dir;
    // Raised before use, giving t1.bin, t2.bin and on, so a check that no file exists cannot meet
    // the file of an earlier case.
    int m_fileNo = 0;
    QString nextFile() { return m_dir.filePath(QStringLiteral("t%1.bin").arg(++m_fileNo)); }

    // Shortens the silence bound to 50 times 16, or 800 ms, which silenceAfterHandshakeTimesOut()
    // relies on. No transfer limits are set here.
    std::unique_ptr<DownloadControl> makeControl()
    {
        auto control = std::make_unique<DownloadControl>();
        control->setIdleTimeout(50, 16);
        return control;
    }

    // Loads the CA from its file at each call. It dereferences m_certs, so it may be called only
    // after initTestCase() has created the certificates.
    QList<QSslCertificate> testCa() const
    {
        return http::loadCaCertificates(m_certs->caCertificate());
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip the cases. Missing TLS support or unusable
    // certificates then show up once, as a setup failure, and not as a string of odd transfer
    // errors.
    void initTestCase()
    {
        m_certs = new testsupport::TestCertificates;
        QVERIFY2(m_certs->isValid(), qPrintable(m_certs->errorText()));
        QVERIFY(QSslSocket::supportsSsl());
        // Exactly one certificate is required because caFileLoading() takes first() of this list,
        // which must not be empty.
        QCOMPARE(testCa().size(), 1);
    }
    void cleanupTestCase() { delete m_certs; }
    // Qt Test runs init() before each test function and each data row. That undoes the cleared CA
    // list of the "CA not trusted" row and of caFileLoading().
    void init() { http::setExtraCaCertificates(testCa()); }

    void trustedPeer()
    {
        TlsServer server(TlsServer::Mode::Serve, m_certs->serverCertificate(),
                         m_certs->serverKey(), page);
        QVERIFY(server.isReady());
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString file = nextFile();
        control->downloadFile(QStringLiteral("https://%1/dir/p.htm").arg(server.authority()),
                              file, 2);
        QTRY_COMPARE(ended.size(), 1);
        // The result holds the header and its blank line; the 11 bytes of the body are looked for
        // in the file below.
        QCOMPARE(ended.at(0).at(1).toByteArray(), pageHead);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("secure page"));
        QCOMPARE(server.handshakes(), 1);
        // The request inside the channel is the ordinary one, with the port in Host.
        QVERIFY(server.requests().at(0).startsWith("GET /dir/p.htm HTTP/1.1\r\n"));
        QVERIFY(server.requests().at(0).contains(
            "\r\nHost: " + server.authority().toLatin1() + "\r\n"));
        QCOMPARE(control->currentUrl(),
                 QStringLiteral("https://%1/dir/p.htm").arg(server.authority()));
    }

    void refused_data()
    {
        // Each row names a server behaviour, a certificate, whether the test CA is trusted, and a
        // piece of the expected reason. refused() turns the certificate word into file paths.
        QTest::addColumn<TlsServer::Mode>("mode");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QString>("reason"); // a word the reason must hold, any case
        const auto serve = TlsServer::Mode::Serve;
        QTest::newRow("expired certificate") << serve << "expired" << true << "expired";
        QTest::newRow("certificate for another host") << serve << "wronghost" << true << "host name";
        QTest::newRow("self-signed certificate") << serve << "selfsigned" << true << "self-signed";
        // Serves the same good certificate as trustedPeer(). The one difference is the missing CA,
        // so the refusal must come from the trust check.
        QTest::newRow("CA not trusted") << serve << "server" << false << "issuer";
        // An empty reason is contained in any text, so for this row and the next the wording is
        // left open. refused() still asks for a reason that is not blank.
        QTest::newRow("handshake refused: no TLS spoken")
            << TlsServer::Mode::PlainReply << "server" << true << "";
        QTest::newRow("server closes mid-handshake")
            << TlsServer::Mode::CloseOnHello << "server" << true << "";
    }
    void refused()
    {
        QFETCH(TlsServer::Mode, mode);
        QFETCH(QString, certificate);
        QFETCH(bool, trustTestCa);
        QFETCH(QString, reason);
        if (!trustTestCa)
            http::setExtraCaCertificates({});
        // The expired and wrong-host certificates are served with the ordinary server key. The
        // self-signed one has its own key, and the two must be swapped together, because a server
        // cannot use a certificate with a key that does not match.
        QString cert = m_certs->serverCertificate(), key = m_certs->serverKey();
        if (certificate == QLatin1String("expired"))
            cert = m_certs->expiredCertificate();
        else if (certificate == QLatin1String("wronghost"))
            cert = m_certs->wrongHostCertificate();
        else if (certificate == QLatin1String("selfsigned"))
            cert = m_certs->selfSignedCertificate(), key = m_certs->selfSignedKey();
        TlsServer server(mode, cert, key, page);
        QVERIFY(server.isReady());

        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString file = nextFile();
        control->downloadFile(QStringLiteral("https://%1/x.htm").arg(server.authority()), file,
                              1);
        QTRY_COMPARE(ended.size(), 1);
        const QByteArray result = ended.at(0).at(1).toByteArray();
        QVERIFY2(result.startsWith("DLERROR TLS\r\n"), result.constData());
        // 13 is the length of "DLERROR TLS" plus its line end, 11 + 2. What follows must be a
        // single line that is not blank, so line breaks are ruled out as well.
        const QByteArray why = result.mid(13);
        QVERIFY2(!why.trimmed().isEmpty() && !why.contains('\r') && !why.contains('\n'),
                 result.constData());
        // The reason is lowered before the search, so the words in the rows must be written in
        // lower case.
        QVERIFY2(why.toLower().contains(reason.toLatin1()), result.constData());
        // Nothing of the peer was accepted: no request went out, no file was made.
        QVERIFY(!QFile::exists(file));
        // The server may list a connection on which nothing readable came. An empty list and a
        // list of empty entries both pass; any request text fails.
        for (const QByteArray &request : server.requests())
            QVERIFY2(request.isEmpty(), request.constData());
        // The control is free for the next transfer.
        QCOMPARE(control->phase(), DownloadControl::Phase::Ended);
        // Leaves time for late socket or TLS errors of the refused connection, which must not
        // report a second end.
        QTest::qWait(200);
        QCOMPARE(ended.size(), 1);
    }

    // The server is given an empty reply, so the handshake succeeds and then nothing follows. One
    // counted handshake shows that the silence was met after it, and the 5 s wait leaves ample
    // room above the 800 ms bound.
    void silenceAfterHandshakeTimesOut()
    {
        TlsServer server(TlsServer::Mode::Serve, m_certs->serverCertificate(),
                         m_certs->serverKey(), QByteArray());
        QVERIFY(server.isReady());
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        control->downloadFile(QStringLiteral("https://%1/x.htm").arg(server.authority()),
                              nextFile(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QCOMPARE(server.handshakes(), 1);
        QCOMPARE(ended.at(0).at(1).toByteArray(), QByteArray("DLERROR Timeout\r\nError"));
    }

    void redirectFromHttpToHttps()
    {
        TlsServer secure(TlsServer::Mode::Serve, m_certs->serverCertificate(),
                         m_certs->serverKey(), page);
        QVERIFY(secure.isReady());
        // The authority carries the port the server was given, so the target is known only once
        // the TLS server is running. The plain server is therefore created second.
        const QByteArray location =
            "https://" + secure.authority().toLatin1() + "/moved/p.htm";
        ScriptedServer plain({{"HTTP/1.0 301 Moved\r\nLocation: " + location +
                                   "\r\n\r\nold body",
                               "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString file = nextFile();
        control->downloadFile(QStringLiteral("http://%1/p.htm").arg(plain.authority()), file, 1);
        QTRY_COMPARE(ended.size(), 1);
        // Header and file must both come from the second server; "old body" from the redirect may
        // appear in neither.
        QCOMPARE(ended.at(0).at(1).toByteArray(), pageHead);
        QVERIFY(control->followedRedirect());
        // After a redirect currentUrl() gives the address that was finally fetched, not the one
        // passed to downloadFile().
        QCOMPARE(control->currentUrl(), QString::fromLatin1(location));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("secure page"));
    }

    // The redirect itself is valid and is followed; the failure comes from the second peer's
    // certificate and must be reported as the result of the whole transfer.
    void redirectToUntrustedHttpsKeepsNothing()
    {
        TlsServer secure(TlsServer::Mode::Serve, m_certs->selfSignedCertificate(),
                         m_certs->selfSignedKey(), page);
        QVERIFY(secure.isReady());
        ScriptedServer plain({{"HTTP/1.0 302 Found\r\nLocation: https://" +
                                   secure.authority().toLatin1() + "/p.htm\r\n\r\nold body",
                               "<close>"}});
        auto control = makeControl();
        QSignalSpy ended(control.get(), &DownloadControl::transferEnded);
        const QString file = nextFile();
        control->downloadFile(QStringLiteral("http://%1/p.htm").arg(plain.authority()), file, 1);
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(ended.at(0).at(1).toByteArray().startsWith("DLERROR TLS\r\n"));
        // The redirect's own body was dropped when it was followed.
        QFile saved(file);
        // An absent file and an empty one are both accepted, but neither "old body" nor "secure
        // page" may be in it.
        QVERIFY(!saved.exists() || saved.size() == 0);
    }

    void fetchUrlTextVerifies_data()
    {
        QTest::addColumn<bool>("selfSigned");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("chain to the trusted test CA") << false << QByteArray("secure page");
        QTest::newRow("self-signed peer gives nothing") << true << QByteArray();
    }
    // The style sheet fetch has no result text, so a refused certificate shows itself as a
    // callback with empty text. The callback must come in both rows, or the wait for done runs
    // out.
    void fetchUrlTextVerifies()
    {
        QFETCH(bool, selfSigned);
        QFETCH(QByteArray, text);
        TlsServer server(TlsServer::Mode::Serve,
                         selfSigned ? m_certs->selfSignedCertificate()
                                    : m_certs->serverCertificate(),
                         selfSigned ? m_certs->selfSignedKey() : m_certs->serverKey(), page);
        QVERIFY(server.isReady());
        bool done = false;
        // Differs from both expected texts, so an empty result can only have come from the
        // callback.
        QByteArray got = "<none>";
        QObject context;
        http::fetchUrlText(QStringLiteral("https://%1/s.css").arg(server.authority()), &context,
                           [&](QByteArray t) {
                               done = true;
                               got = t;
                           });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QCOMPARE(got, text);
    }

    void caFileLoading()
    {
        // An empty path, an absent file and a file without a certificate each give an empty list,
        // so a caller has to look at the size to notice that nothing was loaded.
        QCOMPARE(http::loadCaCertificates(QString()).size(), 0);
        QCOMPARE(http::loadCaCertificates(m_dir.filePath(QStringLiteral("absent.pem"))).size(), 0);
        const QString junk = m_dir.filePath(QStringLiteral("junk.pem"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a certificate");
        // Closing writes the buffered text out. Otherwise the loader could find an empty file and
        // the junk would not be tested.
        f.close();
        QCOMPARE(http::loadCaCertificates(junk).size(), 0);
        // The configuration every connection uses holds the extra CA and verifies peers.
        const QSslConfiguration config = http::tlsConfiguration();
        // The CA is there because init() installed it before this case.
        QVERIFY(config.caCertificates().contains(testCa().first()));
        QCOMPARE(config.peerVerifyMode(), QSslSocket::VerifyPeer);
        // Setting an empty list replaces the earlier one and does not add to it. The configuration
        // is asked for anew, since config is a value taken before the change.
        http::setExtraCaCertificates({});
        QVERIFY(!http::tlsConfiguration().caCertificates().contains(testCa().first()));
    }
};

TB_TEST_MAIN(QCoreApplication, TestTlsTransfer)
#include "test_tlstransfer.moc"
