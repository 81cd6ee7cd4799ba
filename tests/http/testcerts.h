/*
 * Runs the openssl command-line tool from a constructor and leaves its PEM files in a temporary
 * folder that lives as long as the object. The constructor writes two extension files, then chains
 * the openssl calls with &&, so a later step can rely on the files of the earlier ones and the
 * first failure ends the chain. The path accessors build names without looking whether a file
 * exists, so isValid() has to be asked before a path is used; errorText() tells what stopped the
 * chain.
 */
#pragma once
// Certificates made with openssl at run time for loopback TLS servers: a test CA, a server
// certificate it signed for 127.0.0.1 (subjectAltName IP:127.0.0.1, DNS:localhost and
// IP:127.0.0.2, the second loopback host a CDN of a test may stand on), an
// expired one and one for another host (both signed by the CA), and a self-signed one.
// Every leaf shares serverKey(), except the self-signed one (selfSignedKey()).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace testsupport {

class TestCertificates
{
public:
    TestCertificates()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty()) {
            m_error = QStringLiteral("openssl not found");
            return;
        }
        // Set before the chain below, because run() starts this path.
        m_openssl = openssl;
        // Shared by the three req calls that make a new key (CA, server, self-signed). With -nodes
        // the private key is written unencrypted, so nothing stops to ask for a pass phrase.
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                                QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"),
                                QStringLiteral("-nodes")};
        // The extensions go through a file, since x509 -req does not take them from the request by
        // default.
        writeText(QStringLiteral("good.ext"),
                  "subjectAltName=IP:127.0.0.1,DNS:localhost,IP:127.0.0.2\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        writeText(QStringLiteral("wrong.ext"),
                  "subjectAltName=DNS:wrong.example,IP:10.255.0.1\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n");
        // The order matters: sign() needs ca.pem and ca.key from the first call and server.csr
        // from the second, and the wrong-host request reuses server.key. The expired certificate
        // comes from the same request as the good one; -1 as its days puts the end of validity a
        // day before the signing.
        const bool ok =
            run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), path("ca.key"), QStringLiteral("-out"),
                            caCertificate(), QStringLiteral("-days"), QStringLiteral("30"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=Loopback Test CA"),
                            QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
            run(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ec +
                QStringList{QStringLiteral("-keyout"), serverKey(), QStringLiteral("-out"),
                            path("server.csr"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=127.0.0.1")}) &&
            sign(QStringLiteral("good.ext"), QStringLiteral("30"), serverCertificate()) &&
            sign(QStringLiteral("good.ext"), QStringLiteral("-1"), expiredCertificate()) &&
            // Its common name must not name 127.0.0.1 either: some checks fall back to it.
            run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"),
                 serverKey(), QStringLiteral("-out"), path("wrong.csr"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=wrong.example")}) &&
            sign(QStringLiteral("wrong.ext"), QStringLiteral("30"), wrongHostCertificate(),
                 QStringLiteral("wrong.csr")) &&
            run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), selfSignedKey(), QStringLiteral("-out"),
                            selfSignedCertificate(), QStringLiteral("-days"),
                            QStringLiteral("30"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                            QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        m_ok = ok;
    }

    bool isValid() const { return m_ok; }
    QString errorText() const { return m_error; }

    QString caCertificate() const { return path("ca.pem"); }
    QString serverKey() const { return path("server.key"); }
    QString serverCertificate() const { return path("server.pem"); }
    QString expiredCertificate() const { return path("expired.pem"); }
    QString wrongHostCertificate() const { return path("wronghost.pem"); }
    QString selfSignedCertificate() const { return path("selfsigned.pem"); }
    QString selfSignedKey() const { return path("selfsigned.key"); }

private:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Reports nothing itself; a missing extension file makes the sign() call that names it fail.
    void writeText(const QString &name, const QByteArray &text)
    {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }

    // Issues a leaf with the CA key. ext and request are bare names looked up in the temporary
    // folder, while out is a full path from an accessor. -CAcreateserial makes the serial file
    // when there is none yet, so the first call needs no preparation.
    bool sign(const QString &ext, const QString &days, const QString &out,
              const QString &request = QStringLiteral("server.csr"))
    {
        return run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    m_dir.filePath(request), QStringLiteral("-CA"), caCertificate(),
                    QStringLiteral("-CAkey"), path("ca.key"), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-days"), days, QStringLiteral("-extfile"),
                    m_dir.filePath(ext), QStringLiteral("-out"), out});
    }

    // Blocks until openssl ends, for 30 seconds at most, and succeeds on a normal exit with code
    // 0.
    bool run(const QStringList &args)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        // openssl writes its diagnostics to standard error; merged, they reach the readAll()
        // below.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(m_openssl, args);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            // Both values go into one arg() call, so a percent sign and digit inside the arguments
            // are not taken for a placeholder.
            m_error = QStringLiteral("openssl %1 failed: %2")
                          .arg(args.join(QLatin1Char(' ')),
                               QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    }

    // Removes the folder on destruction, so the paths handed out are good while this object lives.
    QTemporaryDir m_dir;
    QString m_openssl;
    QString m_error;
    bool m_ok = false;
};

} // namespace testsupport
